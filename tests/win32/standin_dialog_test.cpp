// The real dialog's rewrite and release over the documented-Windows stand-in: mounted volumes that
// must be locked, a volume in use, a failed flush, a write-protected disk, a reader holding the
// disk, and a disk that changed after it was listed.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr UINT ERROR_BOX = 0x40010;
constexpr UINT NOTICE_BOX = 0x40040;
constexpr UINT RETRY_BOX = 0x40015;

const wchar_t* const REWROTE = L"Rewrote";
const wchar_t* const REWRITE_FAILED = L"Fail to Rewrite";
const wchar_t* const DISK_IN_USE = L"The disk is in use by another program, not changed.\nPlease close it and retry.";
const wchar_t* const DISK_CHANGED = L"The disk has changed since it was listed, not changed.\nPlease check the list and retry.";

// disk1 and disk3 of the demo disks, each with a pattern after sector zero that no edit may touch.
std::vector<uint8_t> PartitionedStart() { return ImageOf(InactiveNtfsTable(), 8192); }
std::vector<uint8_t> WholeDiskStart() { return ImageOf(WholeFat16Volume(), 8192); }

constexpr size_t COMPARED = 8192;

class DialogOverStandin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveBackups();
        standin::DiskModel partitioned = standin::Disk(1, PartitionedStart());
        partitioned.size = 0x10000000;
        standin::DiskModel whole = standin::Disk(3, WholeDiskStart());
        whole.size = 0x2000000;
        Configure(&partitioned, &whole);
        standin::AddDisk(partitioned);
        standin::AddDisk(whole);
        partitionVolume_ = standin::AddVolume({{1, 0x100000, 0x6400000}});
        wholeVolume_ = standin::AddVolume({{3, 0, 0x2000000}});
        disk1Before_ = standin::DiskBytes(1, 0, COMPARED);
        disk3Before_ = standin::DiskBytes(3, 0, COMPARED);

        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        Rows expected = {
            {"disk1-0", "----", "100.00M", "07", "NTFS"},
            {"disk3-0", "PBR", "32.00M", "F8", "Unknown Partitions(FAT16)"},
        };
        ASSERT_EQ(ListRows(), expected) << standin::CallsText();
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        for (unsigned n : {1u, 3u}) EXPECT_TRUE(DriveImageBytes(n).empty()) << "no Wine image for disk " << n;
        standin::Reset();
        RemoveBackups();
    }
    // Lets a test change a disk before it is listed.
    virtual void Configure(standin::DiskModel*, standin::DiskModel*) {}

    static void RemoveBackups() {
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) DeleteFileA(BackupBesideModule(n).c_str());
    }
    static void Rewrite(const std::string& label, const std::string& code) {
        int row = RowOf(label);
        ASSERT_GE(row, 0) << label;
        SelectRow(row);
        SetTypeEdit(code);
        Click(IDC_REWRITE);
    }
    static void Release(const std::string& label) {
        int row = RowOf(label);
        ASSERT_GE(row, 0) << label;
        SelectRow(row);
        Click(IDC_RELEASE);
    }

    unsigned partitionVolume_ = 0;
    unsigned wholeVolume_ = 0;
    std::vector<uint8_t> disk1Before_;
    std::vector<uint8_t> disk3Before_;
};

// The stand-in's disks tell their length, so each confirmation names the disk on its last line.
const wchar_t* const CONFIRM_HIDE =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?\n(ATA STANDIN DISK, 256.00M, SATA)";
const wchar_t* const CONFIRM_RELEASE = L"If it executes, the PhysicalDrive3 data is deleted.\nRealy release ?\n(ATA STANDIN DISK, 32.00M, SATA)";

}  // namespace

TEST_F(DialogOverStandin, HidingAMountedPartitionLocksItsVolumeAroundTheWrite) {
    Rewrite("disk1-0", "17");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    // Read again under the lock, so that nothing changed since the check; then written, flushed,
    // read back, and the layout refreshed before the volume is let go.
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "dismount vol1", "read disk1 @0 +512", "write disk1 @0 +512",
                                       "flush disk1", "read disk1 @0 +512", "refresh disk1", "unlock vol1"}))
        << standin::CallsText();
    EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{"write disk1 @0 +512"});
    EXPECT_FALSE(standin::IsVolumeLocked(partitionVolume_));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(disk1Before_, 0x1C2, 0x17));
    EXPECT_EQ(ListRows()[0][3], "17");
}

TEST_F(DialogOverStandin, ReleaseOfAWholeDiskVolumeLocksItAndZerosTheBootRecord) {
    Release("disk3-0");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_RELEASE, REWROTE}));
    EXPECT_TRUE(standin::CallsInclude({"lock vol2", "dismount vol2", "read disk3 @0 +512", "write disk3 @0 +512",
                                       "flush disk3", "read disk3 @0 +512", "refresh disk3", "unlock vol2"}))
        << standin::CallsText();
    std::vector<uint8_t> after = standin::DiskBytes(3, 0, COMPARED);
    EXPECT_EQ(after, Released(disk3Before_));
    EXPECT_EQ(after[510], 0x55);
    EXPECT_EQ(after[511], 0xAA);
}

TEST_F(DialogOverStandin, EachEditLocksTheVolumesItAffectsAndNoOthers) {
    // Another partition's volume on disk 1, and a second volume further in on disk 3.
    standin::AddVolume({{1, 0x8000000, 0x1000000}});
    unsigned furtherIn = standin::AddVolume({{3, 0x1000000, 0x100000}});
    auto lock = [](unsigned volume) { return "lock vol" + std::to_string(volume); };

    // A rewrite: the volume of that partition only (sector zero lies outside every volume here).
    Rewrite("disk1-0", "17");
    EXPECT_EQ(standin::CallsStartingWith("lock "), std::vector<std::string>{lock(partitionVolume_)})
        << standin::CallsText();

    // A release takes away every volume of its disk, and none of another disk.
    standin::ClearCalls();
    ResetBoxes();
    Release("disk3-0");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_RELEASE, REWROTE}));
    EXPECT_EQ(standin::CallsStartingWith("lock "), (std::vector<std::string>{lock(wholeVolume_), lock(furtherIn)}))
        << standin::CallsText();
    EXPECT_FALSE(standin::IsVolumeLocked(wholeVolume_));
    EXPECT_FALSE(standin::IsVolumeLocked(furtherIn));
}

TEST_F(DialogOverStandin, VolumeHeldOpenByAnotherProgramIsInUseAndNothingIsWritten) {
    HANDLE user = CreateFileW(standin::VolumeOpenName(wholeVolume_).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(user, INVALID_HANDLE_VALUE);
    Release("disk3-0");
    CloseHandle(user);

    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_RELEASE, DISK_IN_USE}));
    EXPECT_EQ(g_boxes[1].caption, L"ERROR");
    EXPECT_EQ(g_boxes[1].style, RETRY_BOX);  // another program may let go
    EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
    EXPECT_EQ(standin::DiskBytes(3, 0, COMPARED), disk3Before_);
    // The lock was retried, for no real time here.
    EXPECT_GT(standin::CallsStartingWith("lock vol2: error 5").size(), 1u) << standin::CallsText();
    EXPECT_FALSE(standin::Sleeps().empty());
}

TEST_F(DialogOverStandin, LockThatFailsPartWayGivesBackTheLocksAlreadyTaken) {
    // The release locks the whole-disk volume first; a second volume of disk 3 is held open.
    unsigned furtherIn = standin::AddVolume({{3, 0x1000000, 0x100000}});
    HANDLE user = CreateFileW(standin::VolumeOpenName(furtherIn).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(user, INVALID_HANDLE_VALUE);
    Release("disk3-0");
    CloseHandle(user);

    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_RELEASE, DISK_IN_USE}));
    EXPECT_TRUE(standin::CallsInclude({"lock vol" + std::to_string(wholeVolume_),
                                       "unlock vol" + std::to_string(wholeVolume_)}))
        << standin::CallsText();
    EXPECT_FALSE(standin::IsVolumeLocked(wholeVolume_));
    EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
    EXPECT_EQ(standin::DiskBytes(3, 0, COMPARED), disk3Before_);
}

TEST_F(DialogOverStandin, VolumeWithMoreExtentsThanTheProgramReadsIsLockedToBeSafe) {
    // A volume spanning 33 disks, none of them disk 1: its extents do not fit what the program
    // asks for, so it cannot be told to lie elsewhere and is locked with the partition's.
    std::vector<standin::VolumeExtent> spanned;
    for (unsigned i = 0; i < 33; ++i) spanned.push_back({20 + i, 0, 0x100000});
    unsigned wide = standin::AddVolume(spanned);
    Rewrite("disk1-0", "17");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(standin::CallsStartingWith("lock "),
              (std::vector<std::string>{"lock vol" + std::to_string(partitionVolume_), "lock vol" + std::to_string(wide)}))
        << standin::CallsText();
}

// Retry answered again and again while the holder never lets go: the harness takes it for a loop
// that does not end, fails the step naming the box, and backs out; nothing is written.
TEST_F(DialogOverStandin, RetryAnsweredForEverIsFailedAndBackedOutOf) {
    HANDLE user = CreateFileW(standin::VolumeOpenName(wholeVolume_).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(user, INVALID_HANDLE_VALUE);
    std::vector<int> answers(1, IDOK);
    answers.resize(4 * STEP_BOX_LIMIT, IDRETRY);
    AnswerBoxesWith(answers);
    EXPECT_NONFATAL_FAILURE(Release("disk3-0"), "boxes in one step, a loop that does not end; box \"ERROR\"");
    CloseHandle(user);

    ASSERT_EQ(g_boxes.size(), STEP_BOX_LIMIT + 1);
    EXPECT_EQ(g_boxes.back().text, DISK_IN_USE);
    EXPECT_EQ(g_boxes.back().answer, IDCANCEL);
    EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
    EXPECT_EQ(standin::DiskBytes(3, 0, COMPARED), disk3Before_);
}

TEST_F(DialogOverStandin, FailedFlushIsAFailedRewrite) {
    standin::SetFlushFails(1, true);
    Rewrite("disk1-0", "17");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWRITE_FAILED + std::wstring(L"\n(error 1117)")}));
    EXPECT_EQ(g_boxes[1].caption, L"Error");
    EXPECT_EQ(g_boxes[1].style, NOTICE_BOX);
    EXPECT_TRUE(standin::CallsInclude({"flush disk1: error 1117", "refresh disk1"})) << standin::CallsText();
}

class WriteProtectedDialog : public DialogOverStandin {
protected:
    void Configure(standin::DiskModel* partitioned, standin::DiskModel*) override {
        partitioned->writeProtected = true;
    }
};

TEST_F(WriteProtectedDialog, WriteProtectedDiskFailsAndStaysAsItWas) {
    Rewrite("disk1-0", "17");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              CONFIRM_HIDE, REWRITE_FAILED + std::wstring(L"\nThe disk is write-protected.")}));
    EXPECT_TRUE(standin::CallsInclude({"write disk1 @0 +512: error 19"})) << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), disk1Before_);
}

TEST_F(DialogOverStandin, AReaderHoldingTheDiskDoesNotStopTheEdit) {
    // A monitor or an antivirus program with the disk open for reading, sharing both.
    HANDLE reader = CreateFileA("\\\\.\\PHYSICALDRIVE1", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    Rewrite("disk1-0", "17");
    CloseHandle(reader);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(disk1Before_, 0x1C2, 0x17));
}

TEST_F(DialogOverStandin, AProgramHoldingTheDiskForReadingAndWritingDoesNotStopTheEdit) {
    // A disk monitor or a backup program with the disk open for reading and writing, sharing both:
    // an edit that did not share writing in turn would be refused by the sharing rule.
    HANDLE holder = CreateFileA("\\\\.\\PHYSICALDRIVE1", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Rewrite("disk1-0", "17");
    CloseHandle(holder);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(standin::CallsInclude({"open disk1 rw share=rw", "write disk1 @0 +512"})) << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(disk1Before_, 0x1C2, 0x17));
}

struct InUseCase {
    const char* name;
    const char* label;
    bool release;
    const wchar_t* confirmation;
};

// Nothing was written, so the list still shows the disks as they are: it is not made again, and
// the row the user chose stays chosen with the code typed, ready for a retry once the other
// program has let go.
TEST_F(DialogOverStandin, InUseLeavesTheListItsSelectionAndTheTypedCodeAsTheyWere) {
    const InUseCase cases[] = {
        {"rewrite of a partition whose volume is held", "disk1-0", false, CONFIRM_HIDE},
        {"release of a whole-disk volume that is held", "disk3-0", true, CONFIRM_RELEASE},
    };
    for (const InUseCase& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned held = c.release ? wholeVolume_ : partitionVolume_;
        HANDLE user = CreateFileW(standin::VolumeOpenName(held).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(user, INVALID_HANDLE_VALUE);
        Rows listed = ListRows();
        int row = RowOf(c.label);
        ResetBoxes();
        standin::ClearCalls();
        if (c.release) {
            Release(c.label);
        } else {
            Rewrite(c.label, "17");
        }
        CloseHandle(user);

        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{c.confirmation, DISK_IN_USE}));
        EXPECT_EQ(ListRows(), listed);
        EXPECT_EQ(SelectedRow(), row);
        EXPECT_EQ(WindowText(g_typeEdit), c.release ? L"F8" : L"17");
        // No scan after the cycle: the scan opens each disk for reading only.
        for (const char* scanOpen : {"open disk1 r ", "open disk3 r "}) {
            EXPECT_EQ(standin::CallsStartingWith(scanOpen), std::vector<std::string>{}) << standin::CallsText();
        }
    }
}

struct ChangedCase {
    const char* name;
    const char* label;
    bool release;
    unsigned disk;
    size_t offset;  // where the disk changed after the list was made
    std::vector<uint8_t> bytes;
    const wchar_t* confirmation;
};

TEST_F(DialogOverStandin, DiskChangedSinceListedIsRefusedAndTheListRebuilt) {
    Sector mbr(512);
    mbr.Entry(0, 0x00, 0x000101, 0x83, 0xFEFFFF, 2048, 2048).Signature();
    const ChangedCase cases[] = {
        {"rewrite: the type byte is no longer the old code", "disk1-0", false, 1, 0x1C2, {0x0C}, CONFIRM_HIDE},
        {"release: another media byte", "disk3-0", true, 3, 0x15, {0xF0}, CONFIRM_RELEASE},
        {"release: the disk now holds a partition table", "disk3-0", true, 3, 0, mbr.bytes, CONFIRM_RELEASE},
    };
    for (const ChangedCase& c : cases) {
        standin::AddDisk([&] {
            standin::DiskModel partitioned = standin::Disk(1, PartitionedStart());
            partitioned.size = 0x10000000;
            return partitioned;
        }());
        standin::DiskModel whole = standin::Disk(3, WholeDiskStart());
        whole.size = 0x2000000;
        standin::AddDisk(whole);
        RefreshPartitionList();
        ResetBoxes();
        standin::PutDiskBytes(c.disk, c.offset, c.bytes);
        std::vector<uint8_t> changed = standin::DiskBytes(c.disk, 0, COMPARED);
        standin::ClearCalls();

        if (c.release) {
            Release(c.label);
        } else {
            Rewrite(c.label, "17");
        }
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{c.confirmation, DISK_CHANGED})) << c.name;
        EXPECT_EQ(g_boxes[1].caption, L"ERROR") << c.name;
        EXPECT_EQ(g_boxes[1].style, ERROR_BOX) << c.name;
        EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(standin::DiskBytes(c.disk, 0, COMPARED), changed) << c.name;
        // The list was made again from the disk as it is now.
        EXPECT_FALSE(standin::CallsStartingWith("open disk" + std::to_string(c.disk) + " r share=rw").empty())
            << c.name << "\n" << standin::CallsText();
    }
}

// The start reads every disk once, however many rows it lists (disks of 128 GPT partitions and of
// 128 logical ones, hundreds of rows); the check once the window is up reads each once more, so
// that a disk that came or went before the program listened for disk notices is found.
TEST(StartOverStandin, ReadsEveryDiskOnceHoweverManyRowsItLists) {
    ASSERT_TRUE(standin::Install());
    standin::Reset();
    RemoveAllDriveImages();
    GptImage gpt(512, 2048);
    for (unsigned i = 0; i < 128; ++i) gpt.Use(i, BASIC_DATA, 64 + 8 * i, 71 + 8 * i, 0, u"Part");
    std::vector<uint8_t> logical = LogicalPartitionsDisk(128);
    const unsigned disks[] = {2, 7, 9};
    for (unsigned n : disks) {
        standin::DiskModel disk = standin::Disk(n, n == 9 ? logical : gpt.bytes);
        disk.size = disk.start.size();
        standin::AddDisk(disk);
    }
    CloseMainDialog();
    InstallBoxHook();
    ResetBoxes();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    standin::ClearCalls();
    // The dialog as the program makes it, before its queue runs the check.
    ASSERT_NE(CreateMainDialog(GetModuleHandleA(nullptr)), nullptr);
    Rows started = ListRows();
    EXPECT_EQ(started.size(), 129u + 129u + 130u);
    for (unsigned n : disks) {
        EXPECT_EQ(standin::CallsStartingWith("open disk" + std::to_string(n) + " ").size(), 1u)
            << "disk " << n << "\n" << standin::CallsText();
    }
    PumpMessages();
    for (unsigned n : disks) {
        EXPECT_EQ(standin::CallsStartingWith("open disk" + std::to_string(n) + " ").size(), 2u) << "disk " << n;
    }
    EXPECT_EQ(ListRows(), started);
    EXPECT_TRUE(g_boxes.empty());
    CloseMainDialog();
    EXPECT_EQ(standin::OpenHandleCount(), 0u);
    standin::Reset();
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) DeleteFileA(BackupBesideModule(n).c_str());
}
