// The four commands on the real dialog with disk images, every box answered by the hook.
// Compiled with -fexec-charset=CP932 like the program's texts.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/win32/demo_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr UINT ERROR_BOX = 0x40010;
constexpr UINT WARNING_BOX = 0x40031;
constexpr UINT CONFIRMATION_BOX = 0x40041;
constexpr UINT NOTICE_BOX = 0x40040;

int RowOf(const std::string& label) {
    Rows rows = ListRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][0] == label) return int(i);
    }
    return -1;
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDriveImages();
        RemoveBackups();
        PutDriveImage(0, ActiveNtfsDisk());
        PutDriveImage(1, InactiveNtfsDisk());
        PutDriveImage(3, WholeFat16Disk());
        PutDriveImage(12, Fat32LbaDisk());
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        ASSERT_EQ(ListRows(), DemoRows());
        ResetBoxes();
    }
    void TearDown() override {
        CloseMainDialog();
        RemoveAllDriveImages();
        RemoveBackups();
    }
    static void RemoveBackups() {
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) DeleteFileA(BackupBesideModule(n).c_str());
    }
    // Selects the row, types the code and presses the rewrite button, answering the boxes in turn.
    void Rewrite(const std::string& label, const std::string& code, const std::vector<int>& answers = {}) {
        int row = RowOf(label);
        ASSERT_GE(row, 0) << label;
        SelectRow(row);
        SetTypeEdit(code);
        AnswerBoxesWith(answers);
        Click(IDC_REWRITE);
    }
};

void ExpectBox(const BoxSeen& box, const char* caption, UINT style, const std::string& text) {
    EXPECT_EQ(box.owner, g_dialog);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.shownCaption, caption);
    EXPECT_EQ(box.style, style);
    EXPECT_EQ(box.text, text);
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
    bytes[offset] = value;
    return bytes;
}

}  // namespace

TEST_F(Commands, HideAPartitionTheTypicalWay) {
    std::vector<uint8_t> before = DriveImageBytes(1);
    Rewrite("disk1-0", "17");
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[0], "Caution", CONFIRMATION_BOX,
              "Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?");
    ExpectBox(g_boxes[1], "CAUTION", NOTICE_BOX, "Rewrote");
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0x17));
    Rows expected = DemoRows();
    expected[2] = {"disk1-0", "----", "100.00M", "17", "Hidden FAT IFS"};
    EXPECT_EQ(ListRows(), expected);
}

TEST_F(Commands, HideAPartitionInJapanese) {
    ApplyLanguage(false);
    RefreshPartitionList();
    std::vector<uint8_t> before = DriveImageBytes(1);
    Rewrite("disk1-0", "17");
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[0], "Caution", CONFIRMATION_BOX,
              "物理ドライブ1のパーティション0を0x07(7)から0x17(23)に書き換えていいですか？");
    ExpectBox(g_boxes[1], "CAUTION", NOTICE_BOX, "書き換えました");
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0x17));
}

TEST_F(Commands, CompatibilityWarningCancelAndOk) {
    std::vector<uint8_t> before = DriveImageBytes(1);
    Rewrite("disk1-0", "0b", {IDCANCEL});
    ASSERT_EQ(g_boxes.size(), 1u);
    ExpectBox(g_boxes[0], "WARNING", WARNING_BOX, "It's not compatible value.\nRealy rewrite ?");
    EXPECT_EQ(DriveImageBytes(1), before);

    ResetBoxes();
    Rewrite("disk1-0", "0b", {IDOK, IDOK});
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[1].text, "Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x0B(11) ?");
    EXPECT_EQ(g_boxes[2].text, "Rewrote");
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0x0B));
}

TEST_F(Commands, ActivePartitionWarningCancelAndOk) {
    std::vector<uint8_t> before = DriveImageBytes(0);
    Rewrite("disk0-0", "17", {IDCANCEL});
    ASSERT_EQ(g_boxes.size(), 1u);
    ExpectBox(g_boxes[0], "WARNING", WARNING_BOX,
              "It's active patition, and very dangerous to rewrite.\nRealy rewrite ?");
    EXPECT_EQ(DriveImageBytes(0), before);

    ResetBoxes();
    Rewrite("disk0-0", "17", {IDOK, IDOK});
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[1].style, CONFIRMATION_BOX);
    EXPECT_EQ(DriveImageBytes(0), WithByte(before, 0x1BE + 4, 0x17));
}

TEST_F(Commands, CancelAtAnyBoxLeavesDiskAndListAsTheyWere) {
    // 07 to 0B on the active row raises all three boxes: compatibility, active, confirmation.
    for (size_t cancelAt = 0; cancelAt < 3; ++cancelAt) {
        std::vector<int> answers(cancelAt, IDOK);
        answers.push_back(IDCANCEL);
        std::vector<uint8_t> before = DriveImageBytes(0);
        ResetBoxes();
        Rewrite("disk0-0", "0B", answers);
        EXPECT_EQ(g_boxes.size(), cancelAt + 1) << cancelAt;
        EXPECT_EQ(DriveImageBytes(0), before) << cancelAt;
        EXPECT_EQ(ListRows(), DemoRows()) << cancelAt;
        EXPECT_EQ(SelectedRow(), 0) << "no refresh after a cancel";
    }
}

TEST_F(Commands, CodesTheEditBoxGives) {
    struct Case {
        const char* typed;
        const char* confirmation;  // empty: no confirmation is reached
        const char* firstBox;
    };
    const Case cases[] = {
        // An empty box and "0x17" both give 00, which is not compatible with 07.
        {"", "from 0x07(7) to 0x00(0) ?", "It's not compatible value.\nRealy rewrite ?"},
        {"0x17", "from 0x07(7) to 0x00(0) ?", "It's not compatible value.\nRealy rewrite ?"},
        {"07", "", "Same Value, not changed"},
        {"7", "", "Same Value, not changed"},
        // Only one byte can be stored: 107 would be confirmed as 0x107 and written as 07.
        {"107", "", "Too large value, not changed.\nPlease input 00 to FF."},
        {"fffffff7", "", "Too large value, not changed.\nPlease input 00 to FF."},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before = DriveImageBytes(1);
        ResetBoxes();
        Rewrite("disk1-0", c.typed, {IDOK, IDCANCEL});
        ASSERT_FALSE(g_boxes.empty()) << c.typed;
        EXPECT_EQ(g_boxes[0].text, c.firstBox) << c.typed;
        if (*c.confirmation != '\0') {
            ASSERT_EQ(g_boxes.size(), 2u) << c.typed;
            EXPECT_NE(g_boxes[1].text.find(c.confirmation), std::string::npos) << g_boxes[1].text;
        } else {
            EXPECT_EQ(g_boxes.size(), 1u) << c.typed;
            EXPECT_EQ(g_boxes[0].style, ERROR_BOX) << c.typed;
        }
        EXPECT_EQ(DriveImageBytes(1), before) << c.typed;
    }
}

TEST_F(Commands, ReleaseClearsAWholeDiskBootRecord) {
    std::vector<uint8_t> before = DriveImageBytes(3);
    SelectRow(RowOf("disk3-0"));
    ASSERT_TRUE(IsControlEnabled(IDC_RELEASE));
    Click(IDC_RELEASE);
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[0], "WARNING", WARNING_BOX, "If it executes, the PhysicalDrive3 data is deleted.\nRealy release ?");
    ExpectBox(g_boxes[1], "CAUTION", NOTICE_BOX, "Rewrote");
    std::vector<uint8_t> expected = before;
    std::fill(expected.begin(), expected.begin() + 510, 0);
    EXPECT_EQ(DriveImageBytes(3), expected);
    EXPECT_EQ(RowOf("disk3-0"), -1);

    // Cancel releases nothing.
    PutDriveImage(3, before);
    RefreshPartitionList();
    ResetBoxes();
    SelectRow(RowOf("disk3-0"));
    AnswerBoxesWith({IDCANCEL});
    Click(IDC_RELEASE);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(DriveImageBytes(3), before);
}

TEST_F(Commands, ReleaseOfADiskRepartitionedMeanwhileWritesNothing) {
    SelectRow(RowOf("disk3-0"));
    std::vector<uint8_t> table = InactiveNtfsDisk();
    PutDriveImage(3, table);
    Click(IDC_RELEASE);
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[1], "ERROR", ERROR_BOX,
              "The disk has changed since it was listed, not changed.\nPlease check the list and retry.");
    EXPECT_EQ(DriveImageBytes(3), table);
    EXPECT_EQ(ListRows()[3][0], "disk3-0");
    EXPECT_EQ(ListRows()[3][1], "----");  // refreshed
}

TEST_F(Commands, NoSelectionDoesNothing) {
    SelectRow(-1);
    SetTypeEdit("17");
    Click(IDC_REWRITE);
    Click(IDC_RELEASE);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(DriveImageBytes(1), InactiveNtfsDisk());
}

TEST_F(Commands, VanishedDriveFailsWithoutRefresh) {
    RemoveDriveImage(1);
    Rewrite("disk1-0", "17");
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[1], "ERROR", ERROR_BOX, "Fail to access");
    EXPECT_EQ(ListRows(), DemoRows());
    EXPECT_EQ(SelectedRow(), 2);
}

TEST_F(Commands, AnotherDiskUnderTheListedNumberIsNotWritten) {
    // The listed disk went and another took its number; this one reads as zeros and refuses writes.
    LinkDriveTo(1, "/dev/full");
    Rewrite("disk1-0", "17");
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[1], "ERROR", ERROR_BOX,
              "The disk has changed since it was listed, not changed.\nPlease check the list and retry.");
    EXPECT_EQ(RowOf("disk1-0"), -1);  // the refresh read the drive anew
}

TEST_F(Commands, TwoDigitDriveIsReachedAsLabelled) {
    std::vector<uint8_t> before = DriveImageBytes(12);
    Rewrite("disk12-0", "1c");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, "Can you rewrite PhysicalDrive12-Patition0 will be change from 0x0C(12) to 0x1C(28) ?");
    EXPECT_EQ(DriveImageBytes(12), WithByte(before, 0x1BE + 4, 0x1C));
    EXPECT_EQ(ListRows()[4][4], "Hidden FAT32 LBA(8G-)");
}

TEST_F(Commands, LanguageCheckBoxSwitchesAndRefreshes) {
    HWND box = GetDlgItem(g_dialog, IDC_ENGLISH);
    const char* expected[] = {"ReWrite", "書き換え", "ReWrite", "書き換え"};
    for (int i = 0; i < 4; ++i) {
        SelectRow(0);
        SendMessageA(box, BM_SETCHECK, i % 2 == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(IDC_ENGLISH);
        EXPECT_EQ(ControlText(IDC_REWRITE), expected[i]) << i;
        EXPECT_EQ(UiLanguage, i % 2 == 0 ? 0u : LANGUAGE_JAPANESE) << i;
        EXPECT_EQ(SelectedRow(), -1) << "rebuilt " << i;
        EXPECT_EQ(ListRows(), DemoRows()) << i;
    }
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Commands, EditsNeverWriteTheBackups) {
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(1), &backup));
    std::vector<uint8_t> firstSight = backup;
    Rewrite("disk1-0", "17");
    SelectRow(RowOf("disk3-0"));
    Click(IDC_RELEASE);
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(1), &backup));
    EXPECT_EQ(backup, firstSight);
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(3), &backup));
    std::vector<uint8_t> fat16 = WholeFat16Disk();
    EXPECT_EQ(backup, std::vector<uint8_t>(fat16.begin(), fat16.begin() + 4096));
}
