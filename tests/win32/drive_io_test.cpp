// The Win32 drive layer and the first-sight backups, on disk images mapped as physical drives.
#include "platform/drive_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/listing/scan.h"
#include "tests/fakes/disks.h"
#include "platform/access_rules.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin_security.h"
#include "tests/win32/windows_standin_system.h"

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

namespace {

const UtcTime WHEN = {2026, 12, 22, 7, 15, 30};

std::string StemName() { return CHANGE_STEM; }

// "<stem><n>-20261222-071530<suffix>.dat", the copy of drive n at WHEN.
std::string CopyName(unsigned n, const std::string& suffix = "") {
    return StemName() + std::to_string(n) + "-20261222-071530" + suffix + ".dat";
}

std::string RecordPath() { return ChangeFolder() + StemName() + "-changes.txt"; }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> Marked(const std::string& text) {
    std::vector<uint8_t> bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// One whole change as the edit cycle keeps it: open, copy, a line, close. The copy's name, or
// "(failed)".
std::string KeepChange(unsigned n, const std::vector<uint8_t>& sector) {
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return "(no files)";
    char name[COPY_NAME_SIZE];
    bool saved = SaveSectorCopy(&files, n, WHEN, sector.data(), unsigned(sector.size()), name, sizeof name);
    AppendChangeLine(&files, saved ? name : "failed");
    CloseChangeFiles(&files);
    return saved ? std::string(name) : std::string("(failed)");
}

// The change files are real files in the machine's folder, which each test starts without; the
// stand-in keeps what Windows would of their owners and DACLs.
class ChangeFilesBeside : public ::testing::Test {
protected:
    void SetUp() override {
        InitBackupNamePattern();
        RemoveChangeFiles();
        ASSERT_TRUE(CreateDirectoryW(WideOf(ChangeFolder()).c_str(), Protected())) << ChangeFolder();
        before_ = ListFolder(ChangeFolder());
    }
    void TearDown() override {
        standin::ResetSystem();
        RemoveChangeFiles();
    }
    // The folder as the program makes it.
    static SECURITY_ATTRIBUTES* Protected() {
        static uint8_t descriptor[DESCRIPTOR_ROOM];
        static const Protection FOLDER = {FOLDER_FULL_ACCESS, FOLDER_READ_ACCESS, true};
        static SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
        MakeDescriptor(&FOLDER, descriptor, sizeof descriptor);
        return &security;
    }
    // The folder's names as they were before the test, and these.
    std::vector<std::string> BeforeAnd(std::vector<std::string> added) const {
        added.insert(added.end(), before_.begin(), before_.end());
        return Sorted(added);
    }
    std::vector<std::string> before_;
};

}  // namespace

TEST_F(ChangeFilesBeside, CopyHoldsTheSectorUnderItsNameAndNothingElseStays) {
    const std::vector<uint8_t> sector = Pattern(512, 41);
    EXPECT_EQ(KeepChange(1, sector), CopyName(1));
    EXPECT_EQ(ListFolder(ChangeFolder()), BeforeAnd({CopyName(1), StemName() + "-changes.txt"}))
        << "the copy and the record, no temporary file";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + CopyName(1), &bytes));
    EXPECT_EQ(bytes, sector);

    // Read back by its bare name; a buffer smaller than the copy gets its start and the length.
    std::vector<uint8_t> buffer(4096, 0xEE);
    uint64_t length = 0;
    ASSERT_TRUE(ReadSectorCopy(CopyName(1).c_str(), buffer.data(), 4096, &length));
    EXPECT_EQ(length, 512u);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), buffer.begin()));
    EXPECT_EQ(buffer[512], 0xEE);
    ASSERT_TRUE(ReadSectorCopy(CopyName(1).c_str(), buffer.data(), 100, &length));
    EXPECT_EQ(length, 512u);

    // A 4096-byte sector of drive 12.
    const std::vector<uint8_t> large = Pattern(4096, 7);
    EXPECT_EQ(KeepChange(12, large), CopyName(12));
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + CopyName(12), &bytes));
    EXPECT_EQ(bytes, large);
}

TEST_F(ChangeFilesBeside, CopiesWithinOneSecondTakeTheNextFreeName) {
    EXPECT_EQ(KeepChange(2, Pattern(512, 1)), CopyName(2));
    EXPECT_EQ(KeepChange(2, Pattern(512, 2)), CopyName(2, "-2"));
    EXPECT_EQ(KeepChange(2, Pattern(512, 3)), CopyName(2, "-3"));
    EXPECT_EQ(KeepChange(3, Pattern(512, 4)), CopyName(3)) << "each drive counts its own";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + CopyName(2, "-2"), &bytes));
    EXPECT_EQ(bytes, Pattern(512, 2));
}

// Someone else's file under a copy's name keeps its bytes; when every name of that second is
// taken, the copy fails and leaves nothing behind.
TEST_F(ChangeFilesBeside, NameTakenByAnotherFileIsNeverReplaced) {
    WriteWholeFile(ChangeFolder() + CopyName(4), Bytes("theirs"));
    EXPECT_EQ(KeepChange(4, Pattern(512, 9)), CopyName(4, "-2"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + CopyName(4), &bytes));
    EXPECT_EQ(bytes, Bytes("theirs"));

    for (unsigned serial = 3; serial <= COPY_SERIAL_LIMIT; ++serial) {
        WriteWholeFile(ChangeFolder() + CopyName(4, "-" + std::to_string(serial)), Bytes("theirs"));
    }
    std::vector<std::string> full = ListFolder(ChangeFolder());
    EXPECT_EQ(KeepChange(4, Pattern(512, 10)), "(failed)");
    EXPECT_EQ(ListFolder(ChangeFolder()), full) << "no temporary file stays";
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + CopyName(4, "-100"), &bytes));
    EXPECT_EQ(bytes, Bytes("theirs"));
}

TEST_F(ChangeFilesBeside, RecordHasOneMarkAndEveryLineAppended) {
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    EXPECT_TRUE(AppendChangeLine(&files, "first"));
    CloseChangeFiles(&files);
    EXPECT_EQ(files.record, nullptr);
    EXPECT_EQ(files.temporary, nullptr);

    ASSERT_TRUE(OpenChangeFiles(&files));
    EXPECT_TRUE(AppendChangeLine(&files, "second \xe3\x83\xa2"));
    // A line end inside a line would make two lines of one.
    EXPECT_FALSE(AppendChangeLine(&files, "forged\r\n2026-01-01 00:00:00 UTC written x"));
    EXPECT_FALSE(AppendChangeLine(&files, "forged\nline"));
    const std::string longLine(3000, 'L');
    EXPECT_TRUE(AppendChangeLine(&files, longLine.c_str()));
    // Shown while the record is open for the next line.
    char text[4096];
    size_t length = 0;
    bool cut = true;
    ASSERT_TRUE(ReadChangeRecord(text, sizeof text, &length, &cut));
    EXPECT_FALSE(cut);
    const std::string expected = "first\r\nsecond \xe3\x83\xa2\r\n" + longLine + "\r\n";
    EXPECT_EQ(std::string(text, length), expected);
    CloseChangeFiles(&files);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(RecordPath(), &bytes));
    EXPECT_EQ(bytes, Marked(expected));
    EXPECT_EQ(ListFolder(ChangeFolder()), BeforeAnd({StemName() + "-changes.txt"})) << "no copy was saved";
}

// Longer than the buffer: its last bytes, and a word that the first line is a part.
TEST_F(ChangeFilesBeside, RecordReadBackCutToItsEnd) {
    char text[64];
    size_t length = 99;
    bool cut = true;
    EXPECT_FALSE(ReadChangeRecord(text, sizeof text, &length, &cut)) << "no record yet";
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(cut);

    struct Case {
        std::vector<uint8_t> file;
        size_t size;
        std::string text;
        bool cut;
    };
    const Case cases[] = {
        {Marked("0123456789abcdef"), 10, "6789abcdef", true},
        {Marked("0123456789abcdef"), 16, "0123456789abcdef", false},
        {Marked(""), 10, "", false},
        {Bytes("no mark"), 64, "no mark", false},
        {Bytes("\xEF\xBB"), 64, "\xEF\xBB", false},
    };
    for (const Case& c : cases) {
        WriteWholeFile(RecordPath(), c.file);
        ASSERT_TRUE(ReadChangeRecord(text, c.size, &length, &cut)) << c.text;
        EXPECT_EQ(std::string(text, length), c.text);
        EXPECT_EQ(cut, c.cut) << c.text;
    }
}

// The folder may be writable by others: a record that is a second name of another file is not
// written or read, and an open that fails leaves nothing open and nothing new.
TEST_F(ChangeFilesBeside, RecordThatIsAHardLinkIsRefused) {
    const std::string elsewhere = ChangeFolder() + "elsewhere.txt";
    WriteWholeFile(elsewhere, Bytes("not a record"));
    ASSERT_TRUE(CreateHardLinkW(WideOf(RecordPath()).c_str(), WideOf(elsewhere).c_str(), nullptr));
    std::vector<std::string> linked = ListFolder(ChangeFolder());

    ChangeFiles files;
    files.record = &files;
    files.temporary = &files;
    EXPECT_FALSE(OpenChangeFiles(&files));
    EXPECT_EQ(files.record, nullptr);
    EXPECT_EQ(files.temporary, nullptr);
    char text[64];
    size_t length = 0;
    bool cut = false;
    EXPECT_FALSE(ReadChangeRecord(text, sizeof text, &length, &cut));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(elsewhere, &bytes));
    EXPECT_EQ(bytes, Bytes("not a record"));
    EXPECT_EQ(ListFolder(ChangeFolder()), linked) << "no temporary file";

    // A copy's name that is a second name of another file is not read either.
    ASSERT_TRUE(CreateHardLinkW(WideOf(ChangeFolder() + CopyName(5)).c_str(), WideOf(elsewhere).c_str(), nullptr));
    uint8_t sector[512];
    uint64_t size = 0;
    EXPECT_FALSE(ReadSectorCopy(CopyName(5).c_str(), sector, sizeof sector, &size));
}

TEST_F(ChangeFilesBeside, NoChangeFilesWhereTheFolderTakesNoNewFile) {
    std::vector<std::string> folders = {"", ModuleFolder() + "missing\\"};
    std::string readOnly = ReadOnlyFolder();
    if (!readOnly.empty()) folders.push_back(readOnly);
    for (const std::string& folder : folders) {
        // No folder found at all; else the common application data folder is that one.
        if (folder.empty()) standin::FailFolderLookups(1);
        else standin::UseProgramDataFolder(WideOf(folder));
        std::vector<std::string> before = folder.empty() ? std::vector<std::string>() : ListFolder(folder);
        ChangeFiles files;
        EXPECT_FALSE(OpenChangeFiles(&files)) << folder;
        EXPECT_EQ(files.record, nullptr) << folder;
        EXPECT_EQ(files.temporary, nullptr) << folder;
        if (!folder.empty()) {
            EXPECT_EQ(ListFolder(folder), before) << folder;
        }
    }
    if (readOnly.empty()) std::printf("note: no read-only folder here; the missing folder stands for it\n");
}

TEST_F(ChangeFilesBeside, CopyThatIsMissingOrNamedOutsideTheFolderIsNotRead) {
    WriteWholeFile(ChangeFolder() + "..\\outside.dat", Pattern(512, 3));
    uint8_t sector[512];
    uint64_t length = 7;
    for (const char* name : {"nothing.dat", "..\\outside.dat", "../outside.dat", "Z:outside.dat", "bin\\x.dat", ""}) {
        EXPECT_FALSE(ReadSectorCopy(name, sector, sizeof sector, &length)) << name;
        EXPECT_EQ(length, 0u) << name;
    }
    RemoveFile(ChangeFolder() + "..\\outside.dat");
}

// Run by the runner with a file size limit below 4096 bytes: the copy cannot be whole, and
// neither it nor its temporary file may stay.
TEST_F(ChangeFilesBeside, CopyThatCannotBeCompletedLeavesNoFile) {
    if (std::getenv("MORVANE_FSIZE_LIMIT_KB") == nullptr) GTEST_SKIP() << "needs the runner's --fsize-limit";
    EXPECT_EQ(KeepChange(6, Pattern(4096, 5)), "(failed)");
    EXPECT_EQ(ListFolder(ChangeFolder()), BeforeAnd({StemName() + "-changes.txt"}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(RecordPath(), &bytes));
    EXPECT_EQ(bytes, Marked("failed\r\n"));
}

namespace {

DWORD WINAPI TakeEditLock(void* result) {
    *static_cast<bool*>(result) = AcquireEditLock();
    return 0;  // ends holding it, if it got it: the lock is abandoned
}

bool AcquireOnAnotherThread() {
    bool got = false;
    HANDLE thread = CreateThread(nullptr, 0, TakeEditLock, &got, 0, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return got;
}

}  // namespace

// Two holders never edit at once; one that ended while holding it no longer counts.
TEST(EditLock, KeepsHoldersApartAndOutlivesAnAbandonedHolder) {
    ASSERT_TRUE(AcquireEditLock());
    EXPECT_FALSE(AcquireOnAnotherThread()) << "held here";
    ReleaseEditLock();
    EXPECT_TRUE(AcquireOnAnotherThread()) << "free again";
    EXPECT_TRUE(AcquireEditLock()) << "that thread ended holding it";
    ReleaseEditLock();
}
