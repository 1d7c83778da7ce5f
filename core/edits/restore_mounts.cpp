// The partitions of a table as Windows mounts them.
#include "core/edits/restore_mounts.h"

#include <cstring>

#include "core/edits/mbr_edit.h"
#include "core/gpt/gpt.h"
#include "core/gpt/gpt_types.h"
#include "core/listing/listed_gpt.h"
#include "core/mbr/ebr_chain.h"
#include "core/mbr/sector_zero.h"
#include "core/table/table_read.h"

namespace {

// Lists the partitions of a GPT or MBR table with their byte ranges and whether Windows mounts
// them, and compares two such lists to choose what a change shows and hides. ListTablePartitions
// reads through the source's own reader, so an image, a disk and a planned state take the same
// path. PlanRestoreLetters lists both tables, then pairs partitions by extent. The static work
// areas are shared, so one call must finish before another starts.
LogicalChains g_chains;
TablePartition g_now[TABLE_PARTITION_LIMIT];
TablePartition g_after[TABLE_PARTITION_LIMIT];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_zero[MAX_LOGICAL_SECTOR_SIZE];

// Fits the source's reader to the one-sector callback of the chain walk; context here is the
// TableSource itself, not the context inside it.
bool ReadSector(void* context, uint64_t lba, uint8_t* buffer) {
    const TableSource& table = *static_cast<const TableSource*>(context);
    return table.read(table.context, lba, buffer, 1);
}

// The byte range of sectors first to first + count - 1, where a 64-bit offset holds it.
bool Extent(uint64_t first, uint64_t count, unsigned size, DiskRange* extent) {
    // Each test makes the next one possible: first * size is computed only once it is known to
    // fit. At 512 bytes, first 2048 and count 204800 give offset 1,048,576 and length 104,857,600.
    if (count == 0 || first > UINT64_MAX / size || count > (UINT64_MAX - first * size) / size) return false;
    *extent = DiskRange{first * size, count * size};
    return true;
}

}  // namespace

// Returns 0 for a table that cannot be read as well as for an empty one.
unsigned ListTablePartitions(const TableSource& table, TablePartition* out, unsigned max) {
    const unsigned size = table.sectorSize;
    if ((size != MIN_LOGICAL_SECTOR_SIZE && size != MAX_LOGICAL_SECTOR_SIZE) ||
        !table.read(table.context, 0, g_zero, 1)) {
        return 0;
    }
    const uint8_t* zero = g_zero;
    unsigned count = 0;
    if (HasProtectiveEntry(zero)) {
        GptDisk& disk = GptWorkspace();
        if (!ReadGpt(zero, size, table.diskSectors * size, table.read, table.context, &disk)) return 0;
        GptRow row;
        for (unsigned i = 0; i < GptEntryCount(disk) && count < max; ++i) {
            // An end before the start would wrap the count below. An end equal to the start is
            // kept, as a partition of one sector.
            if (!GptEntryRow(disk, i, &row) || row.lastLba < row.firstLba) continue;
            TablePartition& part = out[count];
            // The slot is counted only when complete, so the next entry overwrites one that was
            // skipped.
            if (!Extent(row.firstLba, row.lastLba - row.firstLba + 1, size, &part.extent)) continue;
            part.mounted = WindowsMountsGptPartition(row.typeGuid, row.attributes);
            part.kind = ChangeKind::GptAttributes;
            part.place = row.number;
            part.sector = 0;
            ++count;
        }
        return count;
    }
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT && count < max; ++j) {
        // One such entry empties the whole list, even after earlier entries were put in out.
        if (IsPbrEntry(zero, j)) return 0;
        const uint8_t* entry = zero + EntryOffset(j);
        TablePartition& part = out[count];
        if (entry[ENTRY_TYPE] == 0 || !Extent(ReadLe32(entry + ENTRY_FIRST_SECTOR), ReadLe32(entry + ENTRY_SECTOR_COUNT), size, &part.extent)) {
            continue;
        }
        part.mounted = IsMountedType(entry[ENTRY_TYPE]);
        part.kind = ChangeKind::Rewrite;
        part.place = j;
        part.sector = 0;
        ++count;
    }
    WalkLogicalChains(zero, size, table.diskSectors, ReadSector, const_cast<TableSource*>(&table), &g_chains);
    // Bounded by LOGICAL_PARTITION_LIMIT as well as by max, whatever count the walk gives.
    for (unsigned i = 0; i < g_chains.count && i < LOGICAL_PARTITION_LIMIT && count < max; ++i) {
        const LogicalPartition& logical = g_chains.parts[i];
        TablePartition& part = out[count];
        if (!Extent(logical.firstLba, logical.sectorCount, size, &part.extent)) continue;
        part.mounted = IsMountedType(logical.typeCode);
        part.kind = ChangeKind::Rewrite;
        part.place = logical.slot;
        part.sector = logical.ebrLba;
        ++count;
    }
    return count;
}

void PlanRestoreLetters(const TableSource& now, const TableSource& after, ShowLetter letterOf, const void* context,
                        RestoreLetters* out) {
    // Both lists are needed at once, hence two arrays. If either comes back empty, no letter
    // changes.
    unsigned nowCount = ListTablePartitions(now, g_now, TABLE_PARTITION_LIMIT);
    unsigned afterCount = ListTablePartitions(after, g_after, TABLE_PARTITION_LIMIT);
    out->showCount = 0;
    out->hideCount = 0;
    for (unsigned a = 0; a < afterCount; ++a) {
        const TablePartition& part = g_after[a];
        for (unsigned b = 0; b < nowCount; ++b) {
            if (g_now[b].extent.offset != part.extent.offset || g_now[b].extent.length != part.extent.length ||
                g_now[b].mounted == part.mounted) {
                continue;
            }
            // letterOf is asked only for a partition that becomes mounted while a show slot is
            // free; a 0 from it plans no show.
            char letter = part.mounted && out->showCount < CYCLE_SHOW_LIMIT ? letterOf(part, context) : 0;
            if (letter != 0) out->shows[out->showCount++] = PlannedShow{part.extent, letter};
            if (!part.mounted && out->hideCount < CYCLE_HIDE_LIMIT) {
                out->hides[out->hideCount++] = HiddenPartition{part.extent, part.sector, part.kind, part.place, {}, 0};
            }
            // Stops at the first pair that differs, so a partition of after is planned at most
            // once even if now lists its range twice.
            break;
        }
    }
}
