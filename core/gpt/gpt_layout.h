// Where a GUID partition table keeps its fields: the header's and each entry's offsets, the sizes
// and limits the reader takes, and the attribute bits of an entry.
#pragma once

#include <cstddef>
#include <cstdint>

// Sector sizes the reader takes: powers of two from 512 to this.
constexpr unsigned GPT_MAX_SECTOR_SIZE = 4096;

// Header fields, as offsets into the header's sector.
constexpr size_t GPT_HEADER_SIGNATURE = 0;     // 8 bytes, "EFI PART"
constexpr size_t GPT_HEADER_REVISION = 8;      // 4 bytes
constexpr size_t GPT_HEADER_SIZE = 12;         // 4 bytes: how many bytes the header CRC covers
constexpr size_t GPT_HEADER_CRC = 16;          // 4 bytes, taken with itself zeroed
constexpr size_t GPT_HEADER_MY_LBA = 24;       // 8 bytes
constexpr size_t GPT_HEADER_ALTERNATE_LBA = 32;
constexpr size_t GPT_HEADER_FIRST_USABLE = 40;
constexpr size_t GPT_HEADER_LAST_USABLE = 48;
constexpr size_t GPT_HEADER_DISK_GUID = 56;    // 16 bytes
constexpr size_t GPT_HEADER_ARRAY_LBA = 72;    // 8 bytes
constexpr size_t GPT_HEADER_ENTRY_COUNT = 80;  // 4 bytes
constexpr size_t GPT_HEADER_ENTRY_SIZE = 84;   // 4 bytes
constexpr size_t GPT_HEADER_ARRAY_CRC = 88;    // 4 bytes, over count * size bytes of the array

constexpr uint32_t GPT_REVISION = 0x00010000;
constexpr uint32_t GPT_MIN_HEADER_SIZE = 92;
constexpr uint64_t GPT_PRIMARY_LBA = 1;
// The MBR type of the protective entry that says the disk holds a GPT.
constexpr uint8_t GPT_PROTECTIVE_TYPE = 0xEE;

// Entry fields, as offsets into one entry.
constexpr size_t GPT_ENTRY_TYPE_GUID = 0;     // 16 bytes; all zero: the entry is unused
constexpr size_t GPT_ENTRY_UNIQUE_GUID = 16;  // 16 bytes
constexpr size_t GPT_ENTRY_FIRST_LBA = 32;    // 8 bytes
constexpr size_t GPT_ENTRY_LAST_LBA = 40;     // 8 bytes, inclusive
constexpr size_t GPT_ENTRY_ATTRIBUTES = 48;   // 8 bytes
constexpr size_t GPT_ENTRY_NAME = 56;         // 36 UTF-16LE code units
constexpr unsigned GPT_NAME_UNITS = 36;
constexpr uint32_t GPT_MIN_ENTRY_SIZE = 128;  // and every entry size is 128 times a power of two
// The bytes an entry needs for its fields up to its name: a smaller entry cannot be read at all.
// Entries of this size up to 128 bytes are read with as much of their names as they hold.
constexpr uint32_t GPT_ENTRY_FIELDS_SIZE = 56;

// The largest entry array taken: 1024 entries, and 256 KB in all. Real disks hold 128 entries of
// 128 bytes (16 KB); a header that asks for more than this is taken as corrupt, not read.
constexpr uint32_t GPT_ENTRY_LIMIT = 1024;
constexpr uint32_t GPT_ARRAY_LIMIT = 256 * 1024;  // a multiple of every sector size taken

constexpr size_t GPT_GUID_SIZE = 16;

// Attribute bits of an entry. Hidden and no-drive-letter are what Windows honours on basic-data
// partitions; hiding a partition sets both.
constexpr uint64_t GPT_ATTRIBUTE_REQUIRED = uint64_t(1) << 0;
constexpr uint64_t GPT_ATTRIBUTE_READ_ONLY = uint64_t(1) << 60;
constexpr uint64_t GPT_ATTRIBUTE_SHADOW_COPY = uint64_t(1) << 61;
constexpr uint64_t GPT_ATTRIBUTE_HIDDEN = uint64_t(1) << 62;
constexpr uint64_t GPT_ATTRIBUTE_NO_DRIVE_LETTER = uint64_t(1) << 63;
constexpr uint64_t GPT_ATTRIBUTES_HIDE = GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER;
// Bits 48 to 63 mean what the partition's type says they mean: a change of type clears them.
constexpr uint64_t GPT_ATTRIBUTES_OF_TYPE = uint64_t(0xFFFF) << 48;
