// The rewrite of a logical partition's type: the one type byte of its entry in the EBR that holds
// it, and the undo that puts the old code back there.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/changes/write_cycle.h"
#include "core/mbr/ebr_chain.h"

// A new code a logical partition may take: any but the extended types (05, 0F, 85). One of those
// in a data entry would make the chain's walkers read a link where the partition was, and lose it
// and every partition after it.
bool IsLogicalTypeAllowed(uint32_t code);

// The byte runs whose volumes the rewrite of part locks, with sectors of size bytes: its EBR's
// sector and its own extent (every volume of the disk where no 64-bit offset holds that extent).
// Gives the number of ranges, 2, or 0 where the EBR's sector lies past every offset.
constexpr unsigned LOGICAL_RANGE_LIMIT = 2;
unsigned LogicalEditRanges(const LogicalPartition& part, unsigned size, DiskRange ranges[LOGICAL_RANGE_LIMIT]);

// Rewrites the type of logical partition number (5, 6, ...) of drive n as the last scan listed it
// (ListedDriveOf, ListedLogicalPartition) from shownCode, which the user confirmed, to the low
// eight bits of code. Nothing is written unless, both when first read and under the locks, the
// disk is the one listed (identity, and sector zero by SameDiskSector), the EBR's table bytes
// (0x1BE-0x1FF) are the listed table, and the entry still holds shownCode; nor where the chain
// was listed with a fault, or code is an extended type. The whole EBR sector is written back with
// only that byte changed. A hide takes the letter of the partition's volume; a show gives it
// letter ('A' to 'Z', the hide's; 0: none).
EditOutcome EditLogicalType(unsigned n, unsigned number, uint32_t code, uint32_t shownCode, ChangeFiles* files,
                            char letter = 0);

// True when the copy of a logical rewrite (size bytes, what the EBR held before the change) differs
// from sector (what the disk holds there) only in the type byte of the change's entry, which holds
// the code the change wrote: the undo writes the old code there and nothing else.
bool LogicalCopyFitsSector(const ChangeLine& change, const uint8_t* copy, const uint8_t* sector, unsigned size);

// True when drive change.drive is the recorded disk and its EBR at change.sector fits the copy
// (LogicalCopyFitsSector): the state the change left.
bool DiskHoldsLogicalRewrite(const ChangeLine& change, const uint8_t* copy);

// Puts the old code of a recorded logical rewrite (change.sector != 0) back into its entry, copy
// being what the EBR held before the change (change.copySize bytes), as a change of its own
// (recorded with undo= the change's name). DiskChanged unless the disk is the recorded one and its
// EBR is the copy but for the code the change wrote, both when first read and under the locks.
EditOutcome UndoLogicalRewrite(const ChangeLine& change, const uint8_t* copy, ChangeFiles* files);
