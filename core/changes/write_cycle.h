// The one cycle that every change of a disk runs, whatever it changes: the edit lock, the volumes
// over what it touches locked, the disk checked afresh under the locks, a copy and a pending line
// for each sector, the writes flushed and read back, the layout refresh, the outcome lines.
//
// An edit only says what it changes (DiskEdit): which sectors, how each is made from what the disk
// holds now, which byte ranges its volumes cover, and the words of its record lines. The cycle
// asks it twice, once to learn what to lock and once under the locks, where the writes are made
// from what it reads then, so that no other program's change in between is overwritten.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "platform/drive_io.h"
#include "platform/volume_mounts.h"

enum class EditResult {
    AccessFailed,    // the drive did not open, or a sector the edit reads could not be read
    Written,         // every sector was written, flushed and read back the same
    WriteFailed,     // a write, its flush or its read-back failed, or the read-back differed
    DiskInUse,       // a volume the edit affects could not be locked, or another copy of the
                     // program was editing; nothing was written
    DiskChanged,     // the disk is not the one expected, or no longer holds what the user
                     // confirmed; nothing was written
    CopyFailed,      // a copy of a sector or a record line could not be written under the locks;
                     // nothing was written
};

// What became of the drive letter of the partition's volume after a change written, where the box
// after it says so: a hide's that could not be deleted; the one a show could not give back; one
// whose volume had not arrived when the wait ended, left due in the record for a later start; or
// another letter given where the hide's is in use.
enum class LetterTrouble { None, NotRemoved, NotGivenBack, NotArrived, GivenAnother };

// What a cycle ended in, and the system's error code where a drive operation failed (0 otherwise).
struct EditOutcome {
    EditResult result;
    uint32_t error;
    LockRefusal refusal;  // DiskInUse only: why a volume could not be locked
    bool refreshRefused = false;  // Windows did not read the table again after the writes
    LetterTrouble letterTrouble = LetterTrouble::None;
    char letter = 0;              // the letter letterTrouble speaks of, 'A' to 'Z'
    char letterInUse = 0;         // GivenAnother: the hide's letter, which is in use
};

// The outcome of a result, with the system's error where a drive operation failed and, for
// DiskInUse, why the lock was refused.
EditOutcome DriveOutcome(EditResult result);
// An outcome decided before any drive operation: no error to give.
EditOutcome RefusedOutcome(EditResult result);

// The most sectors one change writes: a whole table put back (sector zero, every EBR the walk of
// the logical partitions reads, both GPT headers, and two entry arrays of 128 entries of 128
// bytes, at 512 or 4096 bytes a sector). The byte ranges whose volumes it locks: each sector and
// the partition it concerns.
constexpr unsigned CYCLE_EBR_LIMIT = 256;
constexpr unsigned CYCLE_ARRAY_BYTES = 128 * 128;
constexpr unsigned CYCLE_SECTOR_LIMIT = 1 + CYCLE_EBR_LIMIT + 2 + 2 * (CYCLE_ARRAY_BYTES / 512);
constexpr unsigned CYCLE_RANGE_LIMIT = CYCLE_SECTOR_LIMIT + 1;
// The shows of a change of many partitions (a table put back) that give a letter back: one per
// letter at most.
constexpr unsigned CYCLE_SHOW_LIMIT = 26;

// Whether Windows mounts the partition an edit concerns changes: a hide (it mounted it and does
// not after the change), a show (the other way round), or neither.
enum class MountChange { None, Hide, Show };

// A partition that a change of many partitions shows, and the letter it gives back there (the
// hide's), once the locks are let go.
struct PlannedShow {
    DiskRange partition;
    char letter;  // 'A' to 'Z'
};
// The partitions a change of many partitions hides (HiddenPartition, its volume and letter unused
// in a plan): as many as the partitions of the largest table.
constexpr unsigned CYCLE_HIDE_LIMIT = 132;

// What an edit found on the disk as it is now: the sectors to write, in the order they are
// written, what each holds (saved as its copy) and what goes there, and the ranges to lock.
// before[i] and after[i] are size bytes each in the cycle's own room, each aligned for a drive's
// transfer.
struct WritePlan {
    unsigned count;
    uint64_t lba[CYCLE_SECTOR_LIMIT];
    uint8_t* before[CYCLE_SECTOR_LIMIT];
    uint8_t* after[CYCLE_SECTOR_LIMIT];
    DiskRange ranges[CYCLE_RANGE_LIMIT];
    unsigned rangeCount;
    // A hide takes the drive letter and folders of the volume over partition once it is written; a
    // show gives the volume that arrives there letterBack (the hide's), where it has none.
    MountChange mount;
    DiskRange partition;
    char letterBack;  // 'A' to 'Z', or 0: none to give back
    // A change of many partitions leaves mount alone and lists its shows and its hides here.
    unsigned showCount;
    PlannedShow shows[CYCLE_SHOW_LIMIT];
    unsigned hideCount;
    HiddenPartition hides[CYCLE_HIDE_LIMIT];
};

enum class PlanResult {
    Ready,        // the plan is filled: the edit may go ahead
    ReadFailed,   // a sector the edit needs could not be read
    DiskChanged,  // the disk does not hold what the edit expects: nothing may be written
};

class DiskEdit {
public:
    // Reads what the edit needs of the open drive (logical sectors of size bytes) and fills the
    // plan, or says why nothing may be written.
    virtual PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) = 0;
    // The record's words of the plan's sector i, on a line whose common fields (event, time, copy,
    // drive, identity, copy size and CRC) are filled: its kind and what it changes. change names
    // the whole change: the copy of its first sector.
    virtual void Describe(const WritePlan& plan, unsigned i, const char* change, ChangeLine* line) = 0;

protected:
    ~DiskEdit() = default;
};

// The letter a show gives back: wanted where used (bit 0 for A: to bit 25 for Z:) leaves it free,
// otherwise the first free one from C:, as the system's own tools choose; 0 when none is free.
char ChooseDriveLetter(char wanted, uint32_t used);

// Runs the edit on drive n, which must be the disk expected (SameDiskIdentity) both when first
// read and under the locks, with the same sectors and ranges planned both times. With files,
// each sector as read under the locks is saved and recorded as pending before the first write,
// its outcome after; without, nothing is recorded. A hide's lines name the volume over its
// partition and that volume's letter, which, with every folder it is mounted on, is deleted while
// it is locked, once every write read back right; so are those of each of a change of many
// partitions' hides that has a volume, as many as its lines can name (LINE_HIDE_LIMIT each), which
// name them; a show, once the locks are let go, waits for
// the volume to arrive and gives it its letter back, or, with files, records the letter due where
// no volume arrived (none is waited for where Windows did not read the table again). The drive is
// closed before it returns.
EditOutcome RunEditCycle(unsigned n, const DiskIdentity& expected, DiskEdit& edit, ChangeFiles* files);
