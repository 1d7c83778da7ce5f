// The entry test and the classification of entries, over crafted sectors.
#include "core/mbr/sector_zero.h"

#include <gtest/gtest.h>

#include "tests/fakes/sectors.h"

TEST(EntryTest, AllZeroSectorHasNoEntries) {
    Sector sector;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        EntryInfo info;
        EXPECT_FALSE(ClassifyEntry(sector.data(), j, &info)) << j;
    }
}

struct PresenceCase {
    const char* name;
    uint8_t status;
    uint32_t start;
    uint8_t type;
    uint32_t count;
    bool present;
};

TEST(EntryTest, PresenceDependsOnStartAndTypeOnly) {
    const PresenceCase cases[] = {
        {"active status alone", 0x80, 0, 0x00, 0, false},
        {"sector count alone", 0x00, 0, 0x00, 123456, false},
        {"type 00 with a start address", 0x00, 0x000101, 0x00, 0, true},
        {"type alone", 0x00, 0, 0x07, 0, true},
        {"start high byte alone", 0x00, 0x010000, 0x00, 0, true},
    };
    for (const PresenceCase& c : cases) {
        Sector sector;
        sector.Entry(1, c.status, c.start, c.type, 0xFFFFFF, c.count);
        EntryInfo info;
        EXPECT_EQ(ClassifyEntry(sector.data(), 1, &info), c.present) << c.name;
    }
}

struct PbrCase {
    const char* name;
    uint8_t status;
    uint8_t start[3];
    uint8_t end[3];
    bool pbr;
};

TEST(EntryTest, StatusAndAddressRules) {
    // Address bytes as they lie on the disk: head; sector in the low six bits with the cylinder's
    // two high bits above; the cylinder's low eight bits.
    const PbrCase cases[] = {
        {"inactive, in order", 0x00, {1, 1, 0}, {0xFE, 0xFF, 0xFF}, false},
        {"active, in order", 0x80, {1, 1, 0}, {0xFE, 0xFF, 0xFF}, false},
        {"status 01 with addresses in order", 0x01, {1, 1, 0}, {0xFE, 0xFF, 0xFF}, true},
        {"status 7F", 0x7F, {1, 1, 0}, {0xFE, 0xFF, 0xFF}, true},
        {"status 81", 0x81, {1, 1, 0}, {0xFE, 0xFF, 0xFF}, true},
        {"equal addresses", 0x00, {5, 6, 7}, {5, 6, 7}, false},
        {"start cylinder above end cylinder", 0x00, {5, 6, 8}, {5, 6, 7}, true},
        {"byte 1 is the least significant", 0x00, {0xFF, 0x00, 0x00}, {0x00, 0x01, 0x00}, false},
        // Above as 24-bit numbers, but a partition in CHS order: it crosses cylinder 256 or 512.
        {"cylinder 1 to cylinder 768", 0x00, {0x00, 0x00, 0x01}, {0xFE, 0xFF, 0x00}, false},
        {"cylinder 255 to cylinder 256", 0x00, {0x00, 0x01, 0xFF}, {0xFE, 0x7F, 0x00}, false},
        {"cylinder 500 to cylinder 600", 0x00, {0x00, 0x41, 0xF4}, {0xFE, 0xBF, 0x58}, false},
        {"cylinder 1023 high bits only", 0x00, {0x00, 0x01, 0xFF}, {0xFE, 0xFF, 0x03}, false},
        // Same cylinder: head before sector.
        {"same cylinder, start head above", 0x00, {0x10, 0x3F, 5}, {0x0F, 0x01, 5}, true},
        {"same cylinder and head, start sector above", 0x00, {3, 0x20, 5}, {3, 0x10, 5}, true},
        {"same cylinder, sector above but head below", 0x00, {0x01, 0x3F, 5}, {0x02, 0x01, 5}, false},
        // The cylinder decides before the head: above with its head below.
        {"start cylinder above, start head below", 0x00, {0x01, 0x01, 8}, {0x05, 0x01, 7}, true},
        // Above in CHS order alone is not enough: the 24-bit order must say so too.
        {"cylinder 768 to cylinder 1", 0x00, {0x00, 0xC1, 0x00}, {0xFE, 0x3F, 0x01}, false},
        // Reversed both ways across the wrap: cylinder 513 to 257.
        {"cylinder 513 to cylinder 257", 0x00, {0x00, 0x81, 0x01}, {0xFE, 0x7F, 0x01}, true},
    };
    for (const PbrCase& c : cases) {
        Sector sector;
        sector.bytes[0x1DE] = c.status;  // entry 2
        sector.Addresses(2, c.start, c.end);
        EXPECT_EQ(IsPbrEntry(sector.data(), 2), c.pbr) << c.name;
        // Only entry 2 is examined: the others are all zero and pass.
        EXPECT_FALSE(IsPbrEntry(sector.data(), 0)) << c.name;
    }
}

TEST(EntryTest, PartitionEntryValues) {
    Sector sector;
    sector.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2048000).Entry(3, 0x00, 0x000101, 0xAB, 0x000101, 0xFFFFFFFF);
    EntryInfo info;
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info));
    EXPECT_EQ(info.status, RowStatus::Active);
    EXPECT_EQ(info.typeCode, 0x07);
    EXPECT_EQ(info.sizeKb, 1024000u);
    EXPECT_STREQ(info.volumeText, "");
    ASSERT_TRUE(ClassifyEntry(sector.data(), 3, &info));
    EXPECT_EQ(info.status, RowStatus::Inactive);
    EXPECT_EQ(info.typeCode, 0xAB);
    EXPECT_EQ(info.sizeKb, 2147483647u);  // 0xFFFFFFFF sectors of 512 bytes
}

TEST(EntryTest, EntrySizeFollowsTheLogicalSectorSize) {
    Sector sector;
    sector.Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 0xFFFFFFFF);
    EntryInfo info;
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info, 4096));
    EXPECT_EQ(info.sizeKb, uint64_t(0xFFFFFFFF) * 4);
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info, 512));
    EXPECT_EQ(info.sizeKb, 0x7FFFFFFFu);
}

struct BootSizeCase {
    uint16_t bytesPerSector;
    uint32_t total;
    uint64_t sizeKb;
};

TEST(BootRecord, SizeRules) {
    const BootSizeCase cases[] = {
        {512, 1000001, 500000},
        {1024, 777, 777},
        {2048, 1000, 2000},
        {4096, 1000, 4000},
        {600, 999, 999},  // 1024 / 600 is 1
        {256, 1000, 250},
        {0, 123456, 0},   // exFAT keeps zeros here: no division by zero
        {1500, 10, 10},   // 1500 / 1024 is 1
        {4096, 0xFFFFFFFF, uint64_t(0xFFFFFFFF) * 4},  // kept in 64 bits, no wrap
    };
    for (const BootSizeCase& c : cases) {
        Sector sector;
        sector.Boot(c.bytesPerSector, 0xF8, c.total, "NO NAME  ").BootCodeOverTable();
        EntryInfo info;
        ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info)) << c.bytesPerSector;
        EXPECT_EQ(info.status, RowStatus::Pbr);
        EXPECT_EQ(info.sizeKb, c.sizeKb) << c.bytesPerSector << " " << c.total;
    }
}

TEST(BootRecord, Fat16BootRecord) {
    Sector sector;
    sector.Boot(512, 0xF8, 409600, "EFAT16   ").BootCodeOverTable().Signature();
    EntryInfo info;
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info));
    EXPECT_EQ(info.status, RowStatus::Pbr);
    EXPECT_EQ(info.typeCode, 0xF8);
    EXPECT_EQ(info.sizeKb, 204800u);
    EXPECT_STREQ(info.volumeText, "EFAT16   ");
}

TEST(BootRecord, OnlyTheThirtyTwoBitTotalIsRead) {
    Sector sector;
    sector.Boot(512, 0xF0, 0, "NO NAME  ").BootCodeOverTable();
    sector.Put(0x13, 2880, 2);  // a small FAT volume's 16-bit count
    EntryInfo info;
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info));
    EXPECT_EQ(info.sizeKb, 0u);
}

TEST(BootRecord, EmbeddedZeroEndsTheVolumeText) {
    Sector sector;
    sector.Boot(512, 0xF8, 100, "AB\0CDEFGH").BootCodeOverTable();
    sector.bytes[0x35 + 9] = 'Z';  // the byte after the nine is never part of it
    EntryInfo info;
    ASSERT_TRUE(ClassifyEntry(sector.data(), 0, &info));
    EXPECT_STREQ(info.volumeText, "AB");
    EXPECT_EQ(info.volumeText[VOLUME_TEXT_LENGTH], '\0');
}
