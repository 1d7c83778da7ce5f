// Taking back a recorded change: the change to offer, its copy and the disk checked, and the cycle
// that puts back the bytes it replaced, and only those.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/edits/gpt_edit.h"
#include "core/edits/mbr_edit.h"
#include "core/edits/restore_edit.h"

// The changes passed over since the last new change: refused ones, so that the next undo offers
// the one before them.
constexpr unsigned UNDO_SKIP_LIMIT = 64;
struct UndoSkips {
    char names[UNDO_SKIP_LIMIT][COPY_NAME_SIZE];
    unsigned count;
};
void ClearUndoSkips(UndoSkips* skips);
// Once full, the oldest is forgotten.
void SkipUndo(UndoSkips* skips, const char* name);

enum class UndoState {
    Ready,          // the copy checks and the change can be offered
    NothingToUndo,  // no change is left to take back
    CopyMissing,    // the copy the record names cannot be read, or its name is not a copy's
    CopyDiffers,    // the copy's length or CRC-32 is not the record's, or it does not hold the old code;
                    // a GPT copy differs from its sector on the disk in more than the change's bytes
    CopyUnprotected,  // the copy can be changed without administrator rights
};

struct UndoPlan {
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t copy[MAX_LOGICAL_SECTOR_SIZE];     // before the change
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t written[MAX_LOGICAL_SECTOR_SIZE];  // what it wrote
    ChangeLine change;
    unsigned size;  // of the copy: the logical sector size at the change
    // A GPT change (change.kind GptAttributes; change is its first part): every part and its copy.
    GptUndo gpt;
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t gptCopies[GPT_EDIT_SECTORS][MAX_LOGICAL_SECTOR_SIZE];
    // A table put back (change.kind Restore): every part and its copy, in the undo's own room,
    // which the next FindUndo fills anew.
    const RestoreUndo* restore;
};

// The record read afresh; the newest candidate not skipped. A candidate without an outcome line
// counts only where its copy checks and its disk holds what it would have written: the program
// stopped after the write. Gives NothingToUndo, or the change in plan->change with whether its
// copy checks.
UndoState FindUndo(const UndoSkips& skips, UndoPlan* plan);

// True when drive plan.change.drive is the recorded disk and holds what the change wrote, by the
// rule of the edits (a release allowing a disk signature written since); for a GPT change, by the
// rule of DiskHoldsGptChange; for a restore, by DiskHoldsRestore; for a logical partition's rewrite, by DiskHoldsLogicalRewrite (its
// EBR is its copy but for the code the change wrote).
bool DiskHoldsChange(const UndoPlan& plan);

// The cycle that puts back what the change replaced: a rewrite's old code, or a released boot
// record's bytes 0 to 509 from its copy; a logical rewrite's old code in its EBR; every sector a
// restore wrote. DiskChanged when the disk no longer holds what the
// change wrote.
EditOutcome UndoChange(const UndoPlan& plan, ChangeFiles* files);
