// The logical partition's type rewrite and its undo, as edits of the write cycle.
#include "core/edits/ebr_edit.h"

#include <cstring>

#include "core/changes/disk_guard.h"
#include "core/edits/mbr_edit.h"
#include "core/listing/listed_logical.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

static_assert(LOGICAL_RANGE_LIMIT <= CYCLE_RANGE_LIMIT, "the cycle holds every range a logical rewrite locks");

namespace {

// Static: the program edits one disk at a time, and raw drives need aligned buffers.
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_zero[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_ebr[MAX_LOGICAL_SECTOR_SIZE];
// The disk's chains as walked again for an edit or an undo.
LogicalChains g_walked;

size_t TypeAt(unsigned slot) { return EntryOffset(slot) + ENTRY_TYPE; }

// The EBR's sector and the partition's extent, absolute, in sectors of size bytes.
unsigned Ranges(uint64_t ebrLba, uint64_t firstLba, uint64_t count, unsigned size, DiskRange ranges[2]) {
    if (size == 0 || ebrLba > UINT64_MAX / size - 1) return 0;
    ranges[0] = DiskRange{ebrLba * size, size};
    // An extent whose bytes no 64-bit offset holds cannot name its volume: every volume of the
    // disk is locked in its place.
    if (firstLba > UINT64_MAX / size || count > (UINT64_MAX - firstLba * size) / size) {
        ranges[1] = DiskRange{0, WHOLE_DISK};
    } else {
        ranges[1] = DiskRange{firstLba * size, count * size};
    }
    return 2;
}

// The disk's length in sectors of size bytes, where the system gave it: what the walk bounds the
// partitions by, as the scan did.
uint64_t DiskSectorsOf(const DiskIdentity& identity, unsigned size) {
    return identity.hasLength && size != 0 ? identity.length / size : 0;
}

bool SamePartition(const LogicalPartition& a, const LogicalPartition& b) {
    return a.number == b.number && a.extendedEntry == b.extendedEntry && a.ebrLba == b.ebrLba && a.slot == b.slot &&
           std::memcmp(a.table, b.table, EBR_TABLE_BYTES) == 0 && a.status == b.status && a.typeCode == b.typeCode &&
           a.firstLba == b.firstLba && a.sectorCount == b.sectorCount;
}

// An EBR that is no longer in its chain still holds what it held: another program that deleted its
// partition and grew the one before over it leaves it as it was. So the chain is walked again
// from sector zero (zero, as read now) and must reach the listed partition at its place, with every
// partition before it in its chain as listed, and hold no fault, before its EBR may be written.
bool ChainStillHolds(DriveHandle drive, const uint8_t* zero, unsigned size, uint64_t diskSectors,
                     const LogicalChains& listed, const LogicalPartition& part) {
    // Numbers run on from 5 across the disk's chains: a partition's number is its place in parts.
    const unsigned index = part.number - FIRST_LOGICAL_NUMBER;
    const ChainState& chain = listed.chains[part.extendedEntry % PARTITION_ENTRY_COUNT];
    if (part.number < FIRST_LOGICAL_NUMBER || index >= listed.count || index < chain.first) return false;
    WalkDriveChains(drive, zero, size, diskSectors, &g_walked);
    const ChainState& now = g_walked.chains[part.extendedEntry % PARTITION_ENTRY_COUNT];
    if (!now.extended || now.fault != ChainFault::None || now.first != chain.first || index >= g_walked.count ||
        index >= now.first + now.count) {
        return false;
    }
    for (unsigned i = chain.first; i <= index; ++i) {
        if (!SamePartition(listed.parts[i], g_walked.parts[i])) return false;
    }
    return true;
}

// The undo's form of the same: the chain walked now holds a partition in that entry of that EBR,
// and no fault.
bool ChainHoldsEntry(DriveHandle drive, const uint8_t* zero, unsigned size, uint64_t diskSectors, uint64_t ebrLba,
                     unsigned slot) {
    WalkDriveChains(drive, zero, size, diskSectors, &g_walked);
    for (unsigned i = 0; i < g_walked.count; ++i) {
        const LogicalPartition& part = g_walked.parts[i];
        if (part.ebrLba == ebrLba && part.slot == slot) {
            return g_walked.chains[part.extendedEntry % PARTITION_ENTRY_COUNT].fault == ChainFault::None;
        }
    }
    return false;
}

// A type change from one Windows mounts to one it does not is a hide of the partition's volume,
// the other way a show; one whose extent names no volume is neither.
void PlanMount(WritePlan* plan, uint8_t oldCode, uint8_t newCode, char letter) {
    bool mountedBefore = IsMountedType(oldCode);
    bool mountedAfter = IsMountedType(newCode);
    if (mountedBefore == mountedAfter || plan->ranges[1].length == WHOLE_DISK) return;
    plan->mount = mountedBefore ? MountChange::Hide : MountChange::Show;
    plan->partition = plan->ranges[1];
    plan->letterBack = mountedAfter ? letter : 0;
}

// The words of a logical rewrite's one record line.
void DescribeRewrite(uint64_t ebrLba, unsigned slot, uint8_t oldCode, uint8_t newCode, const char* undoes,
                     ChangeLine* line) {
    line->kind = ChangeKind::Rewrite;
    line->sector = ebrLba;
    line->entry = slot;
    line->oldCode = oldCode;
    line->newCode = newCode;
    if (undoes != nullptr) {
        std::strncpy(line->undoes, undoes, sizeof line->undoes - 1);
        line->undoes[sizeof line->undoes - 1] = '\0';
    }
}

// The rewrite as an edit of the write cycle: sector zero and the EBR as listed, the entry holding
// the confirmed code, and the EBR sector written back with its type byte changed and nothing else.
class LogicalTypeEdit final : public DiskEdit {
public:
    LogicalTypeEdit(unsigned n, const LogicalPartition& part, uint8_t code, uint8_t shown, char letter)
        : n_(n), part_(part), code_(code), shown_(shown), letter_(letter) {}

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override {
        const ListedDrive& listed = ListedDriveOf(n_);
        // The chain was walked in the listed sector size: another size names other sectors.
        if (!listed.listed || size != listed.sectorSize || size > MAX_LOGICAL_SECTOR_SIZE || part_.ebrLba == 0 ||
            part_.slot >= PARTITION_ENTRY_COUNT) {
            return PlanResult::DiskChanged;
        }
        if (!ReadSectorZero(drive, g_zero, size)) return PlanResult::ReadFailed;
        if (!SameDiskSector(listed.start, g_zero, size) ||
            !ChainStillHolds(drive, g_zero, size, DiskSectorsOf(listed.identity, size), ListedLogicalOf(n_), part_)) {
            return PlanResult::DiskChanged;
        }
        plan->rangeCount = Ranges(part_.ebrLba, part_.firstLba, part_.sectorCount, size, plan->ranges);
        if (plan->rangeCount == 0) return PlanResult::DiskChanged;
        uint8_t* before = plan->before[0];
        if (!ReadDriveAt(drive, part_.ebrLba * size, before, size)) return PlanResult::ReadFailed;
        if (std::memcmp(before + PARTITION_TABLE_OFFSET, part_.table, EBR_TABLE_BYTES) != 0 ||
            before[TypeAt(part_.slot)] != shown_) {
            return PlanResult::DiskChanged;
        }
        plan->count = 1;
        plan->lba[0] = part_.ebrLba;
        std::memcpy(plan->after[0], before, size);
        plan->after[0][TypeAt(part_.slot)] = code_;
        PlanMount(plan, shown_, code_, letter_);
        return PlanResult::Ready;
    }

    void Describe(const WritePlan& plan, unsigned, const char*, ChangeLine* line) override {
        DescribeRewrite(part_.ebrLba, part_.slot, plan.before[0][TypeAt(part_.slot)], code_, nullptr, line);
    }

private:
    unsigned n_;
    const LogicalPartition& part_;
    uint8_t code_;
    uint8_t shown_;
    char letter_;
};

// The undo as an edit of the write cycle: the EBR must be the copy but for the code the change
// wrote, and gets the old code back in that byte.
class LogicalUndoEdit final : public DiskEdit {
public:
    LogicalUndoEdit(const ChangeLine& change, const uint8_t* copy) : change_(change), copy_(copy) {}

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override {
        const ChangeLine& change = change_;
        if (size != change.copySize || change.sector == 0 || change.entry >= PARTITION_ENTRY_COUNT) {
            return PlanResult::DiskChanged;
        }
        const uint8_t* entry = copy_ + EntryOffset(change.entry);
        plan->rangeCount = Ranges(change.sector, change.sector + ReadLe32(entry + ENTRY_FIRST_SECTOR),
                                  ReadLe32(entry + ENTRY_SECTOR_COUNT), size, plan->ranges);
        if (plan->rangeCount == 0) return PlanResult::DiskChanged;
        if (!ReadSectorZero(drive, g_zero, size)) return PlanResult::ReadFailed;
        if (!ChainHoldsEntry(drive, g_zero, size, DiskSectorsOf(change.identity, size), change.sector, change.entry)) {
            return PlanResult::DiskChanged;
        }
        uint8_t* before = plan->before[0];
        if (!ReadDriveAt(drive, change.sector * size, before, size)) return PlanResult::ReadFailed;
        if (!LogicalCopyFitsSector(change, copy_, before, size)) return PlanResult::DiskChanged;
        plan->count = 1;
        plan->lba[0] = change.sector;
        std::memcpy(plan->after[0], before, size);
        plan->after[0][TypeAt(change.entry)] = change.oldCode;
        // The undo of a hide gives back the letter that hide took.
        PlanMount(plan, change.newCode, change.oldCode, change.letter);
        return PlanResult::Ready;
    }

    void Describe(const WritePlan&, unsigned, const char*, ChangeLine* line) override {
        DescribeRewrite(change_.sector, change_.entry, change_.newCode, change_.oldCode, change_.copy, line);
    }

private:
    const ChangeLine& change_;
    const uint8_t* copy_;
};

}  // namespace

bool IsLogicalTypeAllowed(uint32_t code) { return code <= 0xFF && !IsExtendedType(uint8_t(code)); }

unsigned LogicalEditRanges(const LogicalPartition& part, unsigned size, DiskRange ranges[LOGICAL_RANGE_LIMIT]) {
    return Ranges(part.ebrLba, part.firstLba, part.sectorCount, size, ranges);
}

EditOutcome EditLogicalType(unsigned n, unsigned number, uint32_t code, uint32_t shownCode, ChangeFiles* files,
                            char letter) {
    const LogicalPartition* part = ListedLogicalPartition(n, number);
    const ChainState* chain = ListedChainOf(n, number);
    // A chain listed with a fault is not trusted, nor a code the user did not see or one that
    // would turn the partition into a link.
    if (part == nullptr || chain == nullptr || chain->fault != ChainFault::None || !IsLogicalTypeAllowed(code) ||
        shownCode > 0xFF) {
        return RefusedOutcome(EditResult::DiskChanged);
    }
    LogicalTypeEdit edit(n, *part, uint8_t(code), uint8_t(shownCode), letter);
    return RunEditCycle(n, ListedDriveOf(n).identity, edit, files);
}

bool LogicalCopyFitsSector(const ChangeLine& change, const uint8_t* copy, const uint8_t* sector, unsigned size) {
    if (change.kind != ChangeKind::Rewrite || change.sector == 0 || change.entry >= PARTITION_ENTRY_COUNT ||
        size != change.copySize || size < MIN_LOGICAL_SECTOR_SIZE) {
        return false;
    }
    size_t at = TypeAt(change.entry);
    if (copy[at] != change.oldCode || sector[at] != change.newCode) return false;
    return std::memcmp(copy, sector, at) == 0 && std::memcmp(copy + at + 1, sector + at + 1, size - at - 1) == 0;
}

bool DiskHoldsLogicalRewrite(const ChangeLine& change, const uint8_t* copy) {
    if (change.sector == 0 || copy == nullptr) return false;
    DriveHold drive(OpenDriveForScan(change.drive));
    if (!drive.IsOpen()) return false;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    DiskIdentity identity;
    ReportDiskIdentity(drive.Get(), &identity);
    return size == change.copySize && size <= MAX_LOGICAL_SECTOR_SIZE && change.sector <= UINT64_MAX / size - 1 &&
           SameDiskIdentity(change.identity, identity) && ReadSectorZero(drive.Get(), g_zero, size) &&
           ChainHoldsEntry(drive.Get(), g_zero, size, DiskSectorsOf(change.identity, size), change.sector,
                           change.entry) &&
           ReadDriveAt(drive.Get(), change.sector * size, g_ebr, size) &&
           LogicalCopyFitsSector(change, copy, g_ebr, size);
}

EditOutcome UndoLogicalRewrite(const ChangeLine& change, const uint8_t* copy, ChangeFiles* files) {
    if (change.kind != ChangeKind::Rewrite || change.sector == 0 || copy == nullptr) {
        return RefusedOutcome(EditResult::DiskChanged);
    }
    LogicalUndoEdit edit(change, copy);
    return RunEditCycle(change.drive, change.identity, edit, files);
}
