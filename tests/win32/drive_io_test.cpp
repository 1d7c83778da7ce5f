// The Win32 drive layer and the first-sight backups, on disk images mapped as physical drives.
#include "platform/drive_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/scan.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + i / 251);
    return bytes;
}

// A table of one entry, so that each such drive lists one row.
std::vector<uint8_t> MbrImage(size_t size) {
    Sector s(512);
    return ImageOf(s.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2000).Signature(), size);
}

// The backup name the product uses beside this test program.
unsigned CountRows() {
    unsigned count = 0;
    ScanDrives([](const DiskRow&, void* c) { ++*static_cast<unsigned*>(c); }, &count);
    return count;
}

class DriveIo : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDriveImages();
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) RemoveFile(BackupBesideModule(n));
        InitBackupNamePattern();
    }
    void TearDown() override {
        RemoveAllDriveImages();
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) RemoveFile(BackupBesideModule(n));
    }
};

}  // namespace

TEST_F(DriveIo, OpensDrivesThatExistOnly) {
    std::vector<uint8_t> image = Pattern(1 << 20, 3);
    PutDriveImage(3, image);

    DriveHandle drive = OpenDriveForScan(3);
    ASSERT_NE(drive, nullptr);
    std::vector<uint8_t> start(SCAN_READ_SIZE);
    EXPECT_EQ(ReadDriveStart(drive, start.data(), SCAN_READ_SIZE), SCAN_READ_SIZE);
    EXPECT_EQ(std::memcmp(start.data(), image.data(), SCAN_READ_SIZE), 0);
    CloseDrive(drive);

    EXPECT_EQ(OpenDriveForScan(4), nullptr);
    EXPECT_EQ(OpenDriveForEdit(4), nullptr);
    EXPECT_EQ(OpenDriveForScan(16), nullptr);
}

TEST_F(DriveIo, SectorZeroReadAndWriteTouchOnlyTheFirst512Bytes) {
    std::vector<uint8_t> image = Pattern(64 * 1024, 9);
    PutDriveImage(5, image);

    DriveHandle drive = OpenDriveForEdit(5);
    ASSERT_NE(drive, nullptr);
    uint8_t sector[512];
    ASSERT_TRUE(ReadSectorZero(drive, sector, 512));
    EXPECT_EQ(std::memcmp(sector, image.data(), 512), 0);
    sector[0x1C2] ^= 0x10;
    ASSERT_TRUE(WriteSectorZero(drive, sector, 512));
    CloseDrive(drive);

    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadWholeFile(DriveImagePath(5), &after));
    image[0x1C2] ^= 0x10;
    EXPECT_EQ(after, image);
}

TEST_F(DriveIo, ShortReadAndFailedWriteAreReported) {
    PutDriveImage(6, Pattern(100, 1));
    DriveHandle drive = OpenDriveForEdit(6);
    ASSERT_NE(drive, nullptr);
    uint8_t sector[512];
    EXPECT_FALSE(ReadSectorZero(drive, sector, 512));
    CloseDrive(drive);

    LinkDriveTo(7, "/dev/full");
    drive = OpenDriveForEdit(7);
    ASSERT_NE(drive, nullptr);
    std::memset(sector, 0, sizeof sector);
    EXPECT_FALSE(WriteSectorZero(drive, sector, 512));
    CloseDrive(drive);
}

TEST_F(DriveIo, ScanKeepsFirstSightBackupBesideTheProgram) {
    std::vector<uint8_t> image = MbrImage(1 << 20);
    PutDriveImage(0, image);
    std::vector<uint8_t> shortImage = Pattern(2000, 5);  // shorter than the scan read: zeros after it
    std::fill(shortImage.begin(), shortImage.begin() + 512, 0);  // and no partition entries
    PutDriveImage(12, shortImage);

    EXPECT_EQ(CountRows(), 1u);
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(0), &backup));
    EXPECT_EQ(backup, std::vector<uint8_t>(image.begin(), image.begin() + BACKUP_SIZE));
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(12), &backup));
    std::vector<uint8_t> expected = shortImage;
    expected.resize(BACKUP_SIZE, 0);
    EXPECT_EQ(backup, expected);
    for (unsigned n : {1u, 2u, 11u, 13u}) EXPECT_FALSE(PathExists(BackupBesideModule(n))) << n;

    // The first sight stays: a later scan of a changed disk leaves the backup as it was.
    PutDriveImage(0, Pattern(8192, 77));
    CountRows();
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(0), &backup));
    EXPECT_EQ(backup, std::vector<uint8_t>(image.begin(), image.begin() + BACKUP_SIZE));
}

TEST_F(DriveIo, ExistingBackupIsNeverReplaced) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteWholeFile(BackupBesideModule(2), old);
    PutDriveImage(2, MbrImage(1 << 16));
    EXPECT_EQ(CountRows(), 1u);
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(2), &backup));
    EXPECT_EQ(backup, old);
}

// Run by the runner also from a folder named outside the ANSI code page and as a program with a
// Japanese name under code page 932: each drive gets a backup of its own name beside the
// program, whole, and nothing else stays in the folder.
TEST_F(DriveIo, EveryDriveGetsItsOwnBackupBesideTheProgram) {
    const std::vector<uint8_t> first = MbrImage(1 << 16);
    std::vector<uint8_t> second = first;  // the same table, other bytes after it
    for (size_t i = 512; i < second.size(); ++i) second[i] ^= 0x5A;
    PutDriveImage(0, first);
    PutDriveImage(1, second);
    std::vector<std::string> before = ListFolder(ModuleFolder());

    EXPECT_EQ(CountRows(), 2u);
    std::vector<std::string> expected = before;
    for (unsigned n : {0u, 1u}) {
        std::string path = BackupBesideModule(n);
        expected.push_back(path.substr(path.rfind('\\') + 1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(ModuleFolder()), expected) << "the two backups and nothing else: " << ModulePath();
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(0), &backup));
    EXPECT_EQ(backup, std::vector<uint8_t>(first.begin(), first.begin() + BACKUP_SIZE));
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(1), &backup));
    EXPECT_EQ(backup, std::vector<uint8_t>(second.begin(), second.begin() + BACKUP_SIZE));

    // The runner's choice of folder and name is what the program runs as (the variable is read
    // wide: its text need not be in the ANSI code page).
    wchar_t wanted[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"MORVANE_PROGRAM_PATH", wanted, MAX_PATH);
    if (length != 0 && length < MAX_PATH) {
        std::string tail = Utf8Of(std::wstring(wanted, length));
        std::replace(tail.begin(), tail.end(), '/', '\\');
        std::string module = ModulePath();
        ASSERT_GE(module.size(), tail.size());
        EXPECT_EQ(module.substr(module.size() - tail.size()), tail);
    }
}

TEST_F(DriveIo, ReadOnlyFolderScansAndWritesNothing) {
    std::string folder = ReadOnlyFolder();
    if (folder.empty()) GTEST_SKIP() << "no read-only folder could be made here";
    std::vector<std::string> before = ListFolder(folder);
    std::u16string module = Utf16Of(folder + "abcdef.exe");
    SetBackupStem(module.c_str(), module.size());
    PutDriveImage(1, MbrImage(1 << 16));
    EXPECT_EQ(CountRows(), 1u);
    EXPECT_EQ(ListFolder(folder), before);
}

TEST_F(DriveIo, NoStemWritesNothing) {
    std::vector<std::string> before = ListFolder(ModuleFolder());
    SetBackupStem(u"a.exe", 5);
    PutDriveImage(1, MbrImage(1 << 16));
    EXPECT_EQ(CountRows(), 1u);
    EXPECT_EQ(ListFolder(ModuleFolder()), before);
}

// A program whose start forms no backup names (one that is not the dialog) still gets the backups
// beside itself from its first scan.
TEST_F(DriveIo, FirstScanFormsTheBackupNamesItself) {
    ForgetBackupNamePattern();
    std::vector<uint8_t> image = MbrImage(1 << 16);
    PutDriveImage(1, image);
    EXPECT_EQ(CountRows(), 1u);
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(1), &backup));
    EXPECT_EQ(backup, std::vector<uint8_t>(image.begin(), image.begin() + BACKUP_SIZE));
}

// Run by the runner with a file size limit below 4096 bytes: the write comes short, and neither
// the backup nor its temporary file may stay.
TEST_F(DriveIo, BackupThatCannotBeCompletedLeavesNoFile) {
    if (std::getenv("MORVANE_FSIZE_LIMIT_KB") == nullptr) GTEST_SKIP() << "needs the runner's --fsize-limit";
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\";
    std::u16string module = Utf16Of(folder + "abcdef.exe");
    SetBackupStem(module.c_str(), module.size());
    std::vector<std::string> before = ListFolder(folder);

    std::vector<uint8_t> buffer = Pattern(BACKUP_SIZE, 1);
    WriteFirstSightBackup(4, buffer.data());
    EXPECT_EQ(ListFolder(folder), before);
    EXPECT_FALSE(PathExists(folder + "abcde4.dat"));
}
