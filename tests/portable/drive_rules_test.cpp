// The sector size taken from what a drive reports, and which volume extents call for a lock.
#include <gtest/gtest.h>

#include "platform/drive_io.h"

struct SizeCase {
    unsigned geometry;
    unsigned alignment;
    unsigned chosen;
};

TEST(DriveRules, LogicalSectorSizeFromTheReport) {
    const SizeCase cases[] = {
        {0, 0, 512},          // the drive tells nothing
        {512, 0, 512},
        {4096, 0, 4096},
        {0, 4096, 4096},      // the alignment property alone
        {4096, 4096, 4096},
        {512, 4096, 512},     // the geometry comes first
        {4096, 512, 4096},
        {1024, 0, 1024},
        {2048, 0, 2048},
        {8192, 0, 512},       // larger than the cycle's buffers
        {8192, 4096, 4096},
        {256, 0, 512},        // smaller than a partition table
        {520, 0, 512},        // not a power of two
        {3072, 0, 512},
        {0xFFFFFFFF, 0, 512},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(ChooseLogicalSectorSize(SectorSizeReport{c.geometry, c.alignment}), c.chosen)
            << c.geometry << " " << c.alignment;
    }
}

struct ExtentCase {
    const char* name;
    DiskExtent extent;
    uint64_t length;  // of the bytes written from offset 0 of disk 1
    bool overlaps;
};

TEST(DriveRules, ExtentsOverTheWrittenBytes) {
    const uint64_t GB = uint64_t(1) << 30;
    const ExtentCase cases[] = {
        {"volume at offset 0 of that disk", {1, 0, 8 * GB}, 512, true},
        {"volume further in", {1, 1 << 20, 8 * GB}, 512, false},
        {"volume at offset 0 of another disk", {2, 0, 8 * GB}, 512, false},
        {"volume on disk 0 while writing disk 1", {0, 0, 8 * GB}, 4096, false},
        {"one byte at offset 0", {1, 0, 1}, 512, true},
        {"last byte of a 512-byte sector", {1, 511, GB}, 512, true},
        {"just after a 512-byte sector", {1, 512, GB}, 512, false},
        {"inside a 4096-byte sector", {1, 512, GB}, 4096, true},
        {"last byte of a 4096-byte sector", {1, 4095, GB}, 4096, true},
        {"just after a 4096-byte sector", {1, 4096, GB}, 4096, false},
        {"empty extent at offset 0", {1, 0, 0}, 512, false},
        {"extent whose end passes 2^64", {1, ~uint64_t(0) - 100, 1000}, 4096, false},
        {"longest extent from offset 0", {1, 0, ~uint64_t(0)}, 512, true},
    };
    for (const ExtentCase& c : cases) EXPECT_EQ(ExtentOverlaps(c.extent, 1, 0, c.length), c.overlaps) << c.name;

    // Bytes further in: the extent that ends before them and the one that starts after them.
    EXPECT_FALSE(ExtentOverlaps({1, 0, 1000}, 1, 1000, 24));
    EXPECT_TRUE(ExtentOverlaps({1, 0, 1001}, 1, 1000, 24));
    EXPECT_FALSE(ExtentOverlaps({1, 1024, 10}, 1, 1000, 24));
    EXPECT_TRUE(ExtentOverlaps({1, 1023, 10}, 1, 1000, 24));
    EXPECT_FALSE(ExtentOverlaps({1, 0, GB}, 1, 0, 0));  // nothing written
}
