// The scan over the fake drive layer: order, gaps, backups, short reads, the Pbr stop.
#include "core/listing/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/fake_drive_io.h"

namespace {

struct Seen {
    unsigned drive;
    unsigned entry;
    RowStatus status;
    uint64_t sizeKb;
    int typeCode;
    std::string volumeText;
    bool operator==(const Seen& o) const {
        return drive == o.drive && entry == o.entry && status == o.status && sizeKb == o.sizeKb &&
               typeCode == o.typeCode && volumeText == o.volumeText;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "disk" << s.drive << "-" << s.entry << " status " << int(s.status) << " size " << s.sizeKb
               << " type " << s.typeCode << " '" << s.volumeText << "'";
}

std::vector<Seen> Scan() {
    std::vector<Seen> rows;
    ScanDrives(
        [](const DiskRow& row, void* context) {
            static_cast<std::vector<Seen>*>(context)->push_back(
                {row.drive, row.entry, row.status, row.sizeKb, row.typeCode, row.volumeText});
        },
        &rows);
    return rows;
}


}  // namespace

TEST(Scan, GapsBetweenDrivesAndInTheTable) {
    ResetFakeDrives();
    InsertFakeDisk(0, TwoEntryTable().bytes);
    Sector second;
    second.Entry(3, 0x00, 0x000101, 0x0C, 0xFEFFFF, 10).Signature();
    InsertFakeDisk(2, second.bytes);

    std::vector<Seen> expected = {
        {0, 0, RowStatus::Active, 1000, 0x07, ""},
        {0, 2, RowStatus::Inactive, 2000, 0x83, ""},
        {2, 3, RowStatus::Inactive, 5, 0x0C, ""},
    };
    EXPECT_EQ(Scan(), expected);
    for (unsigned n : {0u, 2u}) {
        EXPECT_EQ(Fakes().disks[n].opens, 1u);
        EXPECT_EQ(Fakes().disks[n].closes, 1u);
    }
}

TEST(Scan, EveryDriveThatOpensGetsItsBackupEvenWithoutRows) {
    ResetFakeDrives();
    InsertFakeDisk(1, std::vector<uint8_t>(8192, 0));
    Sector mbr = TwoEntryTable();
    for (size_t i = 512; i < 4096; ++i) mbr.bytes[i] = uint8_t(i);
    InsertFakeDisk(5, mbr.bytes);

    EXPECT_EQ(Scan().size(), 2u);
    ASSERT_EQ(Fakes().backups.size(), 2u);
    EXPECT_EQ(Fakes().backups[0].drive, 1u);
    EXPECT_EQ(Fakes().backups[0].bytes, std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(Fakes().backups[1].drive, 5u);
    EXPECT_EQ(Fakes().backups[1].bytes, mbr.bytes);
}

TEST(Scan, ShortReadLeavesTheRestZero) {
    ResetFakeDrives();
    Sector mbr = TwoEntryTable();
    for (size_t i = 512; i < 4096; ++i) mbr.bytes[i] = 0xEE;
    InsertFakeDisk(3, mbr.bytes).readLimit = 600;
    // A drive that opens but gives no byte (no card in the reader): no rows and no backup yet.
    FakeDisk& empty = InsertFakeDisk(4, TwoEntryTable().bytes);
    empty.readLimit = 0;

    std::vector<Seen> rows = Scan();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].drive, 3u);
    ASSERT_EQ(Fakes().backups.size(), 1u);
    EXPECT_EQ(Fakes().backups[0].drive, 3u);
    std::vector<uint8_t> expected(mbr.bytes.begin(), mbr.bytes.begin() + 600);
    expected.resize(4096, 0);
    EXPECT_EQ(Fakes().backups[0].bytes, expected);

    // The card goes in: its first read takes the backup.
    empty.readLimit = ~0u;
    Fakes().backups.clear();
    EXPECT_EQ(Scan().size(), 4u);
    ASSERT_EQ(Fakes().backups.size(), 2u);
    EXPECT_EQ(Fakes().backups[1].drive, 4u);
    EXPECT_EQ(Fakes().backups[1].bytes, TwoEntryTable().bytes);
}

TEST(Scan, PbrRowEndsTheDrive) {
    ResetFakeDrives();
    Sector mixed;
    mixed.Entry(0, 0x00, 0x000101, 0x06, 0xFEFFFF, 300).Boot(512, 0xF8, 1000, " FAT16   ");
    mixed.Entry(1, 0x00, 0x000200, 0x0B, 0x000100, 50);  // start above end
    mixed.Entry(2, 0x80, 0x000101, 0x07, 0xFEFFFF, 50);  // never examined
    InsertFakeDisk(0, mixed.bytes);
    InsertFakeDisk(7, WholeDiskVolume().bytes);

    std::vector<Seen> expected = {
        {0, 0, RowStatus::Inactive, 150, 0x06, ""},
        {0, 1, RowStatus::Pbr, 500, 0xF8, " FAT16   "},
        {7, 0, RowStatus::Pbr, 102400, 0xF8, "EFAT16   "},
    };
    EXPECT_EQ(Scan(), expected);
}

TEST(Scan, AsksForDrivesZeroToFifteenOnly) {
    ResetFakeDrives();
    for (unsigned n = 0; n < 32; ++n) InsertFakeDisk(n, TwoEntryTable().bytes);
    std::vector<Seen> rows = Scan();
    std::vector<unsigned> expected;
    for (unsigned n = 0; n < 16; ++n) expected.push_back(n);
    EXPECT_EQ(Fakes().scanOpens, expected);
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows.back().drive, 15u);
}

TEST(Scan, EntrySizesCountTheDrivesLogicalSectors) {
    ResetFakeDrives();
    InsertFakeDisk(0, TwoEntryTable().bytes).reported = SectorSizeReport{4096, 0};
    InsertFakeDisk(1, TwoEntryTable().bytes).reported = SectorSizeReport{0, 4096};
    InsertFakeDisk(2, TwoEntryTable().bytes).reported = SectorSizeReport{512, 512};
    InsertFakeDisk(3, TwoEntryTable().bytes);  // tells nothing: 512
    InsertFakeDisk(4, WholeDiskVolume().bytes).reported = SectorSizeReport{4096, 4096};

    std::vector<Seen> expected = {
        {0, 0, RowStatus::Active, 8000, 0x07, ""},   {0, 2, RowStatus::Inactive, 16000, 0x83, ""},
        {1, 0, RowStatus::Active, 8000, 0x07, ""},   {1, 2, RowStatus::Inactive, 16000, 0x83, ""},
        {2, 0, RowStatus::Active, 1000, 0x07, ""},   {2, 2, RowStatus::Inactive, 2000, 0x83, ""},
        {3, 0, RowStatus::Active, 1000, 0x07, ""},   {3, 2, RowStatus::Inactive, 2000, 0x83, ""},
        // A boot record gives its own bytes per sector.
        {4, 0, RowStatus::Pbr, 102400, 0xF8, "EFAT16   "},
    };
    EXPECT_EQ(Scan(), expected);
}

// The backups need the name pattern, which the dialog forms at its start; a scan that comes
// first, from any caller, forms it itself, and never replaces one formed already.
TEST(Scan, FormsTheBackupNamesOnlyWhenNothingFormedThem) {
    struct Case {
        const char* name;
        void (*before)();
        const char16_t* backup0;  // BackupPath(0) after the scan; null for none
    };
    const Case cases[] = {
        {"nothing formed them", [] { ForgetBackupNamePattern(); }, u"C:\\tools\\abcde0.dat"},
        {"the caller's pattern",
         [] {
             static const char16_t MODULE[] = u"D:\\x\\other.exe";
             SetBackupStem(MODULE, sizeof MODULE / sizeof MODULE[0] - 1);
         },
         u"D:\\x\\othe0.dat"},
        {"a pattern without a stem", [] { SetBackupStem(u"a.exe", 5); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFakeDrives();
        InsertFakeDisk(0, TwoEntryTable().bytes);
        c.before();
        Scan();
        EXPECT_TRUE(BackupNamePatternFormed());
        char16_t path[MODULE_PATH_SIZE];
        if (c.backup0 == nullptr) {
            EXPECT_FALSE(BackupPath(0, path, MODULE_PATH_SIZE));
        } else {
            ASSERT_TRUE(BackupPath(0, path, MODULE_PATH_SIZE));
            EXPECT_EQ(std::u16string(path), std::u16string(c.backup0));
        }
    }
    ForgetBackupNamePattern();
}

namespace {

// A disk of sectors of size bytes: sector zero and the EBRs laid in where the entries say.
struct ChainImage {
    unsigned size;
    std::vector<uint8_t> bytes;
    ChainImage(unsigned sectorSize, unsigned sectors) : size(sectorSize), bytes(size_t(sectorSize) * sectors, 0) {}
    // Entry slot of the sector at lba, with its 55 AA.
    ChainImage& Entry(unsigned lba, unsigned slot, uint8_t status, uint8_t type, uint32_t start, uint32_t count) {
        uint8_t* sector = &bytes[size_t(lba) * size];
        uint8_t* e = sector + 0x1BE + 16 * slot;
        const uint8_t head[8] = {status, 0x00, 0x01, 0x00, type, 0xFE, 0xFF, 0xFF};
        std::memcpy(e, head, 8);
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = uint8_t(start >> (8 * i));
            e[12 + i] = uint8_t(count >> (8 * i));
        }
        sector[0x1FE] = 0x55;
        sector[0x1FF] = 0xAA;
        return *this;
    }
};

std::vector<std::vector<std::string>> ScanTexts() {
    std::vector<std::vector<std::string>> rows;
    ScanDrives(
        [](const DiskRow& row, void* context) {
            RowText text;
            MakeRowText(row, &text);
            static_cast<std::vector<std::vector<std::string>>*>(context)->push_back(
                {text.label, text.status, text.size, text.type, text.explanation});
        },
        &rows);
    return rows;
}

// Two logical partitions in an extended entry between two primary ones, the second active.
ChainImage TwoLogicalDisk() {
    ChainImage image(512, 14336);
    image.Entry(0, 0, 0x80, 0x07, 2048, 2048).Entry(0, 1, 0x00, 0x0F, 4096, 8192).Entry(0, 2, 0x00, 0x82, 12288, 2048);
    image.Entry(4096, 0, 0x00, 0x83, 2048, 2048).Entry(4096, 1, 0x00, 0x05, 4096, 4096);
    image.Entry(8192, 0, 0x80, 0x07, 2048, 2048);
    return image;
}

}  // namespace

// The logical rows come right after their extended entry's row, in chain order, named by their
// numbers; every row of a chain with a fault shows "EBR!", and where the chain gave no row, the
// extended row itself does.
TEST(Scan, LogicalRowsFollowTheirExtendedRow) {
    ResetFakeDrives();
    InsertFakeDisk(2, TwoLogicalDisk().bytes);
    ChainImage unsigned_ = TwoLogicalDisk();
    unsigned_.bytes[8192 * 512 + 0x1FF] = 0;  // the second EBR without its 55 AA
    InsertFakeDisk(3, unsigned_.bytes);
    ChainImage unread(512, 8);  // the extended partition's first EBR lies past the disk's end
    unread.Entry(0, 0, 0x00, 0x05, 2048, 2048);
    InsertFakeDisk(4, unread.bytes);
    // 4096-byte sectors: the walk reads whole ones, and the sizes count them.
    ChainImage big(4096, 600);
    big.Entry(0, 3, 0x00, 0x85, 8, 512).Entry(8, 0, 0x00, 0x83, 1, 255).Entry(8, 1, 0x00, 0x85, 256, 256);
    big.Entry(264, 2, 0x00, 0x0C, 1, 128);
    InsertFakeDisk(5, big.bytes).reported = SectorSizeReport{4096, 4096};
    Fakes().disks[5].sectorSize = 4096;

    const std::vector<std::vector<std::string>> expected = {
        {"disk2-0", "Active", "1.00M", "07", "NTFS"},
        {"disk2-1", "----", "4.00M", "0F", "Expanded Partitions(8G-)"},
        {"disk2-L5", "----", "1.00M", "83", "ext2fs/Linux"},
        {"disk2-L6", "Active", "1.00M", "07", "NTFS"},
        {"disk2-2", "----", "1.00M", "82", "Solaris or Linux Swap"},
        {"disk3-0", "Active", "1.00M", "07", "NTFS"},
        {"disk3-1", "----", "4.00M", "0F", "Expanded Partitions(8G-)"},
        {"disk3-L5", "EBR!", "1.00M", "83", "ext2fs/Linux"},
        {"disk3-2", "----", "1.00M", "82", "Solaris or Linux Swap"},
        {"disk4-0", "EBR!", "1.00M", "05", "Expand Partitions"},
        {"disk5-3", "----", "2.00M", "85", "EISA Expand Partitions"},
        {"disk5-L5", "----", "0.99M", "83", "ext2fs/Linux"},
        {"disk5-L6", "----", "0.50M", "0C", "FAT32 LBA(8G-)"},
    };
    EXPECT_EQ(ScanTexts(), expected);
    EXPECT_EQ(ListedLogicalOf(2).count, 2u);
    ASSERT_NE(ListedLogicalPartition(2, 6), nullptr);
    EXPECT_EQ(ListedLogicalPartition(2, 6)->firstLba, 10240u);
    EXPECT_EQ(ListedLogicalPartition(2, 7), nullptr);
    ASSERT_NE(ListedChainOf(3, 5), nullptr);
    EXPECT_EQ(int(ListedChainOf(3, 5)->fault), int(ChainFault::BadEbr));
    EXPECT_EQ(int(ListedLogicalOf(4).chains[0].fault), int(ChainFault::BadEbr));
    ASSERT_NE(ListedLogicalPartition(5, 6), nullptr);
    EXPECT_EQ(ListedLogicalPartition(5, 6)->firstLba, 265u);
}

// The disk's length, where the system gives it, bounds the partitions; a drive that goes, or
// whose extended entry goes, leaves no chain behind for an edit to find.
TEST(Scan, LogicalPartitionsWithinTheDiskAndForgotten) {
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(2, TwoLogicalDisk().bytes);
    disk.identity.hasLength = true;
    disk.identity.length = 10240 * 512 + 2047 * 512;  // one sector short of the second partition's end
    // Both partitions are listed, each marked: a partition out of its place does not stop the walk.
    std::vector<std::vector<std::string>> rows = ScanTexts();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"disk2-1", "----", "4.00M", "0F", "Expanded Partitions(8G-)"}));
    EXPECT_EQ(rows[2][0], "disk2-L5");
    EXPECT_EQ(rows[2][1], "EBR!");
    EXPECT_EQ(rows[3][0], "disk2-L6");
    EXPECT_EQ(rows[3][1], "EBR!");
    EXPECT_EQ(int(ListedLogicalOf(2).chains[1].fault), int(ChainFault::LeavesPlace));
    EXPECT_EQ(ListedLogicalOf(2).chains[1].faultNumber, 6u);

    disk.identity.length += 512;
    EXPECT_EQ(ScanTexts().size(), 5u);
    EXPECT_EQ(ListedLogicalOf(2).count, 2u);

    disk.bytes[0x1CE + 4] = 0x07;  // the extended entry becomes a primary one
    EXPECT_EQ(ScanTexts().size(), 3u);
    EXPECT_EQ(ListedLogicalOf(2).count, 0u);
    EXPECT_FALSE(ListedLogicalOf(2).chains[1].extended);
    EXPECT_EQ(ListedLogicalPartition(2, 5), nullptr);

    InsertFakeDisk(2, TwoLogicalDisk().bytes);
    EXPECT_EQ(ScanTexts().size(), 5u);
    Fakes().disks[2].present = false;
    EXPECT_TRUE(ScanTexts().empty());
    EXPECT_EQ(ListedLogicalOf(2).count, 0u);
    EXPECT_EQ(ListedChainOf(2, 5), nullptr);
}
