// The write cycle: locks, the disk checked twice, the way back kept, the writes, the outcome.
#include "core/changes/write_cycle.h"

#include <cstddef>
#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"

namespace {

// The plan made before the locks and the one made under them; the bytes written and read back.
// Static: the program edits one disk at a time on one thread, and raw drives need buffers aligned
// to their sector, which no stack frame promises. Both plans share one room for their sectors:
// only the one under the locks is written, and the first is compared with it by its sectors'
// places alone.
WritePlan g_checked;
WritePlan g_locked;
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_before[CYCLE_SECTOR_LIMIT][MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_after[CYCLE_SECTOR_LIMIT][MAX_LOGICAL_SECTOR_SIZE];
// The volumes whose letters and folders a change takes once it is on the disk, found before the
// locks (locked, a volume answers no query): a hide's, which its lines name in their volume field,
// or those over the hides of a change of many partitions, as many as its lines can name; and the
// first letter of one left over, which keeps it.
HiddenPartition g_taken[CYCLE_HIDE_LIMIT];
unsigned g_takenCount;
char g_leftLetter;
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
    plan->mount = MountChange::None;
    plan->partition = DiskRange{0, 0};
    plan->letterBack = 0;
    plan->showCount = 0;
    plan->hideCount = 0;
    for (unsigned i = 0; i < CYCLE_SECTOR_LIMIT; ++i) {
        plan->before[i] = g_before[i];
        plan->after[i] = g_after[i];
    }
    PlanResult planned = edit.Plan(drive, size, plan);
    if (planned != PlanResult::Ready) return DriveOutcome(AsEditResult(planned));
    ReportDiskIdentity(drive, identity);
    if (!SameDiskIdentity(expected, *identity) || plan->count == 0 || plan->count > CYCLE_SECTOR_LIMIT ||
        plan->showCount > CYCLE_SHOW_LIMIT || plan->hideCount > CYCLE_HIDE_LIMIT ||
        plan->rangeCount > CYCLE_RANGE_LIMIT) {
        return RefusedOutcome(EditResult::DiskChanged);
    }
    return RefusedOutcome(EditResult::Written);
}

// Under the locks the edit must find what it found before them: the same sectors to write and the
// same ranges, so that what is locked is what is written.
bool SamePlan(const WritePlan& a, const WritePlan& b) {
    if (a.count != b.count || a.rangeCount != b.rangeCount || a.showCount != b.showCount ||
        a.hideCount != b.hideCount || std::memcmp(a.lba, b.lba, sizeof a.lba[0] * a.count) != 0 ||
        std::memcmp(a.ranges, b.ranges, sizeof a.ranges[0] * a.rangeCount) != 0) {
        return false;
    }
    // Each field by its bytes, up to the padding after it.
    for (unsigned i = 0; i < a.showCount; ++i) {
        if (std::memcmp(&a.shows[i], &b.shows[i], offsetof(PlannedShow, letter) + 1) != 0) return false;
    }
    for (unsigned i = 0; i < a.hideCount; ++i) {
        if (std::memcmp(&a.hides[i], &b.hides[i], offsetof(HiddenPartition, volume)) != 0) return false;
    }
    return a.mount == b.mount && std::memcmp(&a.partition, &b.partition, sizeof a.partition) == 0 &&
           a.letterBack == b.letterBack;
}

bool RecordChangeLine(ChangeFiles* files, const ChangeLine& line, bool flush = true) {
    static char text[CHANGE_LINE_SIZE];  // every line the record can hold fits
    return FormatChangeLine(line, text, sizeof text) != 0 && AppendChangeLine(files, text, flush);
}

// A missing outcome line reads as a stop before it: the disk then tells what happened. The
// outcome lines of a change are flushed once, after the last.
void RecordOutcome(ChangeFiles* files, const char* copy, bool written) {
    ChangeLine result = ChangeLine{};
    result.event = written ? ChangeEvent::Written : ChangeEvent::Failed;
    result.when = CurrentUtcTime();
    std::memcpy(result.copy, copy, COPY_NAME_SIZE);
    RecordChangeLine(files, result, false);
}

// Every copy and then every pending line, before the first write, so that a stop anywhere in the
// writes leaves the way back to every sector. Each copy is flushed as it is named; the pending
// lines are flushed once, after the last, and before any write.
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
        const bool one = plan.mount == MountChange::Hide;
        if (one && g_takenCount != 0) {
            std::memcpy(line.volume, g_taken[0].volume, VOLUME_NAME_SIZE);
            line.letter = g_taken[0].letter;
        }
        edit.Describe(plan, i, g_copies[0], &line);
        for (unsigned k = i * LINE_HIDE_LIMIT; !one && k < g_takenCount && line.hideCount < LINE_HIDE_LIMIT; ++k) {
            line.hides[line.hideCount++] = g_taken[k];
        }
        if (!RecordChangeLine(files, line, false)) return false;
    }
    return FlushChangeRecord(files);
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
    // Only a hide that is on the disk takes the letter, and only while its volume is locked, so
    // that nothing is left open on it under a path that is gone.
    // The first letter left is the one the box names.
    for (unsigned k = 0; outcome.result == EditResult::Written && k <= g_takenCount; ++k) {
        char left = k < g_takenCount ? RemoveVolumeMountPoints(g_taken[k].volume) : g_leftLetter;
        if (left == '?' && k < g_takenCount) left = g_taken[k].letter;
        if (left != 0 && outcome.letterTrouble == LetterTrouble::None) {
            outcome.letterTrouble = LetterTrouble::NotRemoved;
            outcome.letter = left;
        }
    }
    // Even a change stopped part way may have changed a table, so the system reads it again either way.
    outcome.refreshRefused = !RefreshDriveLayout(drive);
    if (files != nullptr) {
        for (unsigned i = 0; i < g_locked.count; ++i) RecordOutcome(files, g_copies[i], i < written);
        FlushChangeRecord(files);
    }
    return outcome;
}

// A show's volume arrives some time after the table is read again. The mount manager gives it
// no letter by itself where a hide deleted its letter: the hide's letter goes back, or the first
// free one where another volume took it meanwhile. A volume that came with a letter keeps it.
// One that has not come when the wait ends, or cannot come since Windows did not read the table
// again, leaves the letter due in the record where the caller gives the files to record it in,
// which a later start gives once it has come. The first letter that could not be given back as
// asked is the one the box names.
void GiveLetterBack(unsigned n, const DiskRange& partition, char letterBack, ChangeFiles* files,
                    EditOutcome* outcome) {
    if (letterBack == 0) return;
    const bool named = outcome->letterTrouble != LetterTrouble::None;
    VolumeMount arrived;
    uint32_t used = 0;
    if (!outcome->refreshRefused && AwaitVolumeOver(n, partition, &arrived)) {
        if (arrived.letter != 0) return;
        char letter = UsedDriveLetters(&used) ? ChooseDriveLetter(letterBack, used) : 0;
        if (letter != 0 && AssignDriveLetter(arrived.name, letter)) {
            if (letter != letterBack && !named) {
                outcome->letterTrouble = LetterTrouble::GivenAnother;
                outcome->letter = letter;
                outcome->letterInUse = letterBack;
            }
            return;
        }
    } else if (files != nullptr) {
        ChangeLine due = ChangeLine{};
        due.event = ChangeEvent::Due;
        due.when = CurrentUtcTime();
        std::memcpy(due.copy, g_copies[0], COPY_NAME_SIZE);
        due.letter = letterBack;
        due.at = partition;
        if (RecordChangeLine(files, due)) {
            if (!named) {
                outcome->letterTrouble = LetterTrouble::NotArrived;
                outcome->letter = letterBack;
            }
            return;
        }
    }
    if (named) return;
    outcome->letterTrouble = LetterTrouble::NotGivenBack;
    outcome->letter = letterBack;
}

// The volumes a change takes, before the locks: over a hide's partition, or over each hide of a
// change of many partitions, as many as its lines can name (LINE_HIDE_LIMIT each).
void FindTakenVolumes(unsigned n) {
    g_takenCount = 0;
    g_leftLetter = 0;
    const bool one = g_checked.mount == MountChange::Hide;
    for (unsigned i = 0; i < (one ? 1 : g_checked.hideCount); ++i) {
        HiddenPartition hide =
            one ? HiddenPartition{g_checked.partition, 0, ChangeKind::Rewrite, 0, {}, 0} : g_checked.hides[i];
        VolumeMount volume;
        if (!FindVolumeOver(n, hide.at, &volume)) continue;
        if (g_takenCount == g_checked.count * LINE_HIDE_LIMIT) {
            if (g_leftLetter == 0) g_leftLetter = volume.letter;
            continue;
        }
        std::memcpy(hide.volume, volume.name, VOLUME_NAME_SIZE);
        hide.letter = volume.letter;
        g_taken[g_takenCount++] = hide;
    }
}

// The first plan decides what to lock.
EditOutcome Cycle(unsigned n, DriveHandle drive, const DiskIdentity& expected, DiskEdit& edit, ChangeFiles* files) {
    unsigned size = DriveLogicalSectorSize(drive);
    DiskIdentity identity;
    EditOutcome checked = PlanAsFound(drive, size, expected, edit, &g_checked, &identity);
    if (checked.result != EditResult::Written) return checked;
    FindTakenVolumes(n);
    VolumeLocks volumes;
    if (!LockVolumesOver(n, g_checked.ranges, g_checked.rangeCount, &volumes)) {
        return DriveOutcome(EditResult::DiskInUse);
    }
    EditOutcome outcome = UnderLocks(n, drive, size, expected, edit, files);
    ReleaseVolumes(&volumes);
    // Its own volume let go first: the one that arrives may be that very volume.
    if (outcome.result == EditResult::Written && g_locked.mount == MountChange::Show) {
        GiveLetterBack(n, g_locked.partition, g_locked.letterBack, files, &outcome);
    }
    // A restore's partitions that Windows mounts again: one due line per change is all the record
    // settles, so their letters are given now or named in the box, never left due.
    for (unsigned i = 0; outcome.result == EditResult::Written && i < g_locked.showCount; ++i) {
        GiveLetterBack(n, g_locked.shows[i].partition, g_locked.shows[i].letter, nullptr, &outcome);
    }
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

char ChooseDriveLetter(char wanted, uint32_t used) {
    if (wanted >= 'A' && wanted <= 'Z' && (used & (1u << (wanted - 'A'))) == 0) return wanted;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((used & (1u << (letter - 'A'))) == 0) return letter;
    }
    return 0;
}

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
