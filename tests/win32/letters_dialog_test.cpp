// The real dialog over the stand-in: a hide takes the drive letter and folders of its partition's
// volume, Unhide and Ctrl+Z of a hide give the letter back once the volume arrives, and the boxes
// say where either could not be done, or Windows did not read the table again, in both languages.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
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

constexpr unsigned MBR_DRIVE = 1;
constexpr unsigned GPT_DRIVE = 2;
// 16384 sectors of 512 bytes are 8 MiB, the 8.00M in GPT_DISK_LINE. The count also places the
// backup table that SetUp writes, so the three go together.
constexpr uint64_t GPT_SECTORS = 16384;
const std::wstring E = L"E:\\";
const std::wstring FOLDER = L"C:\\mnt\\data\\";

// The boxes are compared as whole strings, so this line has to follow SetUp: the 0x10000000 bytes
// it gives the MBR disk read as 256.00M.
const wchar_t* const DISK_LINE = L"\n(ATA STANDIN DISK, 256.00M, SATA)";
const wchar_t* const GPT_DISK_LINE = L"\n(ATA STANDIN DISK, 8.00M, SATA)";
// Matched character by character, spelling included. The type shows in hex and decimal: 0x17 is 1
// * 16 + 7, so 23.
const std::wstring CONFIRM_HIDE =
    std::wstring(L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?") + DISK_LINE;
const std::wstring CONFIRM_UNHIDE =
    std::wstring(L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x17(23) to 0x07(7) ?") + DISK_LINE;
// Ends the confirmation, so it is read before anything is written.
const std::wstring REMOVED_NOW = L"\nIts drive letter E: is removed now.";
const std::wstring REWROTE = L"Rewrote";
// This text and the next two follow "Rewrote", because the type has been written by then even if
// the letter or the refresh failed. Where both failed, the letter's line comes before NOT_TAKEN.
const std::wstring NOT_REMOVED = L"\nIts drive letter E: could not be removed; remove it in Disk Management.";
const std::wstring NOT_GIVEN_BACK = L"\nIts drive letter E: could not be given back; assign one in Disk Management.";
const std::wstring NOT_TAKEN =
    L"\nWindows has not taken the change yet; it does when the disk is plugged in again or Windows restarts.";
const std::wstring JA_CONFIRM_HIDE =
    std::wstring(L"物理ドライブ1のパーティション0を0x07(7)から0x17(23)に書き換えていいですか？") + DISK_LINE;
const std::wstring JA_REMOVED_NOW = L"\nドライブ文字E:は削除されます。";
const std::wstring JA_REWROTE = L"書き換えました";
const std::wstring JA_NOT_REMOVED = L"\nドライブ文字E:を削除できませんでした。「ディスクの管理」で削除してください。";
const std::wstring JA_NOT_GIVEN_BACK = L"\nドライブ文字E:を元に戻せませんでした。「ディスクの管理」で割り当ててください。";
const std::wstring JA_NOT_TAKEN =
    L"\nWindowsにはまだ変更が反映されていません。ディスクを接続し直すか、Windowsを再起動すると反映されます。";

// The end sector is inclusive: 2048 to 4095 is 2048 sectors, or 1 MiB, the same extent SetUp gives
// the volume on this disk. If one moves, the other has to move with it.
GptImage GptDisk() {
    GptImage image(512, GPT_SECTORS);
    image.Use(0, BASIC_DATA, 2048, 4095, 0, u"Data");
    return image;
}

// Disk 1 holds an NTFS entry over a volume mounted at E: and on a folder; disk 2 a GPT whose
// basic-data partition's volume is mounted at G:.
class Letters : public ::testing::Test {
public:
    // Everything the dialog reads has to be in place before it opens, so the disks and volumes
    // come first. Leftover drive images and change files are removed at the start, since
    // RecordText would otherwise find an earlier test's record.
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        // The image is small while the disk claims 256 MiB; the size is set apart from the bytes
        // so that the volume's extent, 1 MiB to 101 MiB, fits on it.
        standin::DiskModel mbr = standin::Disk(MBR_DRIVE, ImageOf(InactiveNtfsTable(), 8192));
        mbr.size = 0x10000000;
        standin::AddDisk(mbr);
        standin::DiskModel gpt = standin::Disk(GPT_DRIVE, {});
        gpt.size = GPT_SECTORS * 512;
        standin::AddDisk(gpt);
        GptImage image = GptDisk();
        // The sectors of the GPT that hold something: the protective MBR (0), the header (1), the
        // first sector of the entries (2), the first sector of the backup entries (16384 - 33 =
        // 16351) and the backup header (16383). With one entry in use, the rest of both entry
        // arrays is zero and need not be put.
        for (uint64_t s : {uint64_t(0), uint64_t(1), uint64_t(2), GPT_SECTORS - 33, GPT_SECTORS - 1}) {
            const uint8_t* at = image.bytes.data() + s * 512;
            standin::PutDiskBytes(GPT_DRIVE, s * 512, std::vector<uint8_t>(at, at + 512));
        }
        volume_ = standin::AddVolume({{MBR_DRIVE, 0x100000, 0x6400000}});
        standin::MountVolume(volume_, E);
        standin::AddMountPoint(volume_, FOLDER);
        gptVolume_ = standin::AddVolume({{GPT_DRIVE, 2048ull * 512, 2048ull * 512}});
        standin::MountVolume(gptVolume_, L"G:\\");
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        // The list is refreshed after the language is set, and the boxes and the call log are
        // cleared last, so a test sees just what its own steps cause.
        ApplyLanguage(true);
        RefreshPartitionList();
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        WhileEachBoxIsUp(nullptr);
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        RemoveChangeFiles();
        InitBackupNamePattern();
    }
    // One whole edit as a user makes it: select the row, type the code, press ReWrite. It returns
    // with the boxes already answered, so the caller can check BoxTexts at once.
    static void Rewrite(const std::string& code) {
        SelectRow(RowOf("disk1-0"));
        SetTypeEdit(code);
        Click(IDC_REWRITE);
    }
    // Hidden with its letter taken; the volume then drops out, as Windows drops a partition of a
    // type it does not mount, and arrives after the next refresh, the searches later.
    void HideThenDrop(unsigned searches) {
        Rewrite("17");
        // A failed ASSERT leaves just this helper and not the test that called it; a caller that
        // must stop checks HasFatalFailure.
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE + REMOVED_NOW, REWROTE})) << standin::CallsText();
        // Set after the hide so that it governs the refresh of the edit to come. The boxes and
        // calls of the hide are then cleared, leaving the next edit to be checked alone.
        standin::SetArrival(volume_, searches, E);
        ResetBoxes();
        standin::ClearCalls();
    }
    static DWORD SleptMs() {
        const std::vector<DWORD>& sleeps = standin::Sleeps();
        return std::accumulate(sleeps.begin(), sleeps.end(), DWORD(0));
    }

    unsigned volume_ = 0;
    unsigned gptVolume_ = 0;
};

// Gives the text of the change record, or an empty string if there is none. When several names
// match, the last one listed wins.
std::string RecordText() {
    std::string record;
    for (const std::string& name : ListFolder(ChangeFolder())) {
        // "-changes.txt" is 12 characters, so the name needs at least one more in front; the size
        // test also keeps the subtraction from wrapping below zero.
        if (name.size() > 12 && name.compare(name.size() - 12, 12, "-changes.txt") == 0) record = name;
    }
    // With no record found the path is the folder itself, which CreateFileA refuses to open
    // without backup semantics, so that case also ends in the empty string below.
    HANDLE file = CreateFileA((ChangeFolder() + record).c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    char bytes[8192] = {};
    DWORD got = 0;
    // One byte of the buffer is held back, so at most 8191 bytes of the record are seen. The
    // string is built from the count read, not from a terminator.
    ReadFile(file, bytes, sizeof bytes - 1, &got, nullptr);
    CloseHandle(file);
    return std::string(bytes, got);
}

}  // namespace

TEST_F(Letters, AHideTakesTheLetterAndFoldersUnderTheLockAndUnhideGivesTheLetterBack) {
    HideThenDrop(3);
    // The folder, then the letter, after the write read back and before the refresh, the volume
    // still locked; the record names the volume and the letter.
    EXPECT_TRUE(standin::MountPointsOf(volume_).empty());
    // Beyond the mount points being gone, the volume must be marked as having no letter, or the
    // mount manager could hand it a new one when it next arrives.
    EXPECT_TRUE(standin::HasNoLetterEntry(volume_));
    EXPECT_NE(RecordText().find(" volume=" + std::string("\\\\?\\Volume{5e1f0001-0000-4000-8000-000000000001}\\") +
                                " letter=E: rewrite entry=0 from=07 to=17 "),
              std::string::npos)
        << RecordText();

    Rewrite("07");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNHIDE, REWROTE})) << standin::CallsText();
    // The folder is not restored, just the letter, so the list is E: alone though the hide took
    // two mount points.
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{E})) << standin::CallsText();
    // The letter is set after the refresh, since the volume exists again only once Windows has
    // reread the table, and while the disk is still open.
    EXPECT_TRUE(standin::CallsInclude({"write disk1 @0 +512", "refresh disk1", "logical drives", "set mount point E:\\ vol1",
                                       "close disk1"}))
        << standin::CallsText();
    // The wait took three looks a tenth of a second apart, none of them real.
    EXPECT_EQ(SleptMs(), 300u);
}

TEST_F(Letters, TheOrderOfAHideUnderTheLock) {
    Rewrite("17");
    // The sector is flushed and read back before the first mount point goes, so the letter is
    // given up for a change that is really on the disk. The unlock comes last, after the refresh.
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk1 @0 +512", "flush disk1", "read disk1 @0 +512",
                                       "delete mount point C:\\mnt\\data\\", "delete mount point E:\\", "refresh disk1",
                                       "unlock vol1"}))
        << standin::CallsText();
}

TEST_F(Letters, WhatTheBoxesSayWhereALetterOrTheRefreshFails) {
    struct Case {
        const char* name;
        std::function<void(Letters*)> before;  // after the hide, before the edit under test
        bool unhide;                           // the edit under test is the Unhide (else the hide)
        std::wstring confirmation;
        std::wstring after;
        std::vector<std::wstring> mountPoints;
    };
    const Case cases[] = {
        {"the letter's deletion refused",
         [](Letters* t) {
             standin::MountVolume(t->volume_, E);
             standin::FailNext("DeleteVolumeMountPointW", ERROR_ACCESS_DENIED);
         },
         false, CONFIRM_HIDE + REMOVED_NOW, REWROTE + NOT_REMOVED, {E}},
        // The confirmation cannot name a letter it cannot learn; the hide still takes it.
        {"the volume's paths not given at the confirmation",
         [](Letters*) { standin::FailNext("GetVolumePathNamesForVolumeNameW", ERROR_NOT_READY); }, false, CONFIRM_HIDE,
         REWROTE, {}},
        // Asked at the confirmation and before the locks, not once the volume is locked: the letter
        // found before the locks is the one the box names.
        {"the volume's paths not given under the lock",
         [](Letters*) { standin::FailNext("GetVolumePathNamesForVolumeNameW", ERROR_NOT_READY, 2); }, false,
         CONFIRM_HIDE + REMOVED_NOW, REWROTE + NOT_REMOVED, {E, FOLDER}},
        {"the refresh refused", [](Letters*) { standin::FailNext("refresh", ERROR_INVALID_FUNCTION); }, false,
         CONFIRM_HIDE + REMOVED_NOW, REWROTE + NOT_TAKEN, {}},
        {"the letter's setting refused",
         [](Letters* t) {
             t->HideThenDrop(0);
             standin::FailNext("SetVolumeMountPointW", ERROR_ACCESS_DENIED);
         },
         true, CONFIRM_UNHIDE, REWROTE + NOT_GIVEN_BACK, {}},
        {"the letters in use not given",
         [](Letters* t) {
             t->HideThenDrop(0);
             standin::FailNext("GetLogicalDrives", ERROR_ACCESS_DENIED);
         },
         true, CONFIRM_UNHIDE, REWROTE + NOT_GIVEN_BACK, {}},
        {"the volume never arrives", [](Letters* t) { t->HideThenDrop(standin::ARRIVES_NEVER); }, true, CONFIRM_UNHIDE,
         REWROTE + NOT_GIVEN_BACK, {}},
        {"the volume arrives after the wait", [](Letters* t) { t->HideThenDrop(50); }, true, CONFIRM_UNHIDE,
         REWROTE + NOT_GIVEN_BACK, {}},
        // As the system's own tools choose: C: is the system's here, so D: is the first free one.
        {"another volume took the letter meanwhile",
         [](Letters* t) {
             t->HideThenDrop(0);
             standin::MountVolume(standin::AddVolume({}), E);
         },
         true, CONFIRM_UNHIDE, REWROTE, {L"D:\\"}},
        {"the refresh of the Unhide refused: the volume never comes",
         [](Letters* t) {
             t->HideThenDrop(0);
             standin::FailNext("refresh", ERROR_INVALID_FUNCTION);
         },
         true, CONFIRM_UNHIDE, REWROTE + NOT_GIVEN_BACK + NOT_TAKEN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.unhide) {
            c.before(this);
            if (HasFatalFailure()) return;
            Rewrite("07");
        } else {
            c.before(this);
            Rewrite("17");
        }
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{c.confirmation, c.after})) << standin::CallsText();
        EXPECT_EQ(standin::MountPointsOf(volume_), c.mountPoints) << standin::CallsText();
        EXPECT_LE(SleptMs(), 5000u);
    }
}

TEST_F(Letters, AVolumeThatComesWithALetterOfItsOwnKeepsIt) {
    HideThenDrop(1);
    // The mount manager gives it a letter after all (its "no letter" entry ended elsewhere).
    standin::SetArrival(volume_, 1, L"K:\\");
    // With the mark gone the volume may arrive with a letter, here K:. The dialog must then leave
    // it alone and not add E:, which the last check proves by finding no set call.
    standin::SetNoLetterEntry(volume_, false);
    Rewrite("07");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNHIDE, REWROTE}));
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{L"K:\\"}));
    EXPECT_TRUE(standin::CallsStartingWith("set mount point").empty()) << standin::CallsText();
}

TEST_F(Letters, CtrlZOfAHideGivesTheLetterBack) {
    HideThenDrop(2);
    Command(IDM_UNDO);
    // Index 1 is read next, so a missing box has to end the test here. The undo's own
    // confirmation, box 0, is not compared.
    ASSERT_EQ(g_boxes.size(), 2u) << standin::CallsText();
    EXPECT_EQ(g_boxes[1].text, REWROTE);
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{E})) << standin::CallsText();
}

TEST_F(Letters, TheBoxesInJapanese) {
    ApplyLanguage(false);
    RefreshPartitionList();
    // As in the table of cases, E: is made the sole mount point so that the refused deletion meets
    // the letter. The refresh fails in the same edit, to show both lines in one box and in order.
    standin::MountVolume(volume_, E);
    standin::FailNext("DeleteVolumeMountPointW", ERROR_ACCESS_DENIED);
    standin::FailNext("refresh", ERROR_INVALID_FUNCTION);
    Rewrite("17");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{JA_CONFIRM_HIDE + JA_REMOVED_NOW,
                                                     JA_REWROTE + JA_NOT_REMOVED + JA_NOT_TAKEN}))
        << standin::CallsText();

    standin::MountVolume(volume_, L"");
    // The volume stays away through the whole wait, so the second edit, back to 07, ends with the
    // Japanese line for a letter not given back.
    standin::SetArrival(volume_, standin::ARRIVES_NEVER, E);
    ResetBoxes();
    Rewrite("07");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, JA_REWROTE + JA_NOT_GIVEN_BACK);
}

TEST_F(Letters, AGptHideNamesItsLetterAndItsShowGivesItBack) {
    const std::wstring confirm = std::wstring(L"Hide PhysicalDrive2 partition 1 (Data)?") + GPT_DISK_LINE +
                                 L"\nIts drive letter G: is removed now.";
    // GPT rows count from 1 where MBR rows count from 0: disk2-g1 is the entry GptDisk puts at
    // index 0.
    SelectRow(RowOf("disk2-g1"));
    Command(IDM_HIDE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{confirm, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(standin::MountPointsOf(gptVolume_).empty());
    EXPECT_NE(RecordText().find(" letter=G: gpt change="), std::string::npos) << RecordText();

    standin::SetArrival(gptVolume_, 4, L"G:\\");
    ResetBoxes();
    SelectRow(RowOf("disk2-g1"));
    Command(IDM_UNHIDE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"Show PhysicalDrive2 partition 1 (Data) again?") + GPT_DISK_LINE, REWROTE}))
        << standin::CallsText();
    EXPECT_EQ(standin::MountPointsOf(gptVolume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();

    ApplyLanguage(false);
    RefreshPartitionList();
    ResetBoxes();
    SelectRow(RowOf("disk2-g1"));
    // The edit is cancelled after its confirmation, which is the text wanted here; a single box
    // also shows that nothing went on to be written. The letter is back from the Show above, so
    // the question names it again.
    AnswerBoxesWith({IDCANCEL});
    Command(IDM_HIDE);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, std::wstring(L"物理ドライブ2のパーティション1（Data）を隠していいですか？") + GPT_DISK_LINE +
                                   L"\nドライブ文字G:は削除されます。");
}

// A change of type from basic data takes the letter as a hide does; the change back to basic data
// gives it back, and so does Ctrl+Z of the first change.
TEST_F(Letters, AGptTypeChangeFromBasicDataTakesTheLetterAndOneToItGivesItBack) {
    const std::wstring confirm =
        std::wstring(L"Change the type of PhysicalDrive2 partition 1 (Data) from 0700 Microsoft basic data to 8300 "
                     L"Linux filesystem?") + GPT_DISK_LINE + L"\nIts drive letter G: is removed now.";
    SelectRow(RowOf("disk2-g1"));
    // A GPT row takes a four-digit code where an MBR row takes two.
    SetTypeEdit("8300");
    Click(IDC_REWRITE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{confirm, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(standin::MountPointsOf(gptVolume_).empty());
    EXPECT_NE(RecordText().find(" letter=G: gpt change="), std::string::npos) << RecordText();
    // The box shows the short codes, while the record keeps the full type GUIDs: 0700 is
    // EBD0A0A2-... and 8300 is 0FC63DAF-...
    EXPECT_NE(RecordText().find(" type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7->0FC63DAF-8483-4772-8E79-3D69D8477DE4 "),
              std::string::npos) << RecordText();

    standin::SetArrival(gptVolume_, 4, L"G:\\");
    ResetBoxes();
    SelectRow(RowOf("disk2-g1"));
    SetTypeEdit("0700");
    Click(IDC_REWRITE);
    // No letter line here: the partition has none to lose at this point.
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"Change the type of PhysicalDrive2 partition 1 (Data) from 8300 Linux "
                                           L"filesystem to 0700 Microsoft basic data?") + GPT_DISK_LINE,
                              REWROTE}))
        << standin::CallsText();
    EXPECT_EQ(standin::MountPointsOf(gptVolume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();

    // Ctrl+Z of the change back takes the letter again; Ctrl+Z of the first gives it back.
    ResetBoxes();
    // Two changes are on record, 0700 to 8300 and then 8300 to 0700. Undoing the later one makes
    // the type 8300 again, so it acts as a hide and removes G:.
    Command(IDM_UNDO);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, REWROTE);
    EXPECT_TRUE(standin::MountPointsOf(gptVolume_).empty());
    // The arrival is planned anew because the undo just before took the volume's letter again. The
    // next undo goes back to basic data and waits two searches for it.
    standin::SetArrival(gptVolume_, 2, L"G:\\");
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"Undo changing the type of PhysicalDrive2 partition 1 (Data) from 0700 "
                                           L"Microsoft basic data to 8300 Linux filesystem?") + GPT_DISK_LINE,
                              REWROTE}))
        << standin::CallsText();
    EXPECT_EQ(standin::MountPointsOf(gptVolume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();
}
