// Every sector of one disk's partition table, byte for byte, as read from the disk or from a saved
// table file: what Save table writes out, Check disk reports on and Restore table puts back.
//
// The sectors are sector zero, every EBR of every chain in chain order, and for a GPT both headers
// and both entry arrays. They are kept whole, in logical sectors of the disk's size, in one static
// pool, so that a table of the largest size the program lists (sector zero, the EBRs the walk
// reads at most, two headers and two arrays of 128 entries of 128 bytes) fits on 512- and on
// 4096-byte sectors alike.
#pragma once

#include <cstdint>

#include "core/mbr/ebr_chain.h"
#include "platform/drive_io.h"
#include "platform/drive_rules.h"

// What part of the table a sector is.
enum class TableSectorRole {
    SectorZero,
    Ebr,            // an EBR of a chain, in chain order
    PrimaryHeader,  // the GPT header at LBA 1
    PrimaryArray,   // a sector of the primary entry array
    BackupHeader,   // the GPT header at the disk's last LBA (the primary header's alternate LBA)
    BackupArray,    // a sector of the backup entry array
};

// The most sectors and bytes one table holds: sector zero, every EBR the walk may read, two headers,
// and two arrays of 16 KiB each (128 entries of 128 bytes).
constexpr unsigned TABLE_EBR_LIMIT = LOGICAL_EBR_LIMIT;
constexpr unsigned TABLE_ARRAY_BYTES_LIMIT = 128 * 128;
constexpr unsigned TABLE_SECTOR_LIMIT = 1 + TABLE_EBR_LIMIT + 2 + 2 * (TABLE_ARRAY_BYTES_LIMIT / 512);
constexpr unsigned TABLE_BYTES_LIMIT =
    (1 + TABLE_EBR_LIMIT + 2) * MAX_LOGICAL_SECTOR_SIZE + 2 * TABLE_ARRAY_BYTES_LIMIT;

struct TableSector {
    TableSectorRole role;
    uint64_t lba;     // in logical sectors of TableImage::sectorSize
    uint32_t offset;  // of its bytes in TableImage::bytes
    uint32_t crc;     // CRC-32 of its sectorSize bytes
};

enum class TableKind { Dos, Gpt };

// One disk's table. The identity and length are what the system said of the disk when the table
// was read (or, from a file, when it was saved).
struct TableImage {
    unsigned drive;
    DiskIdentity identity;
    unsigned sectorSize;   // 512 or 4096
    uint64_t diskSectors;  // the disk's length in logical sectors; 0 where the system gave none
    TableKind kind;
    unsigned count;
    TableSector sectors[TABLE_SECTOR_LIMIT];
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t bytes[TABLE_BYTES_LIMIT];
};

// The bytes of sector i of table.
inline const uint8_t* TableSectorBytes(const TableImage& table, unsigned i) {
    return table.bytes + table.sectors[i].offset;
}
