// Row texts: the size notation, the five columns, and reading a label back.
#include "core/listing/row_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// volume holds the bytes of the boot record's volume text, at most VOLUME_TEXT_LENGTH of them.
DiskRow Row(unsigned drive, unsigned entry, RowStatus status, uint64_t sizeKb, uint8_t type,
            const std::string& volume) {
    // Value-initialisation leaves the row without a logical partition or a damaged chain, and
    // zeroes the volume text beyond the bytes copied below.
    DiskRow row{};
    row.drive = drive;
    row.entry = entry;
    row.status = status;
    row.sizeKb = sizeKb;
    row.typeCode = type;
    // Copies by count, not up to a terminator, so a text made of zero bytes goes in whole; the
    // minimum cuts a longer text to the field's length.
    std::memcpy(row.volumeText, volume.data(), std::min(volume.size(), VOLUME_TEXT_LENGTH));
    return row;
}

}  // namespace

// The two decimals are cut off, not rounded: 1023 KB is 0.999M and shows 0.99M. The unit changes
// to G only above 0x100000 KB, so exactly that many still reads 1024.00M. The largest 64-bit count
// is there because multiplying it by 100 would overflow even 64 bits.
TEST(RowText, SizeTexts) {
    struct Case {
        uint64_t kb;
        const char* text;
    } cases[] = {
        {0, "0.00M"},
        {1023, "0.99M"},
        {1024, "1.00M"},
        {1000 * 1000, "976.56M"},
        {0x100000, "1024.00M"},
        {0x100001, "1.00G"},
        {42949673, "40.96G"},  // kb * 100 passes 2^32 here; a 32-bit product would give 40.00G
        {0x7FFFFFFF, "2047.99G"},
        {0xFFFFFFFF, "4095.99G"},
        {0x100000000, "4096.00G"},
        {0x3FFFFFFFFull, "16383.99G"},  // the most a 32-bit count of 4096-byte sectors holds
        {~0ull, "17592186044415.99G"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FormatSizeText(c.kb), c.text) << c.kb;
}

// The type column is two upper-case hex digits, and the explanation is the name of that type. Pbr
// rows add their volume text in parentheses: outer spaces are dropped, the one inside "NO NAME"
// stays, and a text of zero bytes still yields "()".
TEST(RowText, Columns) {
    struct Case {
        DiskRow row;
        const char* label;
        const char* status;
        const char* size;
        const char* type;
        const char* explanation;
    } cases[] = {
        {Row(1, 0, RowStatus::Active, 1000 * 1000, 0x07, ""), "disk1-0", "Active", "976.56M", "07", "NTFS"},
        {Row(12, 3, RowStatus::Inactive, 0x100001, 0xAB, ""), "disk12-3", "----", "1.00G", "AB", "Darwin Boot"},
        {Row(15, 0, RowStatus::Inactive, 0, 0x00, ""), "disk15-0", "----", "0.00M", "00", "Unknown Partitions"},
        {Row(2, 0, RowStatus::Pbr, 0x7FFFFFFF, 0xF8, " FAT16   "), "disk2-0", "PBR", "2047.99G", "F8",
         "Unknown Partitions(FAT16)"},
        {Row(3, 0, RowStatus::Pbr, 1024, 0xF8, std::string(VOLUME_TEXT_LENGTH, '\0')), "disk3-0", "PBR", "1.00M", "F8",
         "Unknown Partitions()"},
        {Row(4, 0, RowStatus::Pbr, 1024, 0x07, "NO NAME  "), "disk4-0", "PBR", "1.00M", "07", "NTFS(NO NAME)"},
    };
    for (const Case& c : cases) {
        RowText text;
        MakeRowText(c.row, &text);
        EXPECT_STREQ(text.label, c.label);
        EXPECT_STREQ(text.status, c.status) << c.label;
        EXPECT_STREQ(text.size, c.size) << c.label;
        EXPECT_STREQ(text.type, c.type) << c.label;
        EXPECT_STREQ(text.explanation, c.explanation) << c.label;
    }
}

// Formats a label for each of the 64 pairs of drive and entry and parses it back to the same
// numbers.
TEST(RowText, LabelsReadBackForEveryDriveAndEntry) {
    for (unsigned drive = 0; drive < 16; ++drive) {
        for (unsigned entry = 0; entry < 4; ++entry) {
            RowText text;
            MakeRowText(Row(drive, entry, RowStatus::Inactive, 0, 0x07, ""), &text);
            // 99 is no valid drive or entry, so a parser that returned true without storing its
            // results would fail the comparisons.
            unsigned d = 99, e = 99;
            ASSERT_TRUE(ParseRowLabel(text.label, &d, &e)) << text.label;
            EXPECT_EQ(d, drive);
            EXPECT_EQ(e, entry);
        }
    }
    // Literal labels as well, since a mistake shared by the formatter and the parser would cancel
    // out in the round trip above.
    unsigned d = 0, e = 0;
    ASSERT_TRUE(ParseRowLabel("disk3-2", &d, &e));
    EXPECT_EQ(d, 3u);
    EXPECT_EQ(e, 2u);
    ASSERT_TRUE(ParseRowLabel("disk12-0", &d, &e));
    EXPECT_EQ(d, 12u);
    EXPECT_EQ(e, 0u);
}

// The numbers must be in range and in the one form the formatter writes, without leading zeros,
// signs or spaces. "disk4294967297-0" is 2^32 + 1, which would wrap to drive 1 in 32 bits and pass
// as "disk1-0".
TEST(RowText, MalformedLabelsAreRefused) {
    // A command must never act on a drive that a stray text happens to name.
    const char* labels[] = {
        "", "disk", "disk-", "disk-0", "disk1", "disk1-", "disk16-0", "disk99-0", "disk1-4", "disk1-9",
        "disk01-0", "disk1-00", "disk00-0", "disk123-0", "disk4294967297-0", "disk99999999999999999999-1",
        " disk1-0", "disk 1-0", "disk1 -0", "disk1- 0", "disk1-0 ", "disk1-0x", "disk1-0-0", "disk1--0",
        "disk+1-0", "disk-1-0", "disk1-+0", "disk1-−0", "Disk1-0", "DISK1-0", "disc1-0", "disk1_0",
        "disk1-0\n", "disk١-0",
    };
    for (const char* label : labels) {
        // A refused label must leave both outputs as they were, which these two values show.
        unsigned d = 77, e = 88;
        EXPECT_FALSE(ParseRowLabel(label, &d, &e)) << '"' << label << '"';
        EXPECT_EQ(d, 77u) << label;
        EXPECT_EQ(e, 88u) << label;
    }
    unsigned d = 77, e = 88;
    EXPECT_FALSE(ParseRowLabel(nullptr, &d, &e));
}

// A logical row: named by its number, "EBR!" for every row of a damaged chain, its own size and
// type as a primary row; an extended row that marks its chain shows "EBR!" in place of its status.
TEST(RowText, LogicalRows) {
    // The rows below hold pointers to these two records, so the records must outlive the
    // formatting.
    LogicalPartition fifth{};
    fifth.number = 5;
    LogicalPartition last{};
    // The highest number a logical partition can have, 132 as the label expected for it shows.
    last.number = FIRST_LOGICAL_NUMBER + LOGICAL_PARTITION_LIMIT - 1;
    struct Case {
        DiskRow row;
        const char* label;
        const char* status;
    };
    Case cases[] = {
        {Row(0, 1, RowStatus::Inactive, 1024, 0x07, ""), "disk0-L5", "----"},
        {Row(3, 0, RowStatus::Active, 1024, 0x07, ""), "disk3-L5", "Active"},
        {Row(3, 0, RowStatus::Active, 1024, 0x07, ""), "disk3-L5", "EBR!"},
        {Row(15, 3, RowStatus::Inactive, 1024, 0x07, ""), "disk15-L132", "EBR!"},
        {Row(15, 3, RowStatus::Active, 1024, 0x0F, ""), "disk15-3", "EBR!"},
    };
    // The pointer is what makes a row logical: its label then takes the partition's number and
    // ignores the entry, so entry 1 here still gives "disk0-L5". The last case gets no pointer and
    // keeps "disk15-3". Cases 2 and 4 are active as well as damaged, to show that "EBR!" wins over
    // "Active".
    cases[0].row.logical = &fifth;
    cases[1].row.logical = &fifth;
    cases[2].row.logical = &fifth;
    cases[2].row.chainDamaged = true;
    cases[3].row.logical = &last;
    cases[3].row.chainDamaged = true;
    cases[4].row.chainDamaged = true;
    for (const Case& c : cases) {
        RowText text;
        MakeRowText(c.row, &text);
        EXPECT_STREQ(text.label, c.label);
        EXPECT_STREQ(text.status, c.status) << c.label;
        EXPECT_STREQ(text.size, "1.00M") << c.label;
        // The cases use only types 07 and 0F, so one choice covers both names.
        EXPECT_STREQ(text.explanation, c.row.typeCode == 0x07 ? "NTFS" : "Expanded Partitions(8G-)") << c.label;
    }
}

// Each logical number on each drive must survive the round trip, and the three label parsers must
// not overlap: a label accepted by two of them could send a command to the wrong kind of row.
TEST(RowText, LogicalLabelsReadBackAndNothingElse) {
    for (unsigned drive = 0; drive < 16; ++drive) {
        for (unsigned number = FIRST_LOGICAL_NUMBER; number < FIRST_LOGICAL_NUMBER + LOGICAL_PARTITION_LIMIT; ++number) {
            LogicalPartition part{};
            part.number = number;
            DiskRow row = Row(drive, 0, RowStatus::Inactive, 0, 0x83, "");
            row.logical = &part;
            RowText text;
            MakeRowText(row, &text);
            unsigned d = 99, n = 99, e = 99;
            ASSERT_TRUE(ParseLogicalRowLabel(text.label, &d, &n)) << text.label;
            EXPECT_EQ(d, drive);
            EXPECT_EQ(n, number);
            // The commands of sector-zero and GPT rows never take a logical row for theirs.
            EXPECT_FALSE(ParseRowLabel(text.label, &d, &e)) << text.label;
            EXPECT_FALSE(ParseGptRowLabel(text.label, &d, &e)) << text.label;
        }
    }
    // Numbers just outside the range on both sides, a leading zero, a lower-case letter, and
    // labels of the other row kinds. "disk0-L4294967301" is 2^32 + 5, which would wrap to the
    // valid number 5 in 32 bits.
    const char* labels[] = {
        "disk0-L4", "disk0-L133", "disk0-L0", "disk0-L05", "disk0-L1000", "disk0-L", "disk16-L5", "disk0-l5",
        "disk0-L5 ", "disk0-L5x", "disk0-g5", "disk0-5", "disk00-L5", "disk0--L5", "disk0-L+5", "disk0-L4294967301",
        "disk1-0", "disk0-g1", "",
    };
    for (const char* label : labels) {
        // As with the sector-zero labels, a refusal must not store a drive or number, not even
        // when the drive part alone was well formed.
        unsigned d = 77, n = 88;
        EXPECT_FALSE(ParseLogicalRowLabel(label, &d, &n)) << '"' << label << '"';
        EXPECT_EQ(d, 77u) << label;
        EXPECT_EQ(n, 88u) << label;
    }
    unsigned d = 77, n = 88;
    // A null text is refused like a malformed one, not read.
    EXPECT_FALSE(ParseLogicalRowLabel(nullptr, &d, &n));
}
