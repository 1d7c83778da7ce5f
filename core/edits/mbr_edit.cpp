// The rewrite rules, the two byte changes of sector zero and the edit that makes them.
#include "core/edits/mbr_edit.h"

#include <cstring>

#include "core/changes/disk_guard.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

static_assert(SECTOR_ZERO_SIZE <= MIN_LOGICAL_SECTOR_SIZE,
              "every byte an edit names lies in the first logical sector");

// Bytes 0 to 509 of sector zero, everything before the boot signature.
constexpr size_t RELEASED_BYTES = BOOT_SIGNATURE;

bool IsSameCode(uint32_t oldCode, uint32_t newCode) { return oldCode == newCode; }

bool IsMountedType(uint8_t code) {
    static const uint8_t MOUNTED[] = {0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E};
    for (uint8_t mounted : MOUNTED) {
        if (code == mounted) return true;
    }
    return false;
}

// The value a code has when its 32 bits are read as a two's-complement number, computed in 64
// bits so that no conversion or negation can overflow.
static int64_t AsSigned32(uint32_t code) {
    return code < 0x80000000u ? int64_t(code) : int64_t(code) - (int64_t(1) << 32);
}

bool IsCompatibleCode(uint32_t oldCode, uint32_t newCode) {
    // Division truncates towards zero, so a code at or above 0x80000000 keeps a negative
    // remainder: 0x80000007 gives -9 and is not compatible with 0x07. Kept on purpose, as the
    // warning has always behaved; comparing the low four bits would change which codes warn.
    return AsSigned32(oldCode) % 16 == AsSigned32(newCode) % 16;
}

// Any status text that begins with a capital A warns, not only "Active": kept on purpose.
bool NeedsActiveWarning(const char* statusText) { return statusText != nullptr && statusText[0] == 'A'; }

size_t TypeByteOffset(const uint8_t* sector, unsigned j) {
    return IsPbrEntry(sector, j) ? BOOT_MEDIA_BYTE : EntryOffset(j) + ENTRY_TYPE;
}

bool ApplyTypeCode(uint8_t* sector, unsigned j, uint32_t code) {
    // An entry index past the table would place the type byte outside the partition table.
    if (j >= PARTITION_ENTRY_COUNT) return false;
    sector[TypeByteOffset(sector, j)] = uint8_t(code & 0xFF);
    return true;
}

bool ApplyRelease(uint8_t* sector, unsigned j) {
    if (j >= PARTITION_ENTRY_COUNT || !IsPbrEntry(sector, j)) return false;
    std::memset(sector, 0, RELEASED_BYTES);
    return true;
}

static bool ApplyEdit(uint8_t* sector, unsigned j, const SectorEdit& edit, const uint8_t* restore) {
    switch (edit.kind) {
        case EditKind::TypeCode: return ApplyTypeCode(sector, j, edit.code);
        case EditKind::Release: return ApplyRelease(sector, j);
        case EditKind::Restore: break;
    }
    if (restore == nullptr) return false;
    std::memcpy(sector, restore, RELEASED_BYTES);
    return true;
}

bool HoldsConfirmedCode(const uint8_t* sector, unsigned j, const SectorEdit& edit) {
    if (j >= PARTITION_ENTRY_COUNT) return false;
    // A cleared boot record holds no code; what it must hold is checked against its copy.
    if (edit.kind == EditKind::Restore) return true;
    bool bootRecord = IsPbrEntry(sector, j);
    // A release clears a whole boot record: the entry must still fail the test.
    if (edit.kind == EditKind::Release && !bootRecord) return false;
    return sector[TypeByteOffset(sector, j)] == edit.shownCode;
}

unsigned EditRanges(const uint8_t* sector, unsigned j, const SectorEdit& edit, unsigned sectorSize,
                    DiskRange ranges[EDIT_RANGE_LIMIT]) {
    // A release takes away every volume of the disk, and its undo brings them back.
    if (edit.kind != EditKind::TypeCode) {
        ranges[0] = DiskRange{0, WHOLE_DISK};
        return 1;
    }
    // Sector zero itself: on a disk formatted as one volume it is that volume's boot sector.
    ranges[0] = DiskRange{0, sectorSize};
    if (j >= PARTITION_ENTRY_COUNT || IsPbrEntry(sector, j)) return 1;
    // A new type makes the system drop or remount the partition's volume once it reads the table
    // again, so that volume must let go of its files first.
    const uint8_t* entry = sector + EntryOffset(j);
    ranges[1] = DiskRange{uint64_t(ReadLe32(entry + ENTRY_FIRST_SECTOR)) * sectorSize,
                          uint64_t(ReadLe32(entry + ENTRY_SECTOR_COUNT)) * sectorSize};
    return 2;
}

namespace {

// The disk's first logical sector is the expected one but for what its own file system changes by
// itself.
bool IsExpectedSector(const uint8_t* sector, unsigned size, const ExpectedDisk& expected) {
    return expected.sector != nullptr && expected.size >= size &&
           SameDiskSector(expected.sector, sector, size, expected.allowNewSignature);
}

// A rewrite, release or restore of sector zero as an edit of the write cycle. The whole first
// logical sector is read and written: a drive takes nothing smaller. The sector as read decides
// what to lock, and only the bytes the edit names change; all others go back as read, so a file
// system's own flags stay as it left them when its volume was locked. Two cloned cards in one
// reader still match: nothing on them tells them apart.
class SectorZeroEdit final : public DiskEdit {
public:
    SectorZeroEdit(unsigned j, const SectorEdit& edit, const ExpectedDisk& expected, const ChangeNote& note,
                   const uint8_t* restore)
        : j_(j), edit_(edit), expected_(expected), note_(note), restore_(restore) {}

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override {
        uint8_t* before = plan->before[0];
        if (!ReadSectorZero(drive, before, size)) return PlanResult::ReadFailed;
        if (!IsExpectedSector(before, size, expected_) || !HoldsConfirmedCode(before, j_, edit_)) {
            return PlanResult::DiskChanged;
        }
        plan->count = 1;
        plan->lba[0] = 0;
        std::memcpy(plan->after[0], before, size);
        ApplyEdit(plan->after[0], j_, edit_, restore_);
        plan->rangeCount = EditRanges(before, j_, edit_, size, plan->ranges);
        // Only a partition entry's type decides whether Windows mounts it; a boot record's media
        // byte does not.
        if (edit_.kind == EditKind::TypeCode && plan->rangeCount == 2) {
            bool mountedBefore = IsMountedType(before[TypeByteOffset(before, j_)]);
            bool mountedAfter = IsMountedType(uint8_t(edit_.code & 0xFF));
            if (mountedBefore != mountedAfter) {
                plan->mount = mountedBefore ? MountChange::Hide : MountChange::Show;
                plan->partition = plan->ranges[1];
                plan->letterBack = mountedAfter ? note_.letter : 0;
            }
        }
        return PlanResult::Ready;
    }

    void Describe(const WritePlan& plan, unsigned, const char*, ChangeLine* line) override {
        line->kind = edit_.kind == EditKind::TypeCode ? ChangeKind::Rewrite : ChangeKind::Release;
        line->entry = j_;
        if (edit_.kind == EditKind::TypeCode) {
            line->oldCode = plan.before[0][TypeByteOffset(plan.before[0], j_)];
            line->newCode = uint8_t(edit_.code & 0xFF);
        }
        if (note_.undoes != nullptr) {
            std::strncpy(line->undoes, note_.undoes, sizeof line->undoes - 1);
            line->undoes[sizeof line->undoes - 1] = '\0';
        }
    }

private:
    unsigned j_;
    const SectorEdit& edit_;
    const ExpectedDisk& expected_;
    const ChangeNote& note_;
    const uint8_t* restore_;
};

static_assert(EDIT_RANGE_LIMIT <= CYCLE_RANGE_LIMIT, "the cycle holds every range a sector-zero edit locks");

}  // namespace

EditOutcome EditDisk(unsigned n, unsigned j, const SectorEdit& edit, const ExpectedDisk& expected,
                     ChangeFiles* files, const ChangeNote& note, const uint8_t* restore) {
    // No such entry holds anything the user could have confirmed: no disk access.
    if (j >= PARTITION_ENTRY_COUNT || expected.identity == nullptr) return RefusedOutcome(EditResult::DiskChanged);
    if (edit.kind == EditKind::Restore && restore == nullptr) return RefusedOutcome(EditResult::DiskChanged);
    SectorZeroEdit zero(j, edit, expected, note, restore);
    return RunEditCycle(n, *expected.identity, zero, files);
}

EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit) {
    const ListedDrive& listed = ListedDriveOf(n);
    ExpectedDisk expected = {listed.listed ? listed.start : nullptr, SCAN_READ_SIZE, &listed.identity, false};
    return EditDisk(n, j, edit, expected, nullptr, ChangeNote{nullptr}).result;
}
