// Crafted sector images for the tests: partition entries and boot-record fields at their offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sector_zero.h"

struct Sector {
    std::vector<uint8_t> bytes;

    explicit Sector(size_t size = 4096) : bytes(size, 0) {}

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }

    void Put(size_t offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
    }
    // One partition entry; addresses are 24-bit numbers.
    Sector& Entry(unsigned j, uint8_t status, uint32_t start, uint8_t type, uint32_t end,
                  uint32_t count, uint32_t first = 63) {
        size_t at = EntryOffset(j);
        bytes[at + ENTRY_STATUS] = status;
        Put(at + ENTRY_START_ADDRESS, start, 3);
        bytes[at + ENTRY_TYPE] = type;
        Put(at + ENTRY_END_ADDRESS, end, 3);
        Put(at + ENTRY_FIRST_SECTOR, first, 4);
        Put(at + ENTRY_SECTOR_COUNT, count, 4);
        return *this;
    }
    // The boot-record fields of a volume that fills the disk.
    Sector& Boot(uint16_t bytesPerSector, uint8_t media, uint32_t total, const char (&text)[10]) {
        bytes[0] = 0xEB;
        bytes[1] = 0x3C;
        bytes[2] = 0x90;
        Put(BOOT_BYTES_PER_SECTOR, bytesPerSector, 2);
        bytes[BOOT_MEDIA_BYTE] = media;
        Put(BOOT_TOTAL_SECTORS, total, 4);
        std::memcpy(&bytes[BOOT_VOLUME_TEXT], text, VOLUME_TEXT_LENGTH);
        return *this;
    }
    // Fills the partition-table area with code bytes, as a Windows formatter's boot code does.
    Sector& BootCodeOverTable() {
        for (size_t i = PARTITION_TABLE_OFFSET; i < BOOT_SIGNATURE; ++i) bytes[i] = uint8_t(0xC0 + i % 37);
        return *this;
    }
    Sector& Signature() {
        bytes[BOOT_SIGNATURE] = 0x55;
        bytes[BOOT_SIGNATURE + 1] = 0xAA;
        return *this;
    }
};
