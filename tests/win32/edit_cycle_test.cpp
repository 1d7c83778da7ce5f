// The edit cycle through the Win32 drive layer, on disk images mapped as physical drives.
#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

// The shared table and whole-disk volume as disks of 1 MB.
std::vector<uint8_t> MbrImage() { return ImageOf(TwoEntryTable(512), 1 << 20); }
std::vector<uint8_t> BootImage() { return ImageOf(WholeDiskVolume(512), 1 << 20); }

// Edits as confirmed from the list: the new code and the code the row showed.
const SectorEdit NTFS_TO_17 = {EditKind::TypeCode, 0x17, 0x07};
const SectorEdit LINUX_TO_17 = {EditKind::TypeCode, 0x17, 0x83};
const SectorEdit RELEASE = {EditKind::Release, 0, 0xF8};

void NoRow(const DiskRow&, void*) {}

// The list as a refresh makes it: what an edit compares the disk with. Its first-sight backups go
// again, so that the folder shows what the edit alone leaves.
void ListDrives() {
    ScanDrives(NoRow, nullptr);
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) DeleteFileA(BackupBesideModule(n).c_str());
}

class EditCycle : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDriveImages();
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) DeleteFileA(BackupBesideModule(n).c_str());
        InitBackupNamePattern();  // so that a backup written by mistake would have a name to go to
        moduleFolder_ = ListFolder(ModuleFolder());
    }
    void TearDown() override {
        // An edit writes sector zero of its disk and nothing else: no backup, no other file.
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) EXPECT_FALSE(PathExists(BackupBesideModule(n))) << n;
        EXPECT_EQ(ListFolder(ModuleFolder()), moduleFolder_);
        RemoveAllDriveImages();
    }

private:
    std::vector<std::string> moduleFolder_;
};

}  // namespace

TEST_F(EditCycle, ImageDrivesTakeThe512BytePathWithNoLock) {
    PutDriveImage(2, MbrImage());
    DriveHandle drive = OpenDriveForEdit(2);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(DriveLogicalSectorSize(drive), 512u);
    VolumeLocks locks;
    locks.count = 99;
    const DiskRange sectorZero = {0, 512};
    EXPECT_TRUE(LockVolumesOver(2, &sectorZero, 1, &locks));
    EXPECT_EQ(locks.count, 0u);
    ReleaseVolumes(&locks);
    CloseDrive(drive);
}

TEST_F(EditCycle, SectorReadsAndWritesGoToOffsetZeroEveryTime) {
    // The cycle reads back on the handle it wrote with, and in sectors of 4096 bytes where the
    // drive has them.
    std::vector<uint8_t> image = MbrImage();
    PutDriveImage(4, image);
    DriveHandle drive = OpenDriveForEdit(4);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> sector(4096), again(4096);
    ASSERT_TRUE(ReadSectorZero(drive, sector.data(), 4096));
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), image.begin()));
    sector[4095] ^= 0xFF;
    ASSERT_TRUE(WriteSectorZero(drive, sector.data(), 4096));
    EXPECT_TRUE(FlushDrive(drive));
    ASSERT_TRUE(ReadSectorZero(drive, again.data(), 4096));
    EXPECT_EQ(again, sector);
    RefreshDriveLayout(drive);  // an image is no disk: refused, and nothing comes of it
    CloseDrive(drive);

    image[4095] ^= 0xFF;
    EXPECT_EQ(DriveImageBytes(4), image);
}

struct ImageCase {
    const char* name;
    unsigned drive;
    std::vector<uint8_t> image;
    unsigned entry;
    SectorEdit edit;
    EditResult result;
    size_t changedAt;  // the one byte that changes, or NO_CHANGE
    uint8_t stored;
};

constexpr size_t NO_CHANGE = ~size_t(0);

TEST_F(EditCycle, EditsOfImagesChangeOnlyTheNamedBytes) {
    const std::vector<uint8_t> mbr = MbrImage();
    const ImageCase cases[] = {
        {"type rewrite of entry 0", 1, mbr, 0, NTFS_TO_17, EditResult::Written, 0x1C2, 0x17},
        {"type rewrite of entry 2 on drive 12", 12, mbr, 2, LINUX_TO_17, EditResult::Written, 0x1E2, 0x17},
        {"media byte of a boot record", 3, BootImage(), 0, {EditKind::TypeCode, 0xF0, 0xF8}, EditResult::Written,
         MEDIA_BYTE_AT, 0xF0},
        {"release of a partition table", 5, mbr, 0, RELEASE, EditResult::DiskChanged, NO_CHANGE, 0},
        {"entry 2 no longer of the shown type", 7, mbr, 2, NTFS_TO_17, EditResult::DiskChanged, NO_CHANGE, 0},
        {"image of 100 bytes", 6, std::vector<uint8_t>(mbr.begin(), mbr.begin() + 100), 0,
         NTFS_TO_17, EditResult::AccessFailed, NO_CHANGE, 0},
    };
    for (const ImageCase& c : cases) {
        PutDriveImage(c.drive, c.image);
        ListDrives();
        EXPECT_EQ(EditSectorZero(c.drive, c.entry, c.edit), c.result) << c.name;
        const std::vector<uint8_t> expected = c.changedAt != NO_CHANGE ? WithByte(c.image, c.changedAt, c.stored) : c.image;
        EXPECT_EQ(DriveImageBytes(c.drive), expected) << c.name;
    }
}

TEST_F(EditCycle, ReleaseZerosTheBootRecordUpToItsSignature) {
    const std::vector<uint8_t> image = BootImage();
    PutDriveImage(7, image);
    ListDrives();
    EXPECT_EQ(EditSectorZero(7, 0, RELEASE), EditResult::Written);
    std::vector<uint8_t> after = DriveImageBytes(7);
    EXPECT_EQ(after, Released(image));
    ASSERT_GE(after.size(), 512u);
    EXPECT_EQ(after[510], 0x55);
    EXPECT_EQ(after[511], 0xAA);
}

TEST_F(EditCycle, FailedWriteAndMissingDrive) {
    // Reads zeros, so entry 0 passes the test and shows type 00; every write fails.
    LinkDriveTo(8, "/dev/full");
    ListDrives();
    EXPECT_EQ(EditSectorZero(8, 0, SectorEdit{EditKind::TypeCode, 0x17, 0x00}), EditResult::WriteFailed);

    EXPECT_EQ(EditSectorZero(9, 0, NTFS_TO_17), EditResult::AccessFailed);
    EXPECT_FALSE(PathExists(DriveImagePath(9)));
}
