// The byte layout of sector zero, read as a partition table or as a boot record, and the entry test.
//
// Every field is read byte by byte, little-endian, at a named offset; nothing is ever cast over the
// buffer, so the code does not depend on the packing or the byte order of the machine it runs on.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SECTOR_ZERO_SIZE = 512;

// Partition-table reading: four 16-byte entries from 0x1BE.
constexpr size_t PARTITION_TABLE_OFFSET = 0x1BE;
constexpr size_t PARTITION_ENTRY_SIZE = 16;
constexpr unsigned PARTITION_ENTRY_COUNT = 4;

// Offsets inside one partition entry.
constexpr size_t ENTRY_STATUS = 0;
constexpr size_t ENTRY_START_ADDRESS = 1;  // 3 bytes
constexpr size_t ENTRY_TYPE = 4;
constexpr size_t ENTRY_END_ADDRESS = 5;    // 3 bytes
constexpr size_t ENTRY_FIRST_SECTOR = 8;   // 4 bytes, where an edit locks the partition
constexpr size_t ENTRY_SECTOR_COUNT = 12;  // 4 bytes

constexpr uint8_t STATUS_ACTIVE = 0x80;
constexpr uint8_t STATUS_INACTIVE = 0x00;

// Boot-record reading, used when an entry fails the entry test.
constexpr size_t BOOT_BYTES_PER_SECTOR = 0x0B;  // 2 bytes
constexpr size_t BOOT_MEDIA_BYTE = 0x15;
constexpr size_t BOOT_TOTAL_SECTORS = 0x20;  // 4 bytes
constexpr size_t BOOT_VOLUME_TEXT = 0x35;
constexpr size_t VOLUME_TEXT_LENGTH = 9;
constexpr size_t BOOT_SIGNATURE = 0x1FE;  // 2 bytes, kept by the release

// The sector size that partition-entry sector counts are taken in unless the drive says otherwise.
constexpr unsigned DEFAULT_LOGICAL_SECTOR_SIZE = 512;

enum class RowStatus { Active, Inactive, Pbr };

// The values one entry gives a list row.
struct EntryInfo {
    RowStatus status;
    uint8_t typeCode;  // entry type byte, or the media byte of a boot record
    uint64_t sizeKb;
    char volumeText[VOLUME_TEXT_LENGTH + 1];  // Pbr only; always terminated
};

inline uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadLe24(const uint8_t* p) { return ReadLe16(p) | uint32_t(p[2]) << 16; }
inline uint32_t ReadLe32(const uint8_t* p) { return ReadLe24(p) | uint32_t(p[3]) << 24; }

inline size_t EntryOffset(unsigned j) { return PARTITION_TABLE_OFFSET + PARTITION_ENTRY_SIZE * j; }

// True when sector zero is to be read as a boot record at entry j: the entry's start address is
// above its end address both as a 24-bit number and in cylinder-head-sector order, or its status
// byte is neither 0x80 nor 0x00.
bool IsPbrEntry(const uint8_t* sector, unsigned j);

// False when entry j is absent (start address and type code all zero); otherwise fills *info.
// Partition-entry sector counts are taken in units of logicalSectorSize bytes.
bool ClassifyEntry(const uint8_t* sector, unsigned j, EntryInfo* info,
                   unsigned logicalSectorSize = DEFAULT_LOGICAL_SECTOR_SIZE);
