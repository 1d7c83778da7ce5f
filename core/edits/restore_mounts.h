// Which partitions of a table Windows mounts, for the letters a restore gives back: a partition
// that Windows mounts after the restore and did not before, where the disk now holds one at the
// same place, is shown as a show is.
#pragma once

#include <cstdint>

#include "core/changes/change_record.h"
#include "core/changes/write_cycle.h"
#include "core/table/table_image.h"

// A partition of a table: where it lies, whether Windows mounts it (a basic-data GPT partition
// that is not hidden; an MBR or logical partition of a type Windows mounts), and what names it in
// the record's hides.
struct TablePartition {
    DiskRange extent;  // in bytes
    bool mounted;
    ChangeKind kind;   // GptAttributes for a GPT partition, Rewrite for an MBR or logical one
    unsigned place;    // GPT: its number (entry index + 1); MBR: its entry in its sector
    uint64_t sector;   // MBR: the sector holding its entry (0: sector zero; a logical one's EBR)
};

// The partitions of table (a GPT's from the copy that checks, an MBR's primaries and the logical
// partitions of its chains); at most max.
constexpr unsigned TABLE_PARTITION_LIMIT = 132;
unsigned ListTablePartitions(const TableImage& table, TablePartition* out, unsigned max);

// The partitions of after that Windows mounts and that lie exactly where now has a partition it
// does not mount: each with its place in after, for the letter its newest hide took. At most max.
unsigned PartitionsShownByRestore(const TableImage& now, const TableImage& after, TablePartition* out, unsigned max);
