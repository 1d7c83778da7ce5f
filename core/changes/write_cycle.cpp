// The write cycle: locks, the disk checked twice, the way back kept, the writes, the outcome.
#include "core/changes/write_cycle.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"

namespace {

// The plan made before the locks and the one made under them; the bytes written and read back.
// Static: the program edits one disk at a time on one thread, and raw drives need buffers aligned
// to their sector, which no stack frame promises.
WritePlan g_checked;
WritePlan g_locked;
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_readBack[MAX_LOGICAL_SECTOR_SIZE];
char g_copies[CYCLE_SECTOR_LIMIT][COPY_NAME_SIZE];

EditResult AsEditResult(PlanResult result) {
    return result == PlanResult::ReadFailed ? EditResult::AccessFailed : EditResult::DiskChanged;
}

// The plan of the disk as it is now, on the disk expected: what the system says of it is checked
// each time, as the sectors are by the edit.
EditOutcome PlanAsFound(DriveHandle drive, unsigned size, const DiskIdentity& expected, DiskEdit& edit,
                        WritePlan* plan, DiskIdentity* identity) {
    plan->count = 0;
    plan->rangeCount = 0;
    PlanResult planned = edit.Plan(drive, size, plan);
    if (planned != PlanResult::Ready) return DriveOutcome(AsEditResult(planned));
    ReportDiskIdentity(drive, identity);
    if (!SameDiskIdentity(expected, *identity) || plan->count == 0 || plan->count > CYCLE_SECTOR_LIMIT ||
        plan->rangeCount > CYCLE_RANGE_LIMIT) {
        return RefusedOutcome(EditResult::DiskChanged);
    }
    return RefusedOutcome(EditResult::Written);
}

// Under the locks the edit must find what it found before them: the same sectors to write and the
// same ranges, so that what is locked is what is written.
bool SamePlan(const WritePlan& a, const WritePlan& b) {
    if (a.count != b.count || a.rangeCount != b.rangeCount) return false;
    for (unsigned i = 0; i < a.count; ++i) {
        if (a.lba[i] != b.lba[i]) return false;
    }
    for (unsigned i = 0; i < a.rangeCount; ++i) {
        if (a.ranges[i].offset != b.ranges[i].offset || a.ranges[i].length != b.ranges[i].length) return false;
    }
    return true;
}

bool RecordChangeLine(ChangeFiles* files, const ChangeLine& line) {
    static char text[CHANGE_LINE_SIZE];  // every line the record can hold fits
    return FormatChangeLine(line, text, sizeof text) != 0 && AppendChangeLine(files, text);
}

// A missing outcome line reads as a stop before it: the disk then tells what happened.
void RecordOutcome(ChangeFiles* files, const char* copy, bool written) {
    ChangeLine result = ChangeLine{};
    result.event = written ? ChangeEvent::Written : ChangeEvent::Failed;
    result.when = CurrentUtcTime();
    std::memcpy(result.copy, copy, COPY_NAME_SIZE);
    RecordChangeLine(files, result);
}

// Every copy and then every pending line, before the first write, so that a stop anywhere in the
// writes leaves the way back to every sector.
bool KeepWayBack(unsigned n, unsigned size, const DiskIdentity& identity, DiskEdit& edit, const WritePlan& plan,
                 ChangeFiles* files) {
    for (unsigned i = 0; i < plan.count; ++i) {
        if (!PrepareNextCopy(files) || !SaveSectorCopy(files, n, CurrentUtcTime(), plan.before[i], size, g_copies[i],
                                                       COPY_NAME_SIZE, plan.lba[i])) {
            return false;
        }
    }
    for (unsigned i = 0; i < plan.count; ++i) {
        ChangeLine line = ChangeLine{};
        line.event = ChangeEvent::Pending;
        line.when = CurrentUtcTime();
        std::memcpy(line.copy, g_copies[i], COPY_NAME_SIZE);
        line.drive = n;
        line.identity = identity;
        line.copySize = size;
        line.copyCrc = Crc32(plan.before[i], size);
        edit.Describe(plan, i, g_copies[0], &line);
        if (!RecordChangeLine(files, line)) return false;
    }
    return true;
}

// A write counts only once it is flushed to the drive and reads back the same.
bool WriteSector(DriveHandle drive, uint64_t lba, const uint8_t* bytes, unsigned size) {
    uint64_t offset = lba * size;
    return WriteDriveAt(drive, offset, bytes, size) && FlushDrive(drive) &&
           ReadDriveAt(drive, offset, g_readBack, size) && std::memcmp(bytes, g_readBack, size) == 0;
}

// With the volumes locked: the disk read and checked again, the way back kept, the writes made
// from this read in the plan's order, stopping at the first that fails.
EditOutcome UnderLocks(unsigned n, DriveHandle drive, unsigned size, const DiskIdentity& expected, DiskEdit& edit,
                       ChangeFiles* files) {
    DiskIdentity identity;
    EditOutcome locked = PlanAsFound(drive, size, expected, edit, &g_locked, &identity);
    if (locked.result != EditResult::Written) return locked;
    if (!SamePlan(g_checked, g_locked)) return RefusedOutcome(EditResult::DiskChanged);
    if (files != nullptr && !KeepWayBack(n, size, identity, edit, g_locked, files)) {
        return RefusedOutcome(EditResult::CopyFailed);
    }
    unsigned written = 0;
    while (written < g_locked.count && WriteSector(drive, g_locked.lba[written], g_locked.after[written], size)) {
        ++written;
    }
    EditOutcome outcome = DriveOutcome(written == g_locked.count ? EditResult::Written : EditResult::WriteFailed);
    // Even a change stopped part way may have changed a table, so the system reads it again either way.
    RefreshDriveLayout(drive);
    if (files != nullptr) {
        for (unsigned i = 0; i < g_locked.count; ++i) RecordOutcome(files, g_copies[i], i < written);
    }
    return outcome;
}

// The first plan decides what to lock.
EditOutcome Cycle(unsigned n, DriveHandle drive, const DiskIdentity& expected, DiskEdit& edit, ChangeFiles* files) {
    unsigned size = DriveLogicalSectorSize(drive);
    DiskIdentity identity;
    EditOutcome checked = PlanAsFound(drive, size, expected, edit, &g_checked, &identity);
    if (checked.result != EditResult::Written) return checked;
    VolumeLocks volumes;
    if (!LockVolumesOver(n, g_checked.ranges, g_checked.rangeCount, &volumes)) {
        return DriveOutcome(EditResult::DiskInUse);
    }
    EditOutcome outcome = UnderLocks(n, drive, size, expected, edit, files);
    ReleaseVolumes(&volumes);
    return outcome;
}

}  // namespace

EditOutcome DriveOutcome(EditResult result) {
    // Only a failed drive operation has a reason to give; a refusal of ours has none.
    bool failedCall = result == EditResult::AccessFailed || result == EditResult::WriteFailed ||
                      result == EditResult::DiskInUse;
    return EditOutcome{result, failedCall ? LastDriveError() : 0,
                       result == EditResult::DiskInUse ? LastLockRefusal() : LockRefusal::None};
}

EditOutcome RefusedOutcome(EditResult result) { return EditOutcome{result, 0, LockRefusal::None}; }

EditOutcome RunEditCycle(unsigned n, const DiskIdentity& expected, DiskEdit& edit, ChangeFiles* files) {
    ClearDriveError();
    // Another copy of the program is editing a disk: it holds the edit lock, as a program would a
    // volume; or a program no administrator ran took the lock's name.
    if (!AcquireEditLock()) return EditOutcome{EditResult::DiskInUse, 0, EditLockRefusal()};
    DriveHold drive(OpenDriveForEdit(n));
    EditOutcome outcome = drive.IsOpen() ? Cycle(n, drive.Get(), expected, edit, files)
                                         : DriveOutcome(EditResult::AccessFailed);
    drive.Close();
    ReleaseEditLock();
    return outcome;
}
