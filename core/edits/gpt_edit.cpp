// The GPT attribute cycle and its undo, over the steps the sector-zero cycle shares with them.
#include "core/edits/gpt_edit.h"

#include <cstdio>
#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

namespace {

// The sectors, the partition and the changed sectors' volumes.
constexpr unsigned GPT_RANGE_LIMIT = GPT_EDIT_SECTORS + 1;

// What one pass of the guard found: the sectors to write, in order, what each holds now (the
// copy) and what goes there, the ranges whose volumes are locked, and what the record says.
struct GptPlan {
    unsigned count;
    uint64_t lba[GPT_EDIT_SECTORS];
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t before[GPT_EDIT_SECTORS][GPT_MAX_SECTOR_SIZE];
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t after[GPT_EDIT_SECTORS][GPT_MAX_SECTOR_SIZE];
    DiskRange ranges[GPT_RANGE_LIMIT];
    unsigned rangeCount;
    unsigned partition;
    uint64_t oldAttributes;
    uint64_t newAttributes;
};

// The guard: fills the plan from the disk as it is now, or says why nothing may be written.
using GptGuard = EditResult (*)(const void* context, DriveHandle drive, unsigned size, GptPlan* plan);

// Static: the program edits one disk at a time, and raw drives need aligned buffers.
GptPlan g_checked;
GptPlan g_locked;
GptAttributeEdit g_edit;
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_zero[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_sector[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_readBack[MAX_LOGICAL_SECTOR_SIZE];

bool SamePlanSectors(const GptPlan& a, const GptPlan& b) {
    if (a.count != b.count) return false;
    for (unsigned i = 0; i < a.count; ++i) {
        if (a.lba[i] != b.lba[i]) return false;
    }
    return true;
}

// A bare name into a line's field, cut to the field and terminated.
void PutName(char (&field)[COPY_NAME_SIZE], const char* name) {
    size_t length = 0;
    for (; length + 1 < COPY_NAME_SIZE && name[length] != '\0'; ++length) field[length] = name[length];
    field[length] = '\0';
}

// The pending line of one part; the first part's copy names the whole change.
void DescribePart(unsigned n, const DiskIdentity& identity, const GptPlan& plan, unsigned i, unsigned size,
                  const char* copy, const char* change, const char* undoes, ChangeLine* line) {
    *line = ChangeLine{};
    line->event = ChangeEvent::Pending;
    line->when = CurrentUtcTime();
    PutName(line->copy, copy);
    line->drive = n;
    line->identity = identity;
    line->kind = ChangeKind::GptAttributes;
    PutName(line->change, change);
    line->partition = plan.partition;
    line->sector = plan.lba[i];
    line->oldAttributes = plan.oldAttributes;
    line->newAttributes = plan.newAttributes;
    line->writtenCrc = Crc32(plan.after[i], size);
    if (undoes != nullptr) PutName(line->undoes, undoes);
    line->copySize = size;
    line->copyCrc = Crc32(plan.before[i], size);
}

// Every copy and every pending line before the first write, so that a stop anywhere in the writes
// leaves the way back to every sector.
bool KeepWayBack(unsigned n, const DiskIdentity& identity, const GptPlan& plan, unsigned size, ChangeFiles* files,
                 const char* undoes, char (*copies)[COPY_NAME_SIZE]) {
    for (unsigned i = 0; i < plan.count; ++i) {
        if (!PrepareNextCopy(files) ||
            !SaveSectorCopy(files, n, CurrentUtcTime(), plan.before[i], size, copies[i], COPY_NAME_SIZE, plan.lba[i])) {
            return false;
        }
    }
    for (unsigned i = 0; i < plan.count; ++i) {
        ChangeLine line;
        DescribePart(n, identity, plan, i, size, copies[i], copies[0], undoes, &line);
        if (!RecordChangeLine(files, line)) return false;
    }
    return true;
}

// One sector written, flushed and read back the same.
bool WriteSector(DriveHandle drive, uint64_t lba, const uint8_t* bytes, unsigned size) {
    uint64_t offset = lba * size;
    std::memcpy(g_sector, bytes, size);
    return WriteDriveAt(drive, offset, g_sector, size) && FlushDrive(drive) &&
           ReadDriveAt(drive, offset, g_readBack, size) && std::memcmp(g_sector, g_readBack, size) == 0;
}

EditOutcome Cycle(unsigned n, DriveHandle drive, const DiskIdentity& expected, GptGuard guard, const void* context,
                  ChangeFiles* files, const char* undoes) {
    unsigned size = DriveLogicalSectorSize(drive);
    DiskIdentity identity;
    ReportDiskIdentity(drive, &identity);
    if (!SameDiskIdentity(expected, identity)) return DriveOutcome(EditResult::DiskChanged);
    EditResult checked = guard(context, drive, size, &g_checked);
    if (checked != EditResult::Written) return DriveOutcome(checked);
    VolumeLocks volumes;
    if (!LockVolumesOver(n, g_checked.ranges, g_checked.rangeCount, &volumes)) {
        return DriveOutcome(EditResult::DiskInUse);
    }
    // Under the locks the disk is read and checked again, and the writes are made from this read.
    EditResult locked = guard(context, drive, size, &g_locked);
    if (locked == EditResult::Written && !SamePlanSectors(g_checked, g_locked)) locked = EditResult::DiskChanged;
    if (locked != EditResult::Written) {
        EditOutcome refused = DriveOutcome(locked);
        ReleaseVolumes(&volumes);
        return refused;
    }
    static char copies[GPT_EDIT_SECTORS][COPY_NAME_SIZE];
    if (files != nullptr && !KeepWayBack(n, identity, g_locked, size, files, undoes, copies)) {
        ReleaseVolumes(&volumes);
        return EditOutcome{EditResult::CopyFailed, 0, LockRefusal::None};
    }
    unsigned written = 0;
    while (written < g_locked.count && WriteSector(drive, g_locked.lba[written], g_locked.after[written], size)) {
        ++written;
    }
    EditOutcome outcome = DriveOutcome(written == g_locked.count ? EditResult::Written : EditResult::WriteFailed);
    // Even a change stopped part way leaves a table the system must read again.
    RefreshDriveLayout(drive);
    if (files != nullptr) {
        for (unsigned i = 0; i < g_locked.count; ++i) RecordOutcome(files, copies[i], i < written);
    }
    ReleaseVolumes(&volumes);
    return outcome;
}

// The ranges of a plan: each sector it writes and the partition's extent.
void PlanRanges(GptPlan* plan, unsigned size, uint64_t firstLba, uint64_t lastLba) {
    plan->rangeCount = 0;
    for (unsigned i = 0; i < plan->count; ++i) plan->ranges[plan->rangeCount++] = DiskRange{plan->lba[i] * size, size};
    if (lastLba < firstLba) return;
    // An extent whose bytes no 64-bit offset holds cannot name its volume: every volume of the
    // disk is locked in its place.
    if (lastLba >= UINT64_MAX / size) {
        plan->ranges[plan->rangeCount++] = DiskRange{0, WHOLE_DISK};
        return;
    }
    plan->ranges[plan->rangeCount++] = DiskRange{firstLba * size, (lastLba - firstLba + 1) * size};
}

// The sector of a copy that the disk gave for lba: its header or a sector of its array.
const uint8_t* SectorAsRead(const GptCopy& copy, uint64_t lba, unsigned size) {
    if (lba == copy.lba) return copy.header;
    if (lba >= copy.arrayLba && lba - copy.arrayLba < copy.arraySectors) {
        return copy.array + size_t(lba - copy.arrayLba) * size;
    }
    return nullptr;
}

// Names compare up to their terminator: a row leaves the units after it as they were.
bool SameName(const char16_t* a, const char16_t* b) {
    for (unsigned i = 0; i <= GPT_NAME_UNITS; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == u'\0') return true;
    }
    return true;
}

bool SameRow(const GptRow& a, const GptRow& b) {
    return a.number == b.number && a.firstLba == b.firstLba && a.lastLba == b.lastLba &&
           a.attributes == b.attributes && std::memcmp(a.typeGuid, b.typeGuid, GPT_GUID_SIZE) == 0 &&
           std::memcmp(a.uniqueGuid, b.uniqueGuid, GPT_GUID_SIZE) == 0 &&
           SameName(a.name, b.name);
}

struct AttributeRequest {
    unsigned n;
    unsigned number;
    bool hide;
};

// The guard of a hide or show: the disk as listed, sector zero to both headers and the entry.
EditResult GuardAttributes(const void* context, DriveHandle drive, unsigned size, GptPlan* plan) {
    const AttributeRequest& request = *static_cast<const AttributeRequest*>(context);
    const ListedDrive& listedDrive = ListedDriveOf(request.n);
    const ListedGpt& listed = ListedGptOf(request.n);
    const GptRow* row = ListedGptRow(request.n, request.number);
    if (!listedDrive.listed || !listed.read || row == nullptr || listed.problem != GptProblem::None ||
        size != listed.sectorSize || size > GPT_MAX_SECTOR_SIZE) {
        return EditResult::DiskChanged;
    }
    if (!ReadSectorZero(drive, g_zero, size)) return EditResult::AccessFailed;
    if (!SameDiskSector(listedDrive.start, g_zero, size)) return EditResult::DiskChanged;
    GptDisk& disk = GptWorkspace();
    SetGptReadSectorSize(size);
    if (!ReadGpt(g_zero, size, listed.diskLength, ReadGptSectors, drive, &disk)) return EditResult::DiskChanged;
    GptRow fresh;
    if (disk.problem != GptProblem::None || disk.primary.lba != listed.primaryLba ||
        disk.backup.lba != listed.backupLba || std::memcmp(disk.primary.header, listed.primaryHeader, size) != 0 ||
        std::memcmp(disk.backup.header, listed.backupHeader, size) != 0 ||
        !GptEntryRow(disk, request.number - 1, &fresh) || !SameRow(fresh, *row)) {
        return EditResult::DiskChanged;
    }
    uint64_t attributes = request.hide ? fresh.attributes | GPT_ATTRIBUTES_HIDE : fresh.attributes & ~GPT_ATTRIBUTES_HIDE;
    if (MakeGptAttributeEdit(disk, request.number - 1, attributes, &g_edit) != GptEditResult::Ready ||
        g_edit.count > GPT_EDIT_SECTORS) {
        return EditResult::DiskChanged;
    }
    plan->count = g_edit.count;
    for (unsigned i = 0; i < g_edit.count; ++i) {
        uint64_t lba = g_edit.sectors[i].lba;
        const uint8_t* asRead = SectorAsRead(disk.backup, lba, size);
        if (asRead == nullptr) asRead = SectorAsRead(disk.primary, lba, size);
        if (asRead == nullptr) return EditResult::DiskChanged;
        plan->lba[i] = lba;
        std::memcpy(plan->before[i], asRead, size);
        std::memcpy(plan->after[i], g_edit.sectors[i].bytes, size);
    }
    plan->partition = request.number;
    plan->oldAttributes = fresh.attributes;
    plan->newAttributes = attributes;
    PlanRanges(plan, size, fresh.firstLba, fresh.lastLba);
    return EditResult::Written;
}

uint64_t Le64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The partition's extent as the copies give it, for the undo's lock.
bool ExtentInCopy(const GptUndo& undo, uint64_t* first, uint64_t* last) {
    const uint8_t* entry = EntryInCopies(undo);
    if (entry == nullptr) return false;
    *first = Le64(entry + GPT_ENTRY_FIRST_LBA);
    *last = Le64(entry + GPT_ENTRY_LAST_LBA);
    return true;
}

// The guard of an undo: each sector holds what the change wrote (to be put back) or what it held
// before (left alone), at least one the former.
EditResult GuardUndo(const void* context, DriveHandle drive, unsigned size, GptPlan* plan) {
    const GptUndo& undo = *static_cast<const GptUndo*>(context);
    plan->count = 0;
    for (unsigned i = 0; i < undo.count; ++i) {
        const GptUndoPart& part = undo.parts[i];
        if (part.line.copySize != size || part.line.sector > UINT64_MAX / size) return EditResult::DiskChanged;
        if (!ReadDriveAt(drive, part.line.sector * size, g_sector, size)) return EditResult::AccessFailed;
        GptPartState state = StateOfPart(part, g_sector, size);
        if (state == GptPartState::Other) return EditResult::DiskChanged;
        if (state == GptPartState::Before) continue;
        plan->lba[plan->count] = part.line.sector;
        std::memcpy(plan->before[plan->count], g_sector, size);
        std::memcpy(plan->after[plan->count], part.copy, size);
        ++plan->count;
    }
    if (plan->count == 0) return EditResult::DiskChanged;
    const ChangeLine& first = undo.parts[0].line;
    plan->partition = first.partition;
    plan->oldAttributes = first.newAttributes;
    plan->newAttributes = first.oldAttributes;
    // Without an extent in the copies (none can be read from them) only the sectors are locked.
    uint64_t firstLba = 1;
    uint64_t lastLba = 0;
    ExtentInCopy(undo, &firstLba, &lastLba);
    PlanRanges(plan, size, firstLba, lastLba);
    return EditResult::Written;
}

}  // namespace

const uint8_t* EntryInCopies(const GptUndo& undo) {
    for (unsigned h = 0; h < undo.count && h < GPT_EDIT_SECTORS; ++h) {
        const uint8_t* header = undo.parts[h].copy;
        unsigned size = undo.parts[h].line.copySize;
        if (size < MIN_LOGICAL_SECTOR_SIZE || std::memcmp(header + GPT_HEADER_SIGNATURE, "EFI PART", 8) != 0 ||
            Le64(header + GPT_HEADER_MY_LBA) != undo.parts[h].line.sector) {
            continue;
        }
        uint64_t entrySize = ReadLe32(header + GPT_HEADER_ENTRY_SIZE);
        uint64_t arrayLba = Le64(header + GPT_HEADER_ARRAY_LBA);
        unsigned partition = undo.parts[h].line.partition;
        if (entrySize < GPT_MIN_ENTRY_SIZE || entrySize > GPT_ARRAY_LIMIT || partition == 0) continue;
        uint64_t at = uint64_t(partition - 1) * entrySize;
        if (arrayLba > UINT64_MAX - at / size) continue;
        uint64_t lba = arrayLba + at / size;
        size_t within = size_t(at % size);
        if (within + GPT_MIN_ENTRY_SIZE > size) continue;
        for (unsigned a = 0; a < undo.count && a < GPT_EDIT_SECTORS; ++a) {
            if (undo.parts[a].line.sector == lba && undo.parts[a].line.copySize == size) return undo.parts[a].copy + within;
        }
    }
    return nullptr;
}

GptPartState StateOfPart(const GptUndoPart& part, const uint8_t* sector, unsigned size) {
    if (size != part.line.copySize) return GptPartState::Other;
    if (std::memcmp(sector, part.copy, size) == 0) return GptPartState::Before;
    return Crc32(sector, size) == part.line.writtenCrc ? GptPartState::Written : GptPartState::Other;
}

EditOutcome EditGptAttributes(unsigned n, unsigned number, bool hide, ChangeFiles* files) {
    if (n >= DRIVE_COUNT || number == 0 || number > GPT_ENTRY_LIMIT) return EditOutcome{EditResult::DiskChanged, 0, LockRefusal::None};
    AttributeRequest request = {n, number, hide};
    const DiskIdentity& identity = ListedDriveOf(n).identity;
    return WithEditDrive(n, [&](DriveHandle drive) {
        return Cycle(n, drive, identity, GuardAttributes, &request, files, nullptr);
    });
}

bool DiskHoldsGptChange(const GptUndo& undo) {
    if (undo.count == 0 || undo.count > GPT_EDIT_SECTORS) return false;
    const ChangeLine& first = undo.parts[0].line;
    DriveHold drive(OpenDriveForScan(first.drive));
    if (!drive.IsOpen()) return false;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    DiskIdentity identity;
    ReportDiskIdentity(drive.Get(), &identity);
    if (!SameDiskIdentity(first.identity, identity)) return false;
    bool anyWritten = false;
    for (unsigned i = 0; i < undo.count; ++i) {
        const GptUndoPart& part = undo.parts[i];
        if (part.line.copySize != size || part.line.sector > UINT64_MAX / size ||
            !ReadDriveAt(drive.Get(), part.line.sector * size, g_sector, size)) {
            return false;
        }
        GptPartState state = StateOfPart(part, g_sector, size);
        if (state == GptPartState::Other) return false;
        anyWritten = anyWritten || state == GptPartState::Written;
    }
    return anyWritten;
}

EditOutcome UndoGptChange(const GptUndo& undo, ChangeFiles* files) {
    if (undo.count == 0 || undo.count > GPT_EDIT_SECTORS) return EditOutcome{EditResult::DiskChanged, 0, LockRefusal::None};
    const ChangeLine& first = undo.parts[0].line;
    return WithEditDrive(first.drive, [&](DriveHandle drive) {
        return Cycle(first.drive, drive, first.identity, GuardUndo, &undo, files, first.change);
    });
}
