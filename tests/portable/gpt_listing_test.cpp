// The GPT rows of the scan over the fake drive layer: after the protective row, in entry order,
// their texts, a damaged or disagreeing GPT marked, and labels the MBR commands refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/listing/listed_gpt.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"

namespace {

// One row's texts as owned copies, so they outlast the scan callback. The explanation is UTF-16
// because partition names can hold characters outside ASCII.
struct Listed {
    std::string label, status, size, type;
    std::u16string explanation;
    bool operator==(const Listed& o) const {
        return label == o.label && status == o.status && size == o.size && type == o.type &&
               explanation == o.explanation;
    }
};

// GoogleTest uses this to print rows when a comparison fails. Units outside ASCII appear as
// escapes, so replacement characters can be told apart in the output.
std::ostream& operator<<(std::ostream& out, const Listed& r) {
    out << r.label << " " << r.status << " " << r.size << " " << r.type << " ";
    for (char16_t c : r.explanation) {
        if (c < 0x80) out << char(c);
        else out << "\\u" << std::hex << unsigned(c) << std::dec;
    }
    return out;
}

// Runs a scan and returns its rows in the order the callback received them. The lambda captures
// nothing, so the vector reaches it through the context pointer.
std::vector<Listed> ScanTexts() {
    std::vector<Listed> rows;
    ScanDrives(
        [](const DiskRow& row, void* context) {
            RowText text;
            MakeRowText(row, &text);
            Listed listed{text.label, text.status, text.size, text.type, u""};
            // A row with a GPT entry gets its explanation from GptExplanation in 16-bit units; for
            // other rows the narrow text is widened, so both kinds compare alike.
            if (row.gpt != nullptr) {
                char16_t wide[GPT_EXPLANATION_SIZE];
                GptExplanation(*row.gpt, wide, GPT_EXPLANATION_SIZE);
                listed.explanation = wide;
            } else {
                // The cast to uint8_t comes first because char may be signed: byte 0xE9 must widen
                // to 0x00E9 and not to 0xFFE9.
                for (const char* p = text.explanation; *p; ++p) listed.explanation += char16_t(uint8_t(*p));
            }
            static_cast<std::vector<Listed>*>(context)->push_back(listed);
        },
        &rows);
    return rows;
}

// A 512-byte-sector disk of 8 MB: a hidden basic-data partition with a name, a gap, an EFI
// system partition without one, a Linux partition whose name tries to reorder the text.
GptImage SampleDisk() {
    GptImage image(512, 16384);
    // Use takes an index from zero, while labels count from one: index 2 is listed as g3. Index 1
    // stays unused to make the gap.
    image.Use(0, BASIC_DATA, 2048, 4095, GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER, u"Data")
        .Use(2, EFI_SYSTEM, 4096, 6143)
        .Use(3, LINUX_FS, 6144, 16000, 0, u"a\u202Eb\nc");
    return image;
}

// The last sector is inclusive: 2048 to 4095 is 2048 sectors of 512 bytes, 1.00M, and 6144 to
// 16000 is 9857 sectors, 4.81M. The direction override and the line break in the last name each
// come out as U+FFFD.
const std::vector<Listed> SAMPLE_ROWS = {
    {"disk1-0", "----", "7.99M", "EE", u"GPT Partition"},
    {"disk1-g1", "Hidden", "1.00M", "0700", u"Microsoft basic data \"Data\""},
    {"disk1-g3", "----", "1.00M", "EF00", u"EFI system partition"},
    {"disk1-g4", "----", "4.81M", "8300", u"Linux filesystem \"a\uFFFDb\uFFFDc\""},
};

}  // namespace

TEST(GptListing, RowsFollowTheProtectiveRowInEntryOrder) {
    ResetFakeDrives();
    InsertFakeDisk(1, SampleDisk().bytes);
    std::vector<Listed> rows = ScanTexts();
    ASSERT_EQ(rows.size(), SAMPLE_ROWS.size());
    // The protective row's own texts come from the MBR catalogue, whatever they say.
    rows[0].explanation = SAMPLE_ROWS[0].explanation;
    rows[0].size = SAMPLE_ROWS[0].size;
    EXPECT_EQ(rows, SAMPLE_ROWS);
    const ListedGpt& gpt = ListedGptOf(1);
    EXPECT_TRUE(gpt.read);
    EXPECT_EQ(gpt.problem, GptProblem::None);
    EXPECT_EQ(gpt.rowCount, 3u);
    // The backup header sits in the disk's last sector, 16384 - 1.
    EXPECT_EQ(gpt.backupLba, 16383u);
    ASSERT_NE(ListedGptRow(1, 3), nullptr);
    EXPECT_EQ(ListedGptRow(1, 3)->firstLba, 4096u);
    EXPECT_EQ(ListedGptRow(1, 2), nullptr);  // the gap keeps its number free
}

TEST(GptListing, DamageMarksEveryGptRowAndListsTheCopyThatChecks) {
    // partitions stays {0, 0} where the problem names no partition, and its second number is 0
    // where only one is at fault.
    struct Case {
        const char* what;
        void (*damage)(GptImage&);
        GptProblem problem;
        size_t rows;  // with the protective row
        unsigned partitions[2] = {0, 0};  // those the problem names
    } cases[] = {
        {"primary header CRC", [](GptImage& i) { i.Header(true)[16] ^= 1; }, GptProblem::PrimaryBad, 4},
        {"primary array CRC", [](GptImage& i) { i.Entry(true, 0)[60] ^= 1; }, GptProblem::PrimaryBad, 4},
        {"backup array CRC", [](GptImage& i) { i.Entry(false, 0)[60] ^= 1; }, GptProblem::BackupBad, 4},
        {"copies disagree",
         [](GptImage& i) {
             // Byte 55 is the top byte of the little-endian attributes at offset 48 and holds the
             // hidden and no-drive-letter bits. Sealing the backup again makes both copies pass
             // their CRCs, so only comparing them finds the difference.
             i.Entry(false, 0)[55] = 0;
             i.Seal(false);
         },
         GptProblem::CopiesDisagree, 4},
        // Nothing to list: the protective row carries the mark.
        {"entry count too large",
         [](GptImage& i) {
             // Offset 80 holds the entry count. Both headers are resealed, so it is the count that
             // gets them refused and not a bad CRC.
             GptImage::Put(i.Header(true) + 80, 100000, 4);
             i.ResealHeader(true);
             GptImage::Put(i.Header(false) + 80, 100000, 4);
             i.ResealHeader(false);
         },
         GptProblem::BothBad, 1},
        {"no header in either copy",
         [](GptImage& i) {
             // This breaks the first byte of the signature in both headers, so neither copy can
             // stand in for the other.
             i.Header(true)[0] = 'X';
             i.Header(false)[0] = 'X';
         },
         GptProblem::BothBad, 1},
        // Both copies check and agree; the table they hold does not.
        {"partitions 3 and 4 overlap", [](GptImage& i) { i.Use(3, LINUX_FS, 6000, 16000, 0, u"a\u202Eb\nc"); },
         GptProblem::Overlap, 4, {3, 4}},
        {"partition 4 past the disk's end", [](GptImage& i) { i.Use(3, LINUX_FS, 6144, 17000, 0, u"a\u202Eb\nc"); },
         GptProblem::OutsideUsable, 4, {4, 0}},
        {"partition 1 ends before it starts",
         [](GptImage& i) {
             // Offset 40 is the entry's last LBA: 2000 lies before the first LBA, 2048. Both
             // copies are changed and sealed, or the case would show up as a disagreement or a bad
             // CRC.
             for (bool primary : {true, false}) GptImage::Put(i.Entry(primary, 0) + 40, 2000, 8);
             i.Seal();
         },
         GptProblem::EndsBeforeStart, 4, {1, 0}},
        {"partitions 1 and 4 share a unique GUID",
         [](GptImage& i) {
             // The unique GUID is the 16 bytes at offset 16 of an entry. Indexes 0 and 3 are
             // partitions 1 and 4.
             for (bool primary : {true, false}) std::memcpy(i.Entry(primary, 3) + 16, i.Entry(primary, 0) + 16, 16);
             i.Seal();
         },
         GptProblem::SameUniqueGuid, 4, {1, 4}},
        {"the primary's backup pointer is 1",
         [](GptImage& i) {
             // Offset 32 is the LBA of the other header, and 1 is the primary's own sector. The
             // partitions are still listed, but marked.
             GptImage::Put(i.Header(true) + 32, 1, 8);
             i.ResealHeader(true);
         },
         GptProblem::Layout, 4},
    };
    for (const Case& c : cases) {
        ResetFakeDrives();
        // Each case starts from a fresh image, so damage does not add up from one case to the
        // next.
        GptImage image = SampleDisk();
        c.damage(image);
        // The length known, as Windows gives it: a backup that its primary does not place is
        // looked for at the end.
        FakeDisk& disk = InsertFakeDisk(1, image.bytes);
        disk.identity.hasLength = true;
        disk.identity.length = image.bytes.size();
        std::vector<Listed> rows = ScanTexts();
        ASSERT_EQ(rows.size(), c.rows) << c.what;
        const ListedGpt& gpt = ListedGptOf(1);
        EXPECT_EQ(gpt.problem, c.problem) << c.what;
        EXPECT_EQ(gpt.problemPartitions[0], c.partitions[0]) << c.what;
        EXPECT_EQ(gpt.problemPartitions[1], c.partitions[1]) << c.what;
        // The protective row is marked only when no GPT row is left to carry the mark.
        EXPECT_EQ(rows[0].status, c.rows == 1 ? "GPT!" : "----") << c.what;
        EXPECT_EQ(rows[0].label, "disk1-0") << c.what;
        // Every GPT row is marked, also those of partitions the problem does not name. Sizes are
        // not compared, because some cases move a partition's bounds.
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].status, "GPT!") << c.what;
            EXPECT_EQ(rows[i].label, SAMPLE_ROWS[i].label) << c.what;
            EXPECT_EQ(rows[i].type, SAMPLE_ROWS[i].type) << c.what;
            EXPECT_EQ(rows[i].explanation, SAMPLE_ROWS[i].explanation) << c.what;
        }
    }
}

// A table of entries that are not 128 bytes long, made by no tool that follows the layout:
// listed, every row marked, names as far as the entries hold them.
TEST(GptListing, EntriesOfAnotherSizeAreListedAndMarked) {
    for (uint32_t size : {64u, 136u}) {
        SCOPED_TRACE(size);
        ResetFakeDrives();
        GptImage image(512, 16384, 128, size);
        image.Use(0, BASIC_DATA, 2048, 4095, 0, u"Data partition").Use(2, EFI_SYSTEM, 4096, 6143);
        InsertFakeDisk(1, image.bytes);
        std::vector<Listed> rows = ScanTexts();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(ListedGptOf(1).problem, GptProblem::Layout);
        // The name starts at byte 56 of an entry, so a 64-byte entry has 8 bytes for it, four
        // UTF-16 units: "Data". A 136-byte entry holds the whole name.
        const std::u16string name = size == 64 ? u"Data" : u"Data partition";
        EXPECT_EQ(rows[1], (Listed{"disk1-g1", "GPT!", "1.00M", "0700", u"Microsoft basic data \"" + name + u"\""}));
        EXPECT_EQ(rows[2], (Listed{"disk1-g3", "GPT!", "1.00M", "EF00", u"EFI system partition"}));
        EXPECT_EQ(rows[0].status, "----");
    }
}

// A disk whose MBR holds the protective entry beside the entries of another scheme.
TEST(GptListing, AHybridMbrListsItsMbrRowsAsTheyAre) {
    ResetFakeDrives();
    GptImage image = SampleDisk();
    // Entry 1 an NTFS partition over partition 1's sectors, as hybrid tools write it.
    const uint8_t ntfs[16] = {0x80, 0x00, 0x02, 0x00, 0x07, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0, 0, 0x00, 0x08, 0, 0};
    // 0x1CE is the second MBR entry, 16 bytes after the first at 0x1BE, and is listed as number 1.
    // Its start and its length are both 0x800, that is 2048 sectors from sector 2048, the same as
    // GPT partition 1.
    std::memcpy(&image.bytes[0x1CE], ntfs, 16);
    ASSERT_TRUE(IsHybridMbr(image.bytes.data()));
    InsertFakeDisk(1, image.bytes);
    std::vector<Listed> rows = ScanTexts();
    // The protective row, three GPT rows and the second MBR entry. The GPT rows come directly
    // after the protective row, which pushes the other MBR row to index 4.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "disk1-0");
    EXPECT_EQ(rows[0].status, "----");
    EXPECT_EQ(rows[1].label, "disk1-g1");
    EXPECT_EQ(rows[1].status, "Hidden");
    EXPECT_EQ(rows[4].label, "disk1-1");
    EXPECT_EQ(rows[4].status, "Active");
    EXPECT_EQ(rows[4].type, "07");
}

TEST(GptListing, TruncatedImageWithoutBackupIsMarked) {
    ResetFakeDrives();
    GptImage image = SampleDisk();
    // Cutting the image in half loses the backup at its end, while the primary at the start still
    // checks and supplies the rows. The problem named is the lost backup, although partition 4 now
    // reaches past the end of the image.
    image.bytes.resize(image.bytes.size() / 2);
    InsertFakeDisk(1, image.bytes);
    std::vector<Listed> rows = ScanTexts();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(ListedGptOf(1).problem, GptProblem::BackupBad);
    EXPECT_EQ(rows[1].status, "GPT!");
}

TEST(GptListing, A4096ByteSectorDiskCountsItsSectors) {
    ResetFakeDrives();
    GptImage image(4096, 2048, 128, 128);
    // 256 sectors of 4096 bytes make 1.00M; counted as 512-byte sectors they would make only an
    // eighth of that.
    image.Use(0, BASIC_DATA, 256, 511, 0, u"big");
    FakeDisk& disk = InsertFakeDisk(4, image.bytes);
    disk.reported = {4096, 4096};
    std::vector<Listed> rows = ScanTexts();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (Listed{"disk4-g1", "----", "1.00M", "0700", u"Microsoft basic data \"big\""}));
    EXPECT_EQ(ListedGptOf(4).sectorSize, 4096u);
}

TEST(GptListing, ADiskThatIsGoneForgetsItsGpt) {
    ResetFakeDrives();
    InsertFakeDisk(1, SampleDisk().bytes);
    ScanTexts();
    ASSERT_TRUE(ListedGptOf(1).read);
    // What ListedGptOf returns outlives the scan that filled it. The next scan finds no drive and
    // must clear the old entry, or rows of a removed disk could still be looked up.
    ResetFakeDrives();
    EXPECT_TRUE(ScanTexts().empty());
    EXPECT_FALSE(ListedGptOf(1).read);
    EXPECT_EQ(ListedGptRow(1, 1), nullptr);
}

TEST(GptListing, LabelsOfGptRowsAreNoMbrLabels) {
    struct Case {
        const char* label;
        bool gpt;
        unsigned drive, number;
    } cases[] = {
        {"disk3-g1", true, 3, 1},     {"disk15-g1024", true, 15, 1024}, {"disk3-g1025", false, 0, 0},
        {"disk3-g0", false, 0, 0},    {"disk3-g01", false, 0, 0},       {"disk16-g1", false, 0, 0},
        {"disk3-g", false, 0, 0},     {"disk3-g12345", false, 0, 0},    {"disk3-g1 ", false, 0, 0},
        {"disk3-G1", false, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is a value that no label in the table gives, so a parser that writes to its outputs
        // before refusing a label is noticed.
        unsigned drive = 99, number = 99, entry = 99;
        EXPECT_FALSE(ParseRowLabel(c.label, &drive, &entry)) << c.label;
        EXPECT_EQ(drive, 99u) << c.label;
        EXPECT_EQ(ParseGptRowLabel(c.label, &drive, &number), c.gpt) << c.label;
        // An MBR label is refused here in turn. drive and number are checked after this call, so
        // it also shows that a refused label leaves the earlier results alone: disk15-g1024 must
        // still read 15 and 1024.
        EXPECT_FALSE(ParseGptRowLabel("disk3-1", &drive, &number));
        if (c.gpt) {
            EXPECT_EQ(drive, c.drive) << c.label;
            EXPECT_EQ(number, c.number) << c.label;
        }
    }
}

TEST(GptListing, ExplanationNeverOverrunsItsRoom) {
    GptRow row{};
    row.type = GptTypeName{"0700", "Microsoft basic data"};
    for (unsigned i = 0; i < GPT_NAME_UNITS; ++i) row.name[i] = u'x';
    // The rooms sit at the edges of the text. The type name has 20 characters, so 21 just holds it
    // with its terminator. A space, two quotes and one letter of the name bring it to 24
    // characters, which need a room of 25; 24 is one short.
    for (size_t room : {size_t(1), size_t(8), size_t(21), size_t(24), size_t(25), size_t(40), GPT_EXPLANATION_SIZE}) {
        // Four units past the room given to GptExplanation act as a guard and must still hold '#'
        // afterwards.
        std::vector<char16_t> out(room + 4, u'#');
        size_t used = GptExplanation(row, out.data(), room);
        // The length leaves out the terminator, so it must stay below the room even when the text
        // is cut; a room of 1 holds the terminator alone.
        EXPECT_LT(used, room);
        EXPECT_EQ(out[used], u'\0');
        for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], u'#') << room;
    }
}
