// The cycle that changes a GPT partition's attributes in both copies of the table, and the one that
// puts back what such a change wrote: sectors other than sector zero, each saved and recorded
// before anything is written, the backup copy written before the primary.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/changes/write_cycle.h"

// Hides (bits 62 and 63 set) or shows (both cleared) partition number (entry index + 1) of drive n
// as the last scan listed it (ListedDriveOf, ListedGptOf). Nothing is written unless, both when
// first read and under the locks, the disk is the one listed (identity, sector zero), both GPT
// headers are byte for byte as listed, both copies check and agree, and the entry is as listed.
// Locks the partition's volume and those over the changed sectors; with files, saves each changed
// sector and records a pending line for it before the first write, its outcome after. A hide takes
// the letter of the partition's volume; a show gives it letter ('A' to 'Z', the hide's; 0: none).
EditOutcome EditGptAttributes(unsigned n, unsigned number, bool hide, ChangeFiles* files, char letter = 0);

// Changes the type of partition number of drive n to the type GUID newType (as stored), under the
// same checks and in the same way: the entry's attribute bits 48 to 63, which belong to the type,
// are cleared with it. Windows mounts basic-data partitions only: a change from basic data takes
// the volume's letter, one to it gives it letter ('A' to 'Z'; 0: none).
EditOutcome EditGptType(unsigned n, unsigned number, const uint8_t* newType, ChangeFiles* files, char letter = 0);

// A recorded GPT change to take back: its parts (one per sector, as recorded) and their copies.
struct GptUndoPart {
    ChangeLine line;
    const uint8_t* copy;  // line.copySize bytes: what the sector held before the change
};
struct GptUndo {
    unsigned count;
    GptUndoPart parts[GPT_EDIT_SECTORS];
};

// The entry of the change's partition as its copies hold it: a header's copy says where its array
// lies and how large an entry is, and the copy of that array sector holds the entry
// (GPT_MIN_ENTRY_SIZE bytes from the pointer). Null when no copy holds it.
const uint8_t* EntryInCopies(const GptUndo& undo);

// What a sector holds against a part of the change.
enum class GptPartState { Written, Before, Other };
// The state of a sector's bytes (size bytes) against a part.
GptPartState StateOfPart(const GptUndoPart& part, const uint8_t* sector, unsigned size);

// True when the copy of a part differs from sector (what the disk holds there, size bytes) only
// where the undo may write: in a header (the copy names its own sector), its CRC and its array's
// CRC field; in an array sector, the 8 attribute bytes of the change's entry, and for a change of
// type (the part's line says so) its 16 type bytes as well, where a header among the copies places
// that entry. The undo writes the copy, so nothing else of it may come from the
// file: only the disk as it is.
bool CopyFitsSector(const GptUndo& undo, const GptUndoPart& part, const uint8_t* sector, unsigned size);
// The same for every part whose sector holds what the change wrote, read from the recorded disk.
// True also where the disk cannot be read or a sector holds something else: the undo's own checks
// refuse those.
bool GptCopiesFitDisk(const GptUndo& undo);

// True when drive n is the recorded disk and every sector of the change holds what the change wrote
// there or what it held before, at least one the former: the state a change leaves, even one
// stopped between its writes.
bool DiskHoldsGptChange(const GptUndo& undo);

// Puts back the copy of every sector that still holds what the change wrote, in the order the
// change wrote them, as a change of its own (recorded with undo= the change's name). DiskChanged
// when a sector holds anything else, or none holds what the change wrote.
EditOutcome UndoGptChange(const GptUndo& undo, ChangeFiles* files);
