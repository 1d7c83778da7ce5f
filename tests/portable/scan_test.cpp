// The scan over the fake drive layer: order, gaps, backups, short reads, the Pbr stop.
#include "core/listing/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
