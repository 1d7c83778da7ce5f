// Which partitions of a table Windows mounts, for the letters a restore (or its undo) gives back
// and takes: a partition that Windows mounts after the restore and did not before, where the disk
// now holds one at the same place, is shown as a show is; one that Windows mounted before and does
// not after, at the same place, is hidden as a hide is.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/changes/write_cycle.h"
#include "core/table/table_image.h"
#include "core/table/table_read.h"

// A partition of a table: where it lies, whether Windows mounts it (a GPT partition by
// WindowsMountsGptPartition, the rule of every GPT edit; an MBR or logical partition of a type
// Windows mounts), and what names it in the record's hides.
struct TablePartition {
    DiskRange extent;  // in bytes
    bool mounted;
    ChangeKind kind;   // GptAttributes for a GPT partition, Rewrite for an MBR or logical one
    unsigned place;    // GPT: its number (entry index + 1); MBR: its entry in its sector
    uint64_t sector;   // MBR: the sector holding its entry (0: sector zero; a logical one's EBR)
};

// A table read through a reader: an image's sectors, or a disk as it is or as a change leaves it.
struct TableSource {
    TableSectorReader read;
    void* context;
    unsigned sectorSize;   // 512 or 4096
    uint64_t diskSectors;  // 0: not known
};
inline TableSource SourceOf(const TableImage& table) {
    return TableSource{ReadFromTable, const_cast<TableImage*>(&table), table.sectorSize, table.diskSectors};
}

// The partitions of table (a GPT's from the copy that checks, an MBR's primaries and the logical
// partitions of its chains); at most max.
constexpr unsigned TABLE_PARTITION_LIMIT = 132;
static_assert(TABLE_PARTITION_LIMIT <= CYCLE_HIDE_LIMIT, "a change may hide every partition of a table");
unsigned ListTablePartitions(const TableSource& table, TablePartition* out, unsigned max);

// What a change of a whole table (a restore, or its undo) does with drive letters: the partitions
// it shows, each given back its letter once the locks are let go, and those it hides, whose
// volumes' letters and folders it takes once it is on the disk, naming them in its lines.
struct RestoreLetters {
    unsigned showCount;
    PlannedShow shows[CYCLE_SHOW_LIMIT];
    unsigned hideCount;
    HiddenPartition hides[CYCLE_HIDE_LIMIT];
};

// The letter a show gives back to a partition, found as the caller finds it; 0: none.
using ShowLetter = char (*)(const TablePartition& part, const void* context);

// The letters of a change from now to after, for each partition of after over exactly the bytes of
// one of now whose mounting differs: one that Windows mounts in after and not in now is shown
// with letterOf's letter (none where it gives 0); one the other way round is hidden, named by its
// place in after. At most CYCLE_SHOW_LIMIT shows and CYCLE_HIDE_LIMIT hides.
void PlanRestoreLetters(const TableSource& now, const TableSource& after, ShowLetter letterOf, const void* context,
                        RestoreLetters* out);
