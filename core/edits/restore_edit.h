// A whole table put back from a saved copy of it: what differs between the table saved and the
// disk as it is, the cycle that writes those sectors (and only those) as one change, and the one
// that takes such a change back.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/changes/write_cycle.h"
#include "core/edits/restore_mounts.h"
#include "core/table/table_image.h"

// The disk's bytes at every sector of file: shown gets file's sectors, roles and places, each
// holding what drive (logical sectors of file.sectorSize) holds there now, with its CRC-32. False
// where a sector cannot be read or lies past what a 64-bit offset reaches.
bool ReadSectorsOfTable(DriveHandle drive, const TableImage& file, TableImage* shown);

// The sectors of file that differ from the disk's (shown, as ReadSectorsOfTable made it), in the
// order they are written: every EBR in chain order, the GPT's backup array and header, then its
// primary array and header, sector zero last, so that a stop between two writes leaves sector
// zero and the primary GPT as they were until the rest is on the disk.
struct RestoreOrder {
    unsigned count;
    unsigned sectors[TABLE_SECTOR_LIMIT];  // indices into file.sectors (and shown.sectors)
};
void OrderRestore(const TableImage& file, const TableImage& shown, RestoreOrder* order);

// Puts file's table on drive n: only where, both when first read and under the locks, the disk is
// the one expected (identity), its logical sector size is file's, and every sector of file holds
// on the disk what shown says it held when the user confirmed. Writes the sectors of order with
// every volume of the disk locked; with files, a copy and a pending line for each before the first
// write, its outcome after. The shows and hides of letters (none where null) are made as the
// cycle makes them.
EditOutcome RestoreTable(unsigned n, const DiskIdentity& expected, const TableImage& file, const TableImage& shown,
                         const RestoreOrder& order, ChangeFiles* files, const RestoreLetters* letters = nullptr);

// A recorded restore to take back: its parts (one per sector, in the order written) and their
// copies.
struct RestoreUndo {
    unsigned count;
    struct Part {
        ChangeLine line;
        const uint8_t* copy;  // line.copySize bytes: what the sector held before the restore
    } parts[CYCLE_SECTOR_LIMIT];
};

// What a sector holds against a part of the restore: what it wrote, what was there before, or
// anything else.
enum class RestorePartState { Written, Before, Other };
RestorePartState StateOfRestorePart(const RestoreUndo::Part& part, const uint8_t* sector, unsigned size);

// The parts of the restore named change and their copies, each read by its bare name where that
// is a copy's name for its drive and sector, its length and CRC-32 the line's. False where the
// record gives another number of parts than the lines say, parts disagree on the drive or the
// sector size, or two name one sector; a copy that cannot be read sets *unprotected where the
// reason is that others may change it.
enum class RestoreCopies { Ready, Missing, Differs, Unprotected };
RestoreCopies LoadRestoreCopies(const char* record, size_t length, bool cut, const char* change, RestoreUndo* undo);

// How many of the parts' sectors hold what the restore wrote, where the recorded disk holds in
// every other what was there before: the sectors its undo writes back. 0 where a sector holds
// anything else, or none holds what the restore wrote. DiskHoldsRestore: not 0, the state a
// restore leaves, even one stopped part way.
unsigned RestoreSectorsWritten(const RestoreUndo& undo);
inline bool DiskHoldsRestore(const RestoreUndo& undo) { return RestoreSectorsWritten(undo) != 0; }

// Puts back the copy of every sector that still holds what the restore wrote, in the order it
// wrote them, as a change of its own (undo= the restore's name), every volume of the disk locked.
// DiskChanged when a sector holds anything else, or none holds what the restore wrote. The
// letters go as a hide's undo and a show's do: a partition Windows mounts again gets back the
// letter the restore's lines say it took there; one it stops mounting loses its letter and
// folders once the undo is on the disk, named in the undo's lines.
EditOutcome UndoRestore(const RestoreUndo& undo, ChangeFiles* files);
