// The four commands on the real dialog with disk images, every box answered by the hook. The boxes'
// texts are compared wide, as the program passes them and as the box window shows them.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr UINT ERROR_BOX = 0x40010;
constexpr UINT WARNING_BOX = 0x40031;
constexpr UINT CONFIRMATION_BOX = 0x40041;
constexpr UINT NOTICE_BOX = 0x40040;

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDriveImages();
        RemoveBackups();
        PutDemoDisks();
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        UseLanguage(true);
        ASSERT_EQ(ListRows(), DemoRows());
        ResetBoxes();
    }
    void TearDown() override {
        CloseMainDialog();
        RemoveAllDriveImages();
        RemoveBackups();
    }
    // As the check box does it: the captions, the columns, and a new listing.
    static void UseLanguage(bool english) {
        ApplyLanguage(english);
        RefreshPartitionList();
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

void ExpectBox(const BoxSeen& box, const wchar_t* caption, UINT style, const std::wstring& text) {
    EXPECT_EQ(box.owner, g_dialog);
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.shownCaption, caption);
    EXPECT_EQ(box.style, style);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.shownText, text);
}

// Wine refuses the layout refresh of a drive that is an image file, as Windows does where it cannot
// read the table again: the box after a change says so.
const wchar_t* const REFRESH_REFUSED_REWROTE =
    L"Rewrote\nWindows has not taken the change yet; it does when the disk is plugged in again or Windows restarts.";

}  // namespace

TEST_F(Commands, HideAPartitionTheTypicalWay) {
    std::vector<uint8_t> before = DriveImageBytes(1);
    Rewrite("disk1-0", "17");
    ASSERT_EQ(g_boxes.size(), 2u);
    ExpectBox(g_boxes[0], L"Caution", CONFIRMATION_BOX,
              L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?");
    ExpectBox(g_boxes[1], L"CAUTION", NOTICE_BOX, REFRESH_REFUSED_REWROTE);
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0x17));
    Rows expected = DemoRows();
    expected[2] = {"disk1-0", "----", "100.00M", "17", "Hidden FAT IFS"};
    EXPECT_EQ(ListRows(), expected);
}

namespace {

const bool EN = true;
const bool JA = false;

// The box texts each cycle below meets, in both languages.
const wchar_t* const EN_NOT_COMPATIBLE = L"It's not compatible value.\nRealy rewrite ?";
const wchar_t* const JA_NOT_COMPATIBLE = L"値に互換性がありません。\n本当に書き換えますか？";
const wchar_t* const EN_ACTIVE = L"It's active patition, and very dangerous to rewrite.\nRealy rewrite ?";
const wchar_t* const JA_ACTIVE = L"これはActive Patitionなので書き換えるのは非常に危険です\n本当に書き換えますか？";
const wchar_t* const EN_SAME = L"Same Value, not changed";
const wchar_t* const JA_SAME = L"値が同じなので書き換えません";
const wchar_t* const EN_TOO_LARGE = L"Too large value, not changed.\nPlease input 00 to FF.";
const wchar_t* const JA_TOO_LARGE = L"値が大きすぎるので書き換えません\n00からFFまでで入力してください。";
const wchar_t* const EN_REWROTE = REFRESH_REFUSED_REWROTE;
const wchar_t* const JA_REWROTE =
    L"書き換えました\nWindowsにはまだ変更が反映されていません。ディスクを接続し直すか、Windowsを再起動すると反映されます。";
const wchar_t* const EN_ACCESS_FAILED = L"Fail to access";
const wchar_t* const JA_ACCESS_FAILED = L"アクセス失敗です";
const wchar_t* const EN_DISK_CHANGED =
    L"The disk has changed since it was listed, not changed.\nPlease check the list and retry.";
const wchar_t* const JA_DISK_CHANGED =
    L"一覧を作った後でディスクが変わったので書き換えません\n一覧を確かめてから再実行してください。";
const wchar_t* const EN_RELEASE_3 = L"If it executes, the PhysicalDrive3 data is deleted.\nRealy release ?";
const wchar_t* const JA_RELEASE_3 = L"物理ドライブ3のデータが消えます。\n本当に開放しますか？";
const wchar_t* const EN_CONFIRM_1_07_17 =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?";
const wchar_t* const JA_CONFIRM_1_07_17 = L"物理ドライブ1のパーティション0を0x07(7)から0x17(23)に書き換えていいですか？";
const wchar_t* const EN_CONFIRM_1_07_0B =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x0B(11) ?";
const wchar_t* const JA_CONFIRM_1_07_0B = L"物理ドライブ1のパーティション0を0x07(7)から0x0B(11)に書き換えていいですか？";
const wchar_t* const EN_CONFIRM_0_07_17 =
    L"Can you rewrite PhysicalDrive0-Patition0 will be change from 0x07(7) to 0x17(23) ?";
const wchar_t* const JA_CONFIRM_0_07_17 = L"物理ドライブ0のパーティション0を0x07(7)から0x17(23)に書き換えていいですか？";
const wchar_t* const EN_CONFIRM_0_07_0B =
    L"Can you rewrite PhysicalDrive0-Patition0 will be change from 0x07(7) to 0x0B(11) ?";
const wchar_t* const JA_CONFIRM_0_07_0B = L"物理ドライブ0のパーティション0を0x07(7)から0x0B(11)に書き換えていいですか？";

enum class Fault { None, DriveGone, AnotherDisk, Repartitioned };
enum class DiskAfter { Unchanged, TypeWritten, Repartitioned, NotRead };
enum class ListAfter { AsListed, Rebuilt, RowGone };

struct ExpectedBox {
    const wchar_t* caption;
    UINT style;
    const wchar_t* text;
};

struct Cycle {
    bool english;
    const char* label;  // the row selected
    const char* typed;  // the code typed, or null for the release button
    Fault fault;        // what happens to the drive after it was listed
    std::vector<int> answers;
    std::vector<ExpectedBox> boxes;  // in the order they come
    DiskAfter disk;
    uint8_t written;  // the type byte at 0x1BE + 4 when the disk is TypeWritten
    ListAfter list;
};

unsigned DriveOf(const char* label) { return unsigned(std::strtoul(label + 4, nullptr, 10)); }

}  // namespace

// Every way an edit cycle through the window can end short of writing, and a write past each
// warning, in each language: the boxes, in order, with their captions, styles and texts, and what the disk and the
// list hold afterwards.
TEST_F(Commands, EditCyclesInBothLanguages) {
    const Cycle cycles[] = {
        {EN, "disk1-0", "17", Fault::None, {}, {{L"Caution", CONFIRMATION_BOX, EN_CONFIRM_1_07_17}, {L"CAUTION", NOTICE_BOX, EN_REWROTE}},
         DiskAfter::TypeWritten, 0x17, ListAfter::Rebuilt},
        {JA, "disk1-0", "17", Fault::None, {}, {{L"Caution", CONFIRMATION_BOX, JA_CONFIRM_1_07_17}, {L"CAUTION", NOTICE_BOX, JA_REWROTE}},
         DiskAfter::TypeWritten, 0x17, ListAfter::Rebuilt},
        // Not compatible: Cancel leaves the disk; OK goes on to the confirmation.
        {EN, "disk1-0", "0b", Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, EN_NOT_COMPATIBLE}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk1-0", "0b", Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, JA_NOT_COMPATIBLE}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {EN, "disk1-0", "0b", Fault::None, {IDOK, IDOK},
         {{L"WARNING", WARNING_BOX, EN_NOT_COMPATIBLE}, {L"Caution", CONFIRMATION_BOX, EN_CONFIRM_1_07_0B}, {L"CAUTION", NOTICE_BOX, EN_REWROTE}},
         DiskAfter::TypeWritten, 0x0B, ListAfter::Rebuilt},
        {JA, "disk1-0", "0b", Fault::None, {IDOK, IDOK},
         {{L"WARNING", WARNING_BOX, JA_NOT_COMPATIBLE}, {L"Caution", CONFIRMATION_BOX, JA_CONFIRM_1_07_0B}, {L"CAUTION", NOTICE_BOX, JA_REWROTE}},
         DiskAfter::TypeWritten, 0x0B, ListAfter::Rebuilt},
        // The active row: the same two answers.
        {EN, "disk0-0", "17", Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, EN_ACTIVE}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk0-0", "17", Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, JA_ACTIVE}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {EN, "disk0-0", "17", Fault::None, {IDOK, IDOK},
         {{L"WARNING", WARNING_BOX, EN_ACTIVE}, {L"Caution", CONFIRMATION_BOX, EN_CONFIRM_0_07_17}, {L"CAUTION", NOTICE_BOX, EN_REWROTE}},
         DiskAfter::TypeWritten, 0x17, ListAfter::Rebuilt},
        {JA, "disk0-0", "17", Fault::None, {IDOK, IDOK},
         {{L"WARNING", WARNING_BOX, JA_ACTIVE}, {L"Caution", CONFIRMATION_BOX, JA_CONFIRM_0_07_17}, {L"CAUTION", NOTICE_BOX, JA_REWROTE}},
         DiskAfter::TypeWritten, 0x17, ListAfter::Rebuilt},
        // Both warnings: compatibility first, then the active partition.
        {EN, "disk0-0", "0B", Fault::None, {IDOK, IDOK, IDCANCEL},
         {{L"WARNING", WARNING_BOX, EN_NOT_COMPATIBLE}, {L"WARNING", WARNING_BOX, EN_ACTIVE}, {L"Caution", CONFIRMATION_BOX, EN_CONFIRM_0_07_0B}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk0-0", "0B", Fault::None, {IDOK, IDOK, IDCANCEL},
         {{L"WARNING", WARNING_BOX, JA_NOT_COMPATIBLE}, {L"WARNING", WARNING_BOX, JA_ACTIVE}, {L"Caution", CONFIRMATION_BOX, JA_CONFIRM_0_07_0B}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        // Refused before any question.
        {EN, "disk1-0", "07", Fault::None, {}, {{L"ERROR", ERROR_BOX, EN_SAME}}, DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk1-0", "07", Fault::None, {}, {{L"ERROR", ERROR_BOX, JA_SAME}}, DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {EN, "disk1-0", "100", Fault::None, {}, {{L"ERROR", ERROR_BOX, EN_TOO_LARGE}}, DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk1-0", "100", Fault::None, {}, {{L"ERROR", ERROR_BOX, JA_TOO_LARGE}}, DiskAfter::Unchanged, 0, ListAfter::AsListed},
        // The drive went away after the listing: nothing was written, so no new listing.
        {EN, "disk1-0", "17", Fault::DriveGone, {},
         {{L"Caution", CONFIRMATION_BOX, EN_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, EN_ACCESS_FAILED}},
         DiskAfter::NotRead, 0, ListAfter::AsListed},
        {JA, "disk1-0", "17", Fault::DriveGone, {},
         {{L"Caution", CONFIRMATION_BOX, JA_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, JA_ACCESS_FAILED}},
         DiskAfter::NotRead, 0, ListAfter::AsListed},
        // Another disk took the listed number (one that reads as zeros and refuses writes): the new
        // listing reads the drive anew and finds no entry.
        {EN, "disk1-0", "17", Fault::AnotherDisk, {},
         {{L"Caution", CONFIRMATION_BOX, EN_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, EN_DISK_CHANGED}},
         DiskAfter::NotRead, 0, ListAfter::RowGone},
        {JA, "disk1-0", "17", Fault::AnotherDisk, {},
         {{L"Caution", CONFIRMATION_BOX, JA_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, JA_DISK_CHANGED}},
         DiskAfter::NotRead, 0, ListAfter::RowGone},
        // Repartitioned after the listing: the entry holds another code than the one confirmed.
        {EN, "disk1-0", "17", Fault::Repartitioned, {},
         {{L"Caution", CONFIRMATION_BOX, EN_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, EN_DISK_CHANGED}},
         DiskAfter::Repartitioned, 0, ListAfter::Rebuilt},
        {JA, "disk1-0", "17", Fault::Repartitioned, {},
         {{L"Caution", CONFIRMATION_BOX, JA_CONFIRM_1_07_17}, {L"ERROR", ERROR_BOX, JA_DISK_CHANGED}},
         DiskAfter::Repartitioned, 0, ListAfter::Rebuilt},
        // The release: Cancel, and a disk that holds a partition table by the time it is read.
        {EN, "disk3-0", nullptr, Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, EN_RELEASE_3}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {JA, "disk3-0", nullptr, Fault::None, {IDCANCEL}, {{L"WARNING", WARNING_BOX, JA_RELEASE_3}},
         DiskAfter::Unchanged, 0, ListAfter::AsListed},
        {EN, "disk3-0", nullptr, Fault::Repartitioned, {},
         {{L"WARNING", WARNING_BOX, EN_RELEASE_3}, {L"ERROR", ERROR_BOX, EN_DISK_CHANGED}},
         DiskAfter::Repartitioned, 0, ListAfter::Rebuilt},
        {JA, "disk3-0", nullptr, Fault::Repartitioned, {},
         {{L"WARNING", WARNING_BOX, JA_RELEASE_3}, {L"ERROR", ERROR_BOX, JA_DISK_CHANGED}},
         DiskAfter::Repartitioned, 0, ListAfter::Rebuilt},
    };
    for (size_t n = 0; n < sizeof cycles / sizeof cycles[0]; ++n) {
        const Cycle& c = cycles[n];
        SCOPED_TRACE(testing::Message() << "cycle " << n << (c.english ? " EN " : " JA ") << c.label << " "
                                        << (c.typed != nullptr ? c.typed : "release"));
        TearDown();
        SetUp();
        UseLanguage(c.english);
        ResetBoxes();
        unsigned drive = DriveOf(c.label);
        int row = RowOf(c.label);
        ASSERT_GE(row, 0);
        SelectRow(row);
        std::vector<uint8_t> before = DriveImageBytes(drive);
        // Drive 1 gets a FAT32 entry in place of its NTFS one; the boot record of drive 3 gives way
        // to a partition table.
        std::vector<uint8_t> table = drive == 1 ? Fat32LbaDisk() : InactiveNtfsDisk();
        switch (c.fault) {
            case Fault::None: break;
            case Fault::DriveGone: RemoveDriveImage(drive); break;
            case Fault::AnotherDisk: LinkDriveTo(drive, "/dev/full"); break;
            case Fault::Repartitioned: PutDriveImage(drive, table); break;
        }
        AnswerBoxesWith(c.answers);
        if (c.typed != nullptr) {
            SetTypeEdit(c.typed);
            Click(IDC_REWRITE);
        } else {
            Click(IDC_RELEASE);
        }

        ASSERT_EQ(g_boxes.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "box " << i);
            ExpectBox(g_boxes[i], c.boxes[i].caption, c.boxes[i].style, c.boxes[i].text);
        }
        switch (c.disk) {
            case DiskAfter::Unchanged: EXPECT_EQ(DriveImageBytes(drive), before); break;
            case DiskAfter::TypeWritten: EXPECT_EQ(DriveImageBytes(drive), WithByte(before, 0x1BE + 4, c.written)); break;
            case DiskAfter::Repartitioned: EXPECT_EQ(DriveImageBytes(drive), table); break;
            case DiskAfter::NotRead: break;
        }
        switch (c.list) {
            case ListAfter::AsListed:
                EXPECT_EQ(ListRows(), DemoRows());
                EXPECT_EQ(SelectedRow(), row) << "no new listing";
                break;
            case ListAfter::Rebuilt:
                EXPECT_GE(RowOf(c.label), 0);
                EXPECT_EQ(SelectedRow(), -1) << "listed anew";
                break;
            case ListAfter::RowGone: EXPECT_EQ(RowOf(c.label), -1); break;
        }
        if (c.fault == Fault::Repartitioned) {
            std::vector<std::string> relisted = drive == 1
                ? std::vector<std::string>{"disk1-0", "----", "8.00G", "0C", "FAT32 LBA(8G-)"}
                : std::vector<std::string>{"disk3-0", "----", "100.00M", "07", "NTFS"};
            ASSERT_GE(RowOf(c.label), 0);
            EXPECT_EQ(ListRows()[size_t(RowOf(c.label))], relisted);
        }
    }
}

// The largest code a byte holds is written; the next one is refused (see the cycles above).
TEST_F(Commands, CodeFFIsWritten) {
    std::vector<uint8_t> before = DriveImageBytes(1);
    Rewrite("disk1-0", "FF");
    ASSERT_EQ(g_boxes.size(), 3u);
    ExpectBox(g_boxes[0], L"WARNING", WARNING_BOX, EN_NOT_COMPATIBLE);
    ExpectBox(g_boxes[1], L"Caution", CONFIRMATION_BOX,
              L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0xFF(255) ?");
    ExpectBox(g_boxes[2], L"CAUTION", NOTICE_BOX, EN_REWROTE);
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0xFF));
    EXPECT_EQ(ListRows()[2][3], "FF");
}

// The types of Windows' own partitions on an MBR disk warn before the confirmation, as their GPT
// types do: E7 (a Storage Spaces pool) as a dynamic disk's 42, 27 (Windows recovery) as 2700.
TEST_F(Commands, StorageSpacesAndRecoveryTypesWarnFirst) {
    const struct {
        bool english;
        const char* typed;
        const wchar_t* warning;
    } cases[] = {
        {true, "E7",
         L"Type E7 marks a disk of a Storage Spaces pool. Changing to or from E7 can make the pool and its spaces "
         L"unreadable.\nRewrite anyway?"},
        {false, "E7",
         L"種類E7は記憶域プールのディスクを表します。E7に、またはE7から書き換えると、記憶域プールとその記憶域が"
         L"読めなくなることがあります。\nそれでも書き換えますか？"},
        {true, "27",
         L"Type 27 marks the Windows recovery partition. Changing to or from it can keep Windows or the machine from "
         L"starting, or the partition from being read.\nRewrite anyway?"},
        {false, "27",
         L"種類27はWindowsの回復パーティションを表します。この種類に、またはこの種類から書き換えると、Windowsやパソコンが"
         L"起動しなくなったり、パーティションが読めなくなったりすることがあります。\nそれでも書き換えますか？"},
    };
    std::vector<uint8_t> before = DriveImageBytes(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        UseLanguage(c.english);
        ResetBoxes();
        Rewrite("disk1-0", c.typed, {IDCANCEL});
        ASSERT_EQ(g_boxes.size(), 1u);
        ExpectBox(g_boxes[0], L"WARNING", WARNING_BOX, c.warning);
        EXPECT_EQ(DriveImageBytes(1), before);
    }
    // OK goes on to the confirmation; and back from 27 the same warning comes first.
    UseLanguage(true);
    ResetBoxes();
    Rewrite("disk1-0", "27", {IDOK, IDOK});
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[0].text, cases[2].warning);
    EXPECT_EQ(g_boxes[1].style, CONFIRMATION_BOX);
    EXPECT_EQ(DriveImageBytes(1), WithByte(before, 0x1BE + 4, 0x27));
    ResetBoxes();
    Rewrite("disk1-0", "07", {IDCANCEL});
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, cases[2].warning);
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
        const wchar_t* confirmation;  // empty: no confirmation is reached
        const wchar_t* firstBox;
        size_t warnings;  // boxes answered OK before the confirmation, which is cancelled
    };
    const Case cases[] = {
        // An empty box and "0x17" both give 00, which is not compatible with 07 and empties the
        // entry: two warnings before the confirmation.
        {"", L"from 0x07(7) to 0x00(0) ?", EN_NOT_COMPATIBLE, 2},
        {"0x17", L"from 0x07(7) to 0x00(0) ?", EN_NOT_COMPATIBLE, 2},
        {"07", L"", EN_SAME, 0},
        {"7", L"", EN_SAME, 0},
        {"ff", L"from 0x07(7) to 0xFF(255) ?", EN_NOT_COMPATIBLE, 1},
        // Only one byte can be stored: 107 would be confirmed as 0x107 and written as 07.
        {"100", L"", EN_TOO_LARGE, 0},
        {"107", L"", EN_TOO_LARGE, 0},
        {"fffffff7", L"", EN_TOO_LARGE, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> before = DriveImageBytes(1);
        ResetBoxes();
        std::vector<int> answers(c.warnings, IDOK);
        answers.push_back(IDCANCEL);
        Rewrite("disk1-0", c.typed, answers);
        ASSERT_FALSE(g_boxes.empty()) << c.typed;
        EXPECT_EQ(g_boxes[0].text, c.firstBox) << c.typed;
        if (*c.confirmation != '\0') {
            ASSERT_EQ(g_boxes.size(), c.warnings + 1) << c.typed;
            EXPECT_NE(g_boxes.back().text.find(c.confirmation), std::wstring::npos) << c.typed;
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
    ExpectBox(g_boxes[0], L"WARNING", WARNING_BOX, EN_RELEASE_3);
    ExpectBox(g_boxes[1], L"CAUTION", NOTICE_BOX, REFRESH_REFUSED_REWROTE);
    EXPECT_EQ(DriveImageBytes(3), Released(before));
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

// The type box is the rewrite's: the release confirms the media byte its row shows, whatever the
// user typed in the box since.
TEST_F(Commands, ReleaseGoesByTheRowsCodeNotTheTypeBox) {
    struct Case {
        const char* name;
        uint8_t mediaAfterListing;  // the disk's media byte by the time of the release
        bool released;
    };
    const Case cases[] = {
        {"another code typed, the disk as listed", 0xF8, true},
        {"the disk's new code typed, the disk changed since the listing", 0xF0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<uint8_t> disk = WithByte(DriveImageBytes(3), 0x15, c.mediaAfterListing);
        PutDriveImage(3, disk);
        SelectRow(RowOf("disk3-0"));
        SetTypeEdit("F0");
        Click(IDC_RELEASE);

        ASSERT_EQ(g_boxes.size(), 2u);
        ExpectBox(g_boxes[0], L"WARNING", WARNING_BOX, EN_RELEASE_3);
        if (c.released) {
            ExpectBox(g_boxes[1], L"CAUTION", NOTICE_BOX, REFRESH_REFUSED_REWROTE);
            EXPECT_EQ(DriveImageBytes(3), Released(disk));
        } else {
            ExpectBox(g_boxes[1], L"ERROR", ERROR_BOX, EN_DISK_CHANGED);
            EXPECT_EQ(DriveImageBytes(3), disk);
        }
    }
}

TEST_F(Commands, NoSelectionDoesNothing) {
    SelectRow(-1);
    SetTypeEdit("17");
    Click(IDC_REWRITE);
    Click(IDC_RELEASE);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(DriveImageBytes(1), InactiveNtfsDisk());
}

TEST_F(Commands, TwoDigitDriveIsReachedAsLabelled) {
    std::vector<uint8_t> before = DriveImageBytes(12);
    Rewrite("disk12-0", "1c");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, L"Can you rewrite PhysicalDrive12-Patition0 will be change from 0x0C(12) to 0x1C(28) ?");
    EXPECT_EQ(DriveImageBytes(12), WithByte(before, 0x1BE + 4, 0x1C));
    EXPECT_EQ(ListRows()[4][4], "Hidden FAT32 LBA(8G-)");
}

TEST_F(Commands, LanguageCheckBoxSwitchesAndRefreshes) {
    HWND box = GetDlgItem(g_dialog, IDC_ENGLISH);
    const wchar_t* expected[] = {L"ReWrite", L"書き換え", L"ReWrite", L"書き換え"};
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
