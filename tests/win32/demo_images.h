// The crafted disk images the window tests list: gaps in the drive numbers and in a table, an
// active entry, a whole-disk FAT16 volume, a two-digit drive number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/sectors.h"

inline std::vector<uint8_t> ImageOf(Sector sector, size_t size = 1 << 20) {
    sector.bytes.resize(size, 0);
    for (size_t i = 4096; i < size; i += 4096) sector.bytes[i] = uint8_t(i >> 12);  // a little life past the start
    return sector.bytes;
}

// disk0: an active NTFS entry, an empty entry, a Linux entry.
inline std::vector<uint8_t> ActiveNtfsDisk() {
    Sector s;
    s.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2048000).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4194304).Signature();
    return ImageOf(s);
}
// disk1: one inactive NTFS entry, the partition of the typical hide.
inline std::vector<uint8_t> InactiveNtfsDisk() {
    Sector s;
    s.Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 204800).Signature();
    return ImageOf(s);
}
// A disk formatted as one FAT16 volume, its boot code running over the partition-table area.
inline std::vector<uint8_t> WholeFat16Disk() {
    Sector s;
    s.Boot(512, 0xF8, 65536, " FAT16   ").BootCodeOverTable().Signature();
    return ImageOf(s);
}
inline std::vector<uint8_t> Fat32LbaDisk() {
    Sector s;
    s.Entry(0, 0x00, 0x000101, 0x0C, 0xFEFFFF, 16777216).Signature();
    return ImageOf(s);
}

using Rows = std::vector<std::vector<std::string>>;

// What the list shows for drives 0, 1, 3 and 12 made of the images above.
inline Rows DemoRows() {
    return {
        {"disk0-0", "Active", "1000.00M", "07", "NTFS"},
        {"disk0-2", "----", "2.00G", "83", "ext2fs/Linux"},
        {"disk1-0", "----", "100.00M", "07", "NTFS"},
        {"disk3-0", "PBR", "32.00M", "F8", "Unknown Partitions(FAT16)"},
        {"disk12-0", "----", "8.00G", "0C", "FAT32 LBA(8G-)"},
    };
}
