// Reading one disk's whole table into a TableImage: sector zero, every EBR of every chain in chain
// order, both GPT headers and both entry arrays, each as far as it can be read, with its CRC-32.
#pragma once

#include <cstdint>

#include "core/gpt/gpt_disk.h"
#include "core/table/table_image.h"
#include "platform/drive_io.h"

// Reads count whole sectors (count * sector size bytes) from lba into buffer; false unless all came.
using TableSectorReader = bool (*)(void* context, uint64_t lba, uint8_t* buffer, unsigned count);

enum class TableReadResult {
    Read,          // *out holds every sector that could be read
    NoSectorZero,  // the drive did not open, or sector zero could not be read
    SectorSize,    // a logical sector size other than 512 or 4096
    TooLarge,      // more EBRs or a larger entry array than a TableImage holds (TABLE_EBR_LIMIT,
                   // TABLE_ARRAY_BYTES_LIMIT); *out holds what fitted
};

// The table of a disk whose drive number, identity, logical sector size and length in sectors (0:
// not known) the caller gives, read through read. Sector zero is read first; a protective entry
// (EE) makes both GPT copies be read as the GPT reader reads them; the chains of every extended
// entry are walked as the listing walks them. A sector that cannot be read is left out; one read
// is kept as it came, whatever it holds. Uses the GPT reader's workspace (GptWorkspace).
TableReadResult ReadTableImage(unsigned drive, const DiskIdentity& identity, unsigned sectorSize,
                               uint64_t diskSectors, TableSectorReader read, void* context, TableImage* out);

// The same from physical drive n through the drive layer: opened for reading as the scan opens it,
// its identity and logical sector size as the system reports them, then closed. Nothing is written.
TableReadResult ReadDriveTable(unsigned n, TableImage* out);

// How many EBRs table holds.
unsigned EbrCount(const TableImage& table);

// The chains of table as the listing walks them, over its sectors alone (ReadSectorFromTable), in
// a room of the table reader's; and the GPT read from its sectors by the GPT reader into its
// workspace (GptWorkspace), null where the reader declines (no protective entry). sectorZero is
// what the caller reads as sector zero. Each is read again unless the last one was of this same
// image, with the same sectors at the same places and the same CRCs, and its room has not been
// used since: the checks, the text and every partition line of one table read it once. Valid
// until the next call of either, or of ReadTableImage.
const LogicalChains& TableChains(const TableImage& table, const uint8_t* sectorZero);
const GptDisk* TableGpt(const TableImage& table, const uint8_t* sectorZero);

// The image as a disk, for the readers that take a TableSectorReader or a LogicalSectorReader:
// context is the TableImage; every sector it holds reads as held, any other fails.
bool ReadFromTable(void* context, uint64_t lba, uint8_t* buffer, unsigned count);
bool ReadSectorFromTable(void* context, uint64_t lba, uint8_t* buffer);

// The first sector of table at lba, whatever its role, or null.
const TableSector* FindTableSector(const TableImage& table, uint64_t lba);

// The CRC-32 of every sector holds, their bytes lie inside the pool one after another, sector
// zero comes first at LBA 0, and the count and sector size are within the limits.
bool TableImageWellFormed(const TableImage& table);
