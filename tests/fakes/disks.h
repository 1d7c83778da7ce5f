// The disk images the tests share: the one image helper, the expected bytes after an edit, and
// the named sectors and demo disks that more than one test uses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/sectors.h"

// A disk image of size bytes: the sector as built, then a pattern that no edit may touch, so that
// a stray write past the sector shows.
inline std::vector<uint8_t> ImageOf(const Sector& sector, size_t size) {
    std::vector<uint8_t> bytes = sector.bytes;
    bytes.resize(size);
    for (size_t i = sector.bytes.size(); i < size; ++i) bytes[i] = uint8_t(i * 13 + i / 509 + 1);
    return bytes;
}

// The bytes with one changed: what a type rewrite leaves.
inline std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// The bytes with 0 to 509 zero: what a release leaves, the signature and all after it as they were.
inline std::vector<uint8_t> Released(std::vector<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.begin() + 510, uint8_t(0));
    return bytes;
}

// A small partition table: entry 0 active NTFS (2000 sectors), entry 2 Linux (4000 sectors) and
// loader code before them.
inline Sector TwoEntryTable(size_t size = 4096) {
    Sector s(size);
    s.LoaderCode().Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2000).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4000);
    return s.Signature();
}

// A FAT16 volume of 204800 sectors that fills the disk, its boot code running over the
// partition-table area.
inline Sector WholeDiskVolume(size_t size = 4096) {
    Sector s(size);
    s.Boot(512, 0xF8, 204800, "EFAT16   ").BootCodeOverTable().Signature();
    for (size_t i = 0x3E; i < 0x1BE; ++i) s.bytes[i] = uint8_t(0x90 + i % 11);
    return s;
}

// The demo disks, sector zero first, of which the window tests make their drives 0, 1, 3 and 12:
// gaps in the drive numbers and in a table, an active entry, a whole-disk FAT16 volume, a
// two-digit drive number.
constexpr size_t DEMO_IMAGE_SIZE = 1 << 20;

// disk0: an active NTFS entry, an empty entry, a Linux entry.
inline Sector ActiveNtfsTable() {
    Sector s(512);
    s.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2048000).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4194304);
    return s.Signature();
}
// disk1: one inactive NTFS entry from sector 2048, the partition of the typical hide.
inline Sector InactiveNtfsTable() {
    Sector s(512);
    s.LoaderCode().Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 204800, 2048);
    return s.Signature();
}
// disk3: a disk formatted as one FAT16 volume, its boot code running over the partition-table area.
inline Sector WholeFat16Volume() {
    Sector s(512);
    s.Boot(512, 0xF8, 65536, " FAT16   ").BootCodeOverTable();
    return s.Signature();
}
// disk12: one FAT32 entry of 8 GB.
inline Sector Fat32LbaTable() {
    Sector s(512);
    s.Entry(0, 0x00, 0x000101, 0x0C, 0xFEFFFF, 16777216);
    return s.Signature();
}

// A disk of DEMO_IMAGE_SIZE with an NTFS entry and an extended entry (0F) of count logical
// partitions (1 to 128), NTFS, Linux, FAT32 LBA and Linux swap in turn, each right after its EBR
// and up to the next.
inline std::vector<uint8_t> LogicalPartitionsDisk(unsigned count = 4) {
    Sector table(512);
    table.LoaderCode().Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 400, 64).Entry(1, 0x00, 0x000101, 0x0F, 0xFEFFFF, 1536, 512);
    std::vector<uint8_t> bytes = ImageOf(table.Signature(), DEMO_IMAGE_SIZE);
    const uint8_t types[4] = {0x07, 0x83, 0x0C, 0x82};
    const uint32_t step = 1536 / count;
    for (unsigned i = 0; i < count; ++i) {
        Sector ebr(512);
        ebr.Entry(0, 0x00, 0x000101, types[i % 4], 0xFEFFFF, step - 1, 1);
        if (i + 1 < count) ebr.Entry(1, 0x00, 0x000101, 0x05, 0xFEFFFF, step, step * (i + 1));
        ebr.Signature();
        std::copy(ebr.bytes.begin(), ebr.bytes.end(), bytes.begin() + (512 + step * i) * 512);
    }
    return bytes;
}

inline std::vector<uint8_t> ActiveNtfsDisk() { return ImageOf(ActiveNtfsTable(), DEMO_IMAGE_SIZE); }
inline std::vector<uint8_t> InactiveNtfsDisk() { return ImageOf(InactiveNtfsTable(), DEMO_IMAGE_SIZE); }
inline std::vector<uint8_t> WholeFat16Disk() { return ImageOf(WholeFat16Volume(), DEMO_IMAGE_SIZE); }
inline std::vector<uint8_t> Fat32LbaDisk() { return ImageOf(Fat32LbaTable(), DEMO_IMAGE_SIZE); }

using Rows = std::vector<std::vector<std::string>>;

// What the list shows for drives 0, 1, 3 and 12 made of the demo disks.
inline Rows DemoRows() {
    return {
        {"disk0-0", "Active", "1000.00M", "07", "NTFS"},
        {"disk0-2", "----", "2.00G", "83", "ext2fs/Linux"},
        {"disk1-0", "----", "100.00M", "07", "NTFS"},
        {"disk3-0", "PBR", "32.00M", "F8", "Unknown Partitions(FAT16)"},
        {"disk12-0", "----", "8.00G", "0C", "FAT32 LBA(8G-)"},
    };
}
