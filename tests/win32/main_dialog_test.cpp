// The real main dialog, in-process under Wine: controls, languages, column widths at the screen's
// dpi, refresh, no-access box, selection, keys and closing. Texts are compared wide, as read back
// with the W functions.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/dialog_layout.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "text/text.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

class MainDialog : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDriveImages();
        ResetBoxes();
    }
    void TearDown() override {
        CloseMainDialog();
        RemoveAllDriveImages();
    }
};

struct ColumnSeen {
    std::wstring title;
    int width;
};

std::vector<ColumnSeen> Columns() {
    std::vector<ColumnSeen> columns;
    for (int i = 0;; ++i) {
        wchar_t title[64] = L"";
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = int(sizeof title / sizeof title[0]);
        if (!SendMessageW(g_list, LVM_GETCOLUMNW, WPARAM(i), LPARAM(&column))) break;
        columns.push_back({title, column.cx});
    }
    return columns;
}

std::vector<int> ColumnWidths() {
    std::vector<int> widths;
    for (const ColumnSeen& column : Columns()) widths.push_back(column.width);
    return widths;
}

const std::vector<int> WIDTHS_AT_96 = {64, 48, 64, 40, 216};
const std::vector<int> WIDTHS_AT_120 = {80, 60, 80, 50, 270};
const std::vector<int> WIDTHS_AT_144 = {96, 72, 96, 60, 324};

// The prefix's dpi, as the CTest entry sets it (96 unless told).
unsigned ExpectedDpi() {
    const char* dpi = std::getenv("MORVANE_EXPECT_DPI");
    return dpi != nullptr ? unsigned(std::strtoul(dpi, nullptr, 10)) : 96;
}

std::vector<int> ExpectedWidths() {
    unsigned dpi = ExpectedDpi();
    EXPECT_TRUE(dpi == 96 || dpi == 144) << dpi;
    return dpi == 144 ? WIDTHS_AT_144 : WIDTHS_AT_96;
}

// The captions and column titles of a language, read back wide, and the columns' widths.
void ExpectLanguage(bool english, const std::vector<int>& widths) {
    EXPECT_EQ(UiLanguage, english ? 0u : LANGUAGE_JAPANESE);
    EXPECT_EQ(ControlText(IDC_REWRITE), english ? L"ReWrite" : L"書き換え");
    EXPECT_EQ(ControlText(IDC_RELOAD), english ? L"ReLoad" : L"再読込み");
    EXPECT_EQ(ControlText(IDC_RELEASE), english ? L"Release" : L"開放");
    std::vector<ColumnSeen> columns = Columns();
    ASSERT_EQ(columns.size(), 5u);
    const wchar_t* english_titles[] = {L"Drive", L"Active", L"Size", L"Type", L"Explanation"};
    const wchar_t* japanese_titles[] = {L"Drive", L"Active", L"容量", L"Type", L"説明"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(columns[i].title, english ? english_titles[i] : japanese_titles[i]) << i;
    EXPECT_EQ(ColumnWidths(), widths);
    HWND header = reinterpret_cast<HWND>(SendMessageW(g_list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 5);
    // The header control shows what the list holds: read from it too, as a user sees it.
    for (int i = 0; i < 5; ++i) {
        wchar_t title[64] = L"";
        HDITEMW item = {};
        item.mask = HDI_TEXT;
        item.pszText = title;
        item.cchTextMax = int(sizeof title / sizeof title[0]);
        ASSERT_TRUE(SendMessageW(header, HDM_GETITEMW, WPARAM(i), LPARAM(&item))) << i;
        EXPECT_EQ(std::wstring(title), english ? english_titles[i] : japanese_titles[i]) << i;
    }
}

void ExpectLanguage(bool english) { ExpectLanguage(english, ExpectedWidths()); }

// Sends the message Windows sends when the window reaches a monitor of another dpi, with the
// window's own rectangle as the suggestion so that nothing else moves.
void SendDpiChanged(unsigned dpi) {
    RECT suggested;
    GetWindowRect(g_dialog, &suggested);
    SendMessageW(g_dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
    PumpMessages();
}

// The dialog as the program makes it, before its queue is run: the first scan is listed, and the
// check that follows the start (which OpenMainDialog runs) still waits.
HWND CreateDialogBeforeItsQueue() {
    CloseMainDialog();
    InstallBoxHook();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return CreateMainDialog(GetModuleHandleA(nullptr));
}

// A GPT disk of 128 small basic-data partitions: 129 rows with its protective one.
std::vector<uint8_t> FullGptDisk() {
    GptImage image(512, 2048);
    for (unsigned i = 0; i < 128; ++i) image.Use(i, BASIC_DATA, 64 + 8 * i, 71 + 8 * i, 0, u"Part");
    return image.bytes;
}

}  // namespace

TEST_F(MainDialog, ControlsStandWhereTheTemplatePutsThem) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_EQ(WindowText(g_dialog), MORVANE_CAPTION_W);
    HWND previous = nullptr;
    for (const ControlLayout& c : MAIN_DIALOG_CONTROLS) {
        HWND control = GetDlgItem(g_dialog, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        // Tab order is the order of the template.
        EXPECT_EQ(GetWindow(control, GW_HWNDPREV), previous) << c.id;
        previous = control;
        wchar_t className[64] = L"";
        GetClassNameW(control, className, 64);
        EXPECT_EQ(lstrcmpiW(className, c.className), 0) << c.id;
        // The dialog manager maps position and size each on its own.
        RECT expected = {c.x, c.y, c.cx, c.cy};  // left, top, width, height
        MapDialogRect(g_dialog, &expected);
        RECT actual;
        GetWindowRect(control, &actual);
        MapWindowPoints(nullptr, g_dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left) << c.id;
        EXPECT_EQ(actual.top, expected.top) << c.id;
        EXPECT_EQ(actual.right - actual.left, expected.right) << c.id;
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << c.id;
        // A dialog with the three-dimensional look draws a child's border as a client edge.
        DWORD style = DWORD(GetWindowLongA(control, GWL_STYLE));
        if (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
        if (c.id == IDC_RELEASE) {
            EXPECT_TRUE(style & WS_DISABLED) << "disabled until a boot-record row is selected";
            style &= ~DWORD(WS_DISABLED);
        }
        EXPECT_EQ(style, c.style) << std::hex << c.id << " style " << style;
    }
    EXPECT_EQ(ControlText(IDC_ENGLISH), L"English");
    EXPECT_EQ(SendMessageA(GetDlgItem(g_dialog, IDC_ENGLISH), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    DWORD extended = DWORD(SendMessageA(g_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_EQ(extended & 0x21u, 0x21u);
}

// Run once with a Japanese user locale and once with an English one (see CMakeLists.txt).
TEST_F(MainDialog, StartsInTheUserLanguage) {
    const char* expected = std::getenv("MORVANE_EXPECT_LCID");
    if (expected != nullptr) ASSERT_EQ(GetUserDefaultLCID(), std::strtoul(expected, nullptr, 16));
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    ExpectLanguage(GetUserDefaultLCID() != LANGUAGE_JAPANESE);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainDialog, ApplyLanguageLeavesExactlyFiveColumns) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    for (int extra = 0; extra < 3; ++extra) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char*>("extra");
        column.cx = 10;
        SendMessageA(g_list, LVM_INSERTCOLUMNA, 0, LPARAM(&column));
    }
    ApplyLanguage(true);
    ExpectLanguage(true);
    ApplyLanguage(false);
    ExpectLanguage(false);
    EXPECT_EQ(ListRows().size(), DemoRows().size());  // the items are not touched
}

// The widths are written for 96 dpi; a window on a monitor of another dpi gets them scaled, and
// a language switch there keeps that monitor's widths.
TEST_F(MainDialog, ColumnWidthsFollowTheWindowsDpi) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_EQ(ColumnWidths(), ExpectedWidths());

    SendDpiChanged(144);
    EXPECT_EQ(ColumnWidths(), WIDTHS_AT_144);
    SendDpiChanged(120);
    EXPECT_EQ(ColumnWidths(), WIDTHS_AT_120);
    SendMessageW(GetDlgItem(g_dialog, IDC_ENGLISH), BM_SETCHECK, BST_CHECKED, 0);
    Click(IDC_ENGLISH);
    ExpectLanguage(true, WIDTHS_AT_120);
    SendDpiChanged(96);
    EXPECT_EQ(ColumnWidths(), WIDTHS_AT_96);

    EXPECT_TRUE(IsWindow(g_dialog));
    EXPECT_EQ(ListRows(), DemoRows());
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainDialog, RefreshListsEveryEntryInOrder) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_EQ(ListRows(), DemoRows());
    EXPECT_TRUE(g_boxes.empty());

    SelectRow(2);
    ASSERT_EQ(SelectedRow(), 2);
    RemoveDriveImage(0);
    Sector empty;  // a drive whose table is empty shows nothing
    PutDriveImage(0, ImageOf(empty, DEMO_IMAGE_SIZE));
    Click(IDC_RELOAD);
    Rows expected = DemoRows();
    expected.erase(expected.begin(), expected.begin() + 2);
    EXPECT_EQ(ListRows(), expected);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainDialog, NoReadableDriveSaysSoBeforeTheWindowShows) {
    Sector empty;
    PutDriveImage(4, ImageOf(empty, DEMO_IMAGE_SIZE));  // opens, but holds no entry
    ASSERT_NE(OpenMainDialog(), nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    const BoxSeen& box = g_boxes[0];
    EXPECT_EQ(box.owner, g_dialog);
    EXPECT_FALSE(box.dialogVisible);
    EXPECT_EQ(box.caption, L"ERROR");
    EXPECT_EQ(box.shownCaption, L"ERROR");
    EXPECT_EQ(box.style, UINT(0x40010));
    bool english = GetUserDefaultLCID() != LANGUAGE_JAPANESE;
    const wchar_t* expected = english ? L"Fail to access.\nPlease check access control."
                                      : L"アクセス失敗です\n実行権を確認してください。";
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.shownText, expected);
    EXPECT_TRUE(ListRows().empty());

    RemoveAllDriveImages();
    ResetBoxes();
    Click(IDC_RELOAD);
    EXPECT_EQ(g_boxes.size(), 1u);
}

// The first scan reads the disks beside the dialog's own set-up and the dialog lists its rows from
// what it kept, hundreds of GPT or logical rows too: the list must be what a refresh shows.
// The check after the start reads the disks once more and must leave such a list as it is (the
// cut mark on the first row would not outlive a rebuild), a GPT row's wide name included.
TEST_F(MainDialog, StartListsWhatARefreshListsAndTheCheckAfterItKeepsIt) {
    GptImage gpt(512, 16384);
    gpt.Use(0, BASIC_DATA, 2048, 4095, 0, u"\u30C7\u30FC\u30BF").Use(1, LINUX_FS, 4096, 16000);
    struct Case {
        const char* name;
        std::vector<std::pair<unsigned, std::vector<uint8_t>>> drives;
        size_t rows;
    };
    const Case cases[] = {
        {"demo disks", {{0, ActiveNtfsDisk()}, {1, InactiveNtfsDisk()}, {3, WholeFat16Disk()}}, 4},
        {"a GPT disk among them", {{0, ActiveNtfsDisk()}, {5, gpt.bytes}, {12, Fat32LbaDisk()}}, 6},
        {"three disks of 128 GPT partitions", {{2, FullGptDisk()}, {7, FullGptDisk()}, {9, FullGptDisk()}}, 387},
        {"logical partitions among them", {{0, ActiveNtfsDisk()}, {4, LogicalPartitionsDisk()}}, 8},
        {"three disks of 128 logical partitions",
         {{1, LogicalPartitionsDisk(128)}, {6, LogicalPartitionsDisk(128)}, {15, LogicalPartitionsDisk(128)}},
         390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllDriveImages();
        ResetBoxes();
        for (const auto& drive : c.drives) PutDriveImage(drive.first, drive.second);
        ASSERT_NE(CreateDialogBeforeItsQueue(), nullptr);
        Rows started = ListRows();
        EXPECT_EQ(started.size(), c.rows);
        LVITEMA marked = {};
        marked.stateMask = LVIS_CUT;
        marked.state = LVIS_CUT;
        SendMessageA(g_list, LVM_SETITEMSTATE, 0, LPARAM(&marked));
        PumpMessages();
        EXPECT_EQ(SendMessageA(g_list, LVM_GETITEMSTATE, 0, LVIS_CUT), LRESULT(LVIS_CUT));
        EXPECT_EQ(ListRows(), started);
        Click(IDC_RELOAD);
        EXPECT_EQ(ListRows(), started);
        EXPECT_TRUE(g_boxes.empty());
    }
}

// A disk that comes or goes between the first scan and the registration for disk notices sends
// its notice to no one: the check once the window is up must find it and rebuild the list.
TEST_F(MainDialog, DiskThatCameOrWentBeforeTheNoticesIsListedOnceTheWindowIsUp) {
    Rows demo = DemoRows();
    Rows came = demo;
    came.insert(came.begin() + 4, {{"disk5-0", "Active", "1000.00M", "07", "NTFS"},
                                   {"disk5-2", "----", "2.00G", "83", "ext2fs/Linux"}});
    Rows went = demo;
    went.erase(went.begin() + 2);
    Rows replaced = demo;
    replaced[2] = {"disk1-0", "----", "8.00G", "0C", "FAT32 LBA(8G-)"};
    struct Case {
        const char* name;
        void (*change)();
        const Rows& expected;
    };
    const Case cases[] = {
        {"a disk came", [] { PutDriveImage(5, ActiveNtfsDisk()); }, came},
        {"a disk went", [] { RemoveDriveImage(1); }, went},
        {"another disk under a number", [] { PutDriveImage(1, Fat32LbaDisk()); }, replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllDriveImages();
        ResetBoxes();
        PutDemoDisks();
        ASSERT_NE(CreateDialogBeforeItsQueue(), nullptr);
        ASSERT_EQ(ListRows(), demo);
        c.change();
        PumpMessages();
        EXPECT_EQ(ListRows(), c.expected);
        EXPECT_TRUE(g_boxes.empty());
    }
}

// A dialog whose controls cannot all be made ends before its initialisation, but after it was
// given its font, when its first scan began: the scan must have ended with it, every backup whole
// and no temporary file left, since the process would end right after and cut it short; and the
// next dialog must list the disks as they are then, not what that scan read.
TEST_F(MainDialog, DialogThatCannotBeMadeEndsItsFirstScanFirst) {
    PutDemoDisks();
    RemoveChangeFiles();
    std::vector<std::string> before = ListFolder(ModuleFolder());
    // The program's dialog style and font, and one control of a class that no one registered.
    std::vector<WORD> words;
    auto put = [&](std::initializer_list<WORD> values) { words.insert(words.end(), values); };
    auto text = [&](const wchar_t* s) {
        for (; *s != L'\0'; ++s) words.push_back(WORD(*s));
        words.push_back(0);
    };
    const DWORD dialogStyle = 0x00CB0044;  // as the template: DS_SETFONT among them
    put({LOWORD(dialogStyle), HIWORD(dialogStyle), 0, 0, 1, 32, 32, 255, 163, 0, 0});
    text(L"");  // caption
    put({9});
    text(L"MS Shell Dlg");
    if (words.size() % 2 != 0) words.push_back(0);  // items start on a DWORD
    const DWORD itemStyle = WS_CHILD | WS_VISIBLE;
    put({LOWORD(itemStyle), HIWORD(itemStyle), 0, 0, 2, 3, 252, 140, 1000});
    text(L"NoSuchControlClass");
    text(L"");
    put({0});
    InstallBoxHook();
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                             nullptr, MainDialogProc, 0);
    EXPECT_EQ(dialog, nullptr);
    const std::pair<unsigned, std::vector<uint8_t>> disks[] = {
        {0, ActiveNtfsDisk()}, {1, InactiveNtfsDisk()}, {3, WholeFat16Disk()}, {12, Fat32LbaDisk()}};
    for (const auto& disk : disks) {
        std::vector<uint8_t> backup;
        EXPECT_TRUE(ReadWholeFile(BackupBesideModule(disk.first), &backup)) << disk.first;
        EXPECT_EQ(backup, std::vector<uint8_t>(disk.second.begin(), disk.second.begin() + 4096)) << disk.first;
    }
    std::vector<std::string> files = before;
    for (const auto& disk : disks) files.push_back(BackupBesideModule(disk.first).substr(ModuleFolder().size()));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ListFolder(ModuleFolder()), files) << "the four backups and no temporary file";
    EXPECT_TRUE(g_boxes.empty());
    RemoveChangeFiles();

    RemoveDriveImage(0);
    ASSERT_NE(CreateDialogBeforeItsQueue(), nullptr);
    Rows expected = DemoRows();
    expected.erase(expected.begin(), expected.begin() + 2);
    EXPECT_EQ(ListRows(), expected);
}

// Every box of the catalogue in both languages, as the box window shows it: the texts that no
// command reaches under Wine (a disk in use, a write that fails, a boot record gone by the time of
// the write) are read right too. The same arguments go to every box; the formats use what they name.
TEST_F(MainDialog, EveryBoxReadsRightInBothLanguages) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    struct Case {
        bool english;
        MessageId id;
        const wchar_t* caption;
        UINT style;
        const wchar_t* text;
    };
    const UINT ERROR_BOX = 0x40010, WARNING_BOX = 0x40031, CONFIRMATION_BOX = 0x40041, NOTICE_BOX = 0x40040,
               RETRY_BOX = 0x40015;
    const Case cases[] = {
        {true, MSG_NO_ACCESS, L"ERROR", ERROR_BOX, L"Fail to access.\nPlease check access control."},
        {false, MSG_NO_ACCESS, L"ERROR", ERROR_BOX, L"アクセス失敗です\n実行権を確認してください。"},
        {true, MSG_SAME_VALUE, L"ERROR", ERROR_BOX, L"Same Value, not changed"},
        {false, MSG_SAME_VALUE, L"ERROR", ERROR_BOX, L"値が同じなので書き換えません"},
        {true, MSG_NOT_COMPATIBLE, L"WARNING", WARNING_BOX, L"It's not compatible value.\nRealy rewrite ?"},
        {false, MSG_NOT_COMPATIBLE, L"WARNING", WARNING_BOX, L"値に互換性がありません。\n本当に書き換えますか？"},
        {true, MSG_ACTIVE_PARTITION, L"WARNING", WARNING_BOX,
         L"It's active patition, and very dangerous to rewrite.\nRealy rewrite ?"},
        {false, MSG_ACTIVE_PARTITION, L"WARNING", WARNING_BOX,
         L"これはActive Patitionなので書き換えるのは非常に危険です\n本当に書き換えますか？"},
        {true, MSG_CONFIRM_REWRITE, L"Caution", CONFIRMATION_BOX,
         L"Can you rewrite PhysicalDrive12-Patition3 will be change from 0x0B(11) to 0xFF(255) ?"},
        {false, MSG_CONFIRM_REWRITE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3を0x0B(11)から0xFF(255)に書き換えていいですか？"},
        {true, MSG_CONFIRM_RELEASE, L"WARNING", WARNING_BOX,
         L"If it executes, the PhysicalDrive12 data is deleted.\nRealy release ?"},
        {false, MSG_CONFIRM_RELEASE, L"WARNING", WARNING_BOX, L"物理ドライブ12のデータが消えます。\n本当に開放しますか？"},
        {true, MSG_ACCESS_FAILED, L"ERROR", ERROR_BOX, L"Fail to access"},
        {false, MSG_ACCESS_FAILED, L"ERROR", ERROR_BOX, L"アクセス失敗です"},
        {true, MSG_REWROTE, L"CAUTION", NOTICE_BOX, L"Rewrote"},
        {false, MSG_REWROTE, L"CAUTION", NOTICE_BOX, L"書き換えました"},
        {true, MSG_REWRITE_FAILED, L"Error", NOTICE_BOX, L"Fail to Rewrite"},
        {false, MSG_REWRITE_FAILED, L"Error", NOTICE_BOX, L"書き換え失敗"},
        {true, MSG_CODE_TOO_LARGE, L"ERROR", ERROR_BOX, L"Too large value, not changed.\nPlease input 00 to FF."},
        {false, MSG_CODE_TOO_LARGE, L"ERROR", ERROR_BOX, L"値が大きすぎるので書き換えません\n00からFFまでで入力してください。"},
        {true, MSG_DISK_IN_USE, L"ERROR", RETRY_BOX,
         L"The disk is in use by another program, not changed.\nPlease close it and retry."},
        {false, MSG_DISK_IN_USE, L"ERROR", RETRY_BOX,
         L"ディスクが他のプログラムで使用中なので書き換えません\nそのプログラムを終了してから再実行してください。"},
        {true, MSG_DISK_CHANGED, L"ERROR", ERROR_BOX,
         L"The disk has changed since it was listed, not changed.\nPlease check the list and retry."},
        {false, MSG_DISK_CHANGED, L"ERROR", ERROR_BOX,
         L"一覧を作った後でディスクが変わったので書き換えません\n一覧を確かめてから再実行してください。"},
        {true, MSG_NO_WINDOW, L"ERROR", ERROR_BOX, L"Fail to create the window."},
        {false, MSG_NO_WINDOW, L"ERROR", ERROR_BOX, L"ウィンドウを作成できません"},
        {true, MSG_COPY_NOT_SAVED, L"WARNING", WARNING_BOX,
         L"The sector could not be saved, so this change cannot be undone.\nChange it anyway?"},
        {false, MSG_COPY_NOT_SAVED, L"WARNING", WARNING_BOX,
         L"変更前のセクターを保存できませんでした。この変更は元に戻せなくなります。\nそれでも書き換えますか？"},
        {true, MSG_NOTHING_TO_UNDO, L"CAUTION", NOTICE_BOX, L"There is no change to undo."},
        {false, MSG_NOTHING_TO_UNDO, L"CAUTION", NOTICE_BOX, L"元に戻せる変更はありません。"},
        {true, MSG_CONFIRM_UNDO_REWRITE, L"Caution", CONFIRMATION_BOX,
         L"Undo the change to PhysicalDrive12, partition 3, from 0x0B(11) back to 0xFF(255)?"},
        {false, MSG_CONFIRM_UNDO_REWRITE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3への変更を取り消して、0x0B(11)を0xFF(255)に戻していいですか？"},
        {true, MSG_CONFIRM_UNDO_RELEASE, L"Caution", CONFIRMATION_BOX,
         L"Undo the release of PhysicalDrive12 and write its boot record back?"},
        {false, MSG_CONFIRM_UNDO_RELEASE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12の開放を取り消して、ブートレコードを書き戻していいですか？"},
        {true, MSG_UNDO_DISK_CHANGED, L"ERROR", ERROR_BOX, L"The disk no longer holds what that change wrote, not undone."},
        {false, MSG_UNDO_DISK_CHANGED, L"ERROR", ERROR_BOX, L"ディスクの内容がその変更の後で変わったので、元に戻しません。"},
        {true, MSG_COPY_MISSING, L"ERROR", ERROR_BOX, L"The saved copy morvane1-20261222-071530.dat cannot be read, not undone."},
        {false, MSG_COPY_MISSING, L"ERROR", ERROR_BOX, L"保存したコピーmorvane1-20261222-071530.datを読めないので、元に戻しません。"},
        {true, MSG_COPY_DIFFERS, L"ERROR", ERROR_BOX,
         L"The saved copy morvane1-20261222-071530.dat is not what was saved, not undone."},
        {false, MSG_COPY_DIFFERS, L"ERROR", ERROR_BOX,
         L"保存したコピーmorvane1-20261222-071530.datが保存したときと違うので、元に戻しません。"},
        {true, MSG_WARN_GPT, L"WARNING", WARNING_BOX,
         L"Type EE marks the protective entry of a GPT disk. Changing to or from EE makes Windows read the whole disk another way; its partitions may disappear.\nRewrite anyway?"},
        {false, MSG_WARN_GPT, L"WARNING", WARNING_BOX,
         L"種類EEはGPTディスクの保護エントリを表します。EEに、またはEEから書き換えると、Windowsはディスク全体を別の形式で読み、パーティションが見えなくなることがあります。\nそれでも書き換えますか？"},
        {true, MSG_WARN_DYNAMIC, L"WARNING", WARNING_BOX,
         L"Type 42 marks a dynamic disk. Changing to or from 42 can make its volumes unreadable.\nRewrite anyway?"},
        {false, MSG_WARN_DYNAMIC, L"WARNING", WARNING_BOX,
         L"種類42はダイナミックディスクを表します。42に、または42から書き換えると、そのボリュームが読めなくなることがあります。\nそれでも書き換えますか？"},
        {true, MSG_WARN_STORAGE_SPACES, L"WARNING", WARNING_BOX,
         L"Type E7 marks a disk of a Storage Spaces pool. Changing to or from E7 can make the pool and its spaces unreadable.\nRewrite anyway?"},
        {false, MSG_WARN_STORAGE_SPACES, L"WARNING", WARNING_BOX,
         L"種類E7は記憶域プールのディスクを表します。E7に、またはE7から書き換えると、記憶域プールとその記憶域が読めなくなることがあります。\nそれでも書き換えますか？"},
        {true, MSG_WARN_EXTENDED, L"WARNING", WARNING_BOX,
         L"Types 05, 0F and 85 mark an extended partition, which holds logical partitions. Changing a partition into or out of one makes Windows read its contents another way; data may seem to disappear.\nRewrite anyway?"},
        {false, MSG_WARN_EXTENDED, L"WARNING", WARNING_BOX,
         L"種類05、0F、85は論理パーティションを収める拡張パーティションを表します。拡張パーティションに、または拡張パーティションから書き換えると、Windowsは中身を別の形式で読み、データが見えなくなることがあります。\nそれでも書き換えますか？"},
        {true, MSG_WARN_EMPTY, L"WARNING", WARNING_BOX,
         L"Type 00 marks an empty entry: once changed to 00, the partition disappears from Windows.\nRewrite anyway?"},
        {false, MSG_WARN_EMPTY, L"WARNING", WARNING_BOX,
         L"種類00は空のエントリを表します。00に書き換えると、パーティションはWindowsから見えなくなります。\nそれでも書き換えますか？"},
        {true, MSG_WARN_BITLOCKER, L"WARNING", WARNING_BOX,
         L"This disk holds the running Windows and a BitLocker volume. After the change Windows may ask for the recovery key at the next start; suspend BitLocker first.\nRewrite anyway?"},
        {false, MSG_WARN_BITLOCKER, L"WARNING", WARNING_BOX,
         L"このディスクには実行中のWindowsとBitLockerのボリュームがあります。変更後の次回起動時に回復キーを求められることがあります。先にBitLockerの保護を中断してください。\nそれでも書き換えますか？"},
        {true, MSG_IN_USE_PROGRAM, L"ERROR", ERROR_BOX,
         L"The disk is in use, not changed.\nThis program runs from that volume; copy it to another drive and run it from there."},
        {false, MSG_IN_USE_PROGRAM, L"ERROR", ERROR_BOX,
         L"ディスクが使用中なので書き換えません\nこのプログラムはこのボリュームから実行されています。別のドライブにコピーしてから実行してください。"},
        {true, MSG_IN_USE_SYSTEM, L"ERROR", ERROR_BOX,
         L"The disk is in use, not changed.\nThat volume holds the running Windows or a page file, which cannot be locked while Windows runs."},
        {false, MSG_IN_USE_SYSTEM, L"ERROR", ERROR_BOX,
         L"ディスクが使用中なので書き換えません\nそのボリュームには実行中のWindowsかページファイルがあり、Windowsの実行中はロックできません。"},
        {true, MSG_IN_USE_TOO_MANY, L"ERROR", ERROR_BOX,
         L"The disk is in use, not changed.\nIt holds more volumes than can be locked at once."},
        {false, MSG_IN_USE_TOO_MANY, L"ERROR", ERROR_BOX,
         L"ディスクが使用中なので書き換えません\n一度にロックできる数より多くのボリュームがあります。"},
        {true, MSG_GPT_CODE_NOT_USABLE, L"ERROR", ERROR_BOX,
         L"zz is not a GPT type code this program can use, not changed."},
        {false, MSG_GPT_CODE_NOT_USABLE, L"ERROR", ERROR_BOX,
         L"zzはこのプログラムが扱えるGPTの種類コードではないので書き換えません"},
        {true, MSG_CONFIRM_GPT_HIDE, L"Caution", CONFIRMATION_BOX,
         L"Hide PhysicalDrive12 partition 3 (Data)?"},
        {false, MSG_CONFIRM_GPT_HIDE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）を隠していいですか？"},
        {true, MSG_CONFIRM_GPT_SHOW, L"Caution", CONFIRMATION_BOX, L"Show PhysicalDrive12 partition 3 (Data) again?"},
        {false, MSG_CONFIRM_GPT_SHOW, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）を再び表示していいですか？"},
        {true, MSG_CONFIRM_UNDO_GPT_HIDE, L"Caution", CONFIRMATION_BOX, L"Undo hiding PhysicalDrive12 partition 3 (Data)?"},
        {false, MSG_CONFIRM_UNDO_GPT_HIDE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）を隠したのを取り消していいですか？"},
        {true, MSG_CONFIRM_UNDO_GPT_SHOW, L"Caution", CONFIRMATION_BOX, L"Undo showing PhysicalDrive12 partition 3 (Data)?"},
        {false, MSG_CONFIRM_UNDO_GPT_SHOW, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）を表示したのを取り消していいですか？"},
        {true, MSG_GPT_DAMAGED, L"ERROR", ERROR_BOX, L"The GPT of PhysicalDrive12 does not check, not changed.\nData"},
        {false, MSG_GPT_DAMAGED, L"ERROR", ERROR_BOX, L"物理ドライブ12のGPTが正しくないので書き換えません\nData"},
        {true, MSG_WARN_HYBRID, L"WARNING", WARNING_BOX,
         L"This disk uses a hybrid MBR: its MBR entries and its GPT each describe the same partitions, and changing one does not change the other.\nRewrite anyway?"},
        {false, MSG_WARN_HYBRID, L"WARNING", WARNING_BOX,
         L"このディスクはハイブリッドMBRを使っています。MBRのエントリとGPTがそれぞれ同じパーティションを記録しているため、一方を変えてももう一方は変わりません。\nそれでも書き換えますか？"},
        {true, MSG_COPY_UNPROTECTED, L"ERROR", ERROR_BOX,
         L"The saved copy morvane1-20261222-071530.dat can be changed without administrator rights, not undone."},
        {false, MSG_COPY_UNPROTECTED, L"ERROR", ERROR_BOX,
         L"保存したコピーmorvane1-20261222-071530.datは管理者権限がなくても変更できるので、元に戻しません。"},
        {true, MSG_EDIT_LOCK_TAKEN, L"ERROR", ERROR_BOX, L"Another program holds the lock on disk edits, not changed."},
        {false, MSG_EDIT_LOCK_TAKEN, L"ERROR", ERROR_BOX,
         L"別のプログラムがディスク編集のロックを持っているので書き換えません"},
        {true, MSG_FOLDER_FOREIGN, L"WARNING", WARNING_BOX,
         L"The folder C:\\ProgramData\\Morvane belongs to PC\\user, who is not an administrator, so no copy can be "
         L"kept there.\nMove it aside as Morvane.untrusted-20261222-071530 without reading anything in it, and make a "
         L"new folder that only administrators can change?"},
        {false, MSG_FOLDER_FOREIGN, L"WARNING", WARNING_BOX,
         L"フォルダーC:\\ProgramData\\Morvaneの所有者は管理者ではないPC\\userなので、コピーを保存できません。\n"
         L"中身を読まずに名前をMorvane.untrusted-20261222-071530に変えて退避し、管理者だけが変更できるフォルダーを"
         L"新しく作りますか？"},
        {true, MSG_LOGICAL_NOT_EXTENDED, L"ERROR", ERROR_BOX,
         L"A logical partition cannot become an extended one, not changed."},
        {false, MSG_LOGICAL_NOT_EXTENDED, L"ERROR", ERROR_BOX,
         L"論理パーティションは拡張パーティションにできないので書き換えません"},
        {true, MSG_CHAIN_DAMAGED, L"ERROR", ERROR_BOX,
         L"The logical partitions of PhysicalDrive12 do not check, not changed.\nData"},
        {false, MSG_CHAIN_DAMAGED, L"ERROR", ERROR_BOX, L"物理ドライブ12の論理パーティションが正しくないので書き換えません\nData"},
        {true, MSG_CONFIRM_UNDO_LOGICAL_AT, L"Caution", CONFIRMATION_BOX,
         L"Undo the change to PhysicalDrive12, the logical partition whose EBR is sector 2048, from 0x0B(11) back to 0xFF(255)?"},
        {false, MSG_CONFIRM_UNDO_LOGICAL_AT, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12の、EBRがセクター2048にある論理パーティションへの変更を取り消して、0x0B(11)を0xFF(255)に戻していいですか？"},
        {true, MSG_GPT_TYPE_WINDOWS_ONLY, L"ERROR", ERROR_BOX,
         L"Partitions of type 4202 Windows Storage Spaces are managed by Windows alone, not changed."},
        {false, MSG_GPT_TYPE_WINDOWS_ONLY, L"ERROR", ERROR_BOX,
         L"種類4202 Windows Storage SpacesのパーティションはWindowsだけが管理するので書き換えません"},
        {true, MSG_WARN_START_TYPE, L"WARNING", WARNING_BOX,
         L"Type EF00 marks ESP. Changing to or from it can keep Windows or the machine from "
         L"starting, or the partition from being read.\nRewrite anyway?"},
        {false, MSG_WARN_START_TYPE, L"WARNING", WARNING_BOX,
         L"種類EF00はESPを表します。この種類に、またはこの種類から書き換えると、Windowsやパソコンが"
         L"起動しなくなったり、パーティションが読めなくなったりすることがあります。\nそれでも書き換えますか？"},
        {true, MSG_CONFIRM_GPT_TYPE, L"Caution", CONFIRMATION_BOX,
         L"Change the type of PhysicalDrive12 partition 3 (Data) from 0700 Microsoft basic data to 8300 Linux "
         L"filesystem?"},
        {false, MSG_CONFIRM_GPT_TYPE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）の種類を0700 Microsoft basic dataから8300 Linux filesystemに"
         L"書き換えていいですか？"},
        {true, MSG_CONFIRM_UNDO_GPT_TYPE, L"Caution", CONFIRMATION_BOX,
         L"Undo changing the type of PhysicalDrive12 partition 3 (Data) from 0700 Microsoft basic data to 8300 Linux "
         L"filesystem?"},
        {false, MSG_CONFIRM_UNDO_GPT_TYPE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のパーティション3（Data）の種類を0700 Microsoft basic dataから8300 Linux filesystemに"
         L"書き換えたのを取り消していいですか？"},
        {true, MSG_LETTER_AT_START, L"CAUTION", NOTICE_BOX,
         L"PhysicalDrive12 partition 3 is shown again.\nIts drive letter is D: now (E: is in use)."},
        {false, MSG_LETTER_AT_START, L"CAUTION", NOTICE_BOX,
         L"物理ドライブ12のパーティション3が再び表示されました。\nドライブ文字はD:になりました（E:は使用中です）。"},
        {true, MSG_TABLE_SAVED, L"CAUTION", NOTICE_BOX, L"The table of PhysicalDrive12 is saved in C:\\t.txt."},
        {false, MSG_TABLE_SAVED, L"CAUTION", NOTICE_BOX, L"物理ドライブ12のテーブルをC:\\t.txtに保存しました。"},
        {true, MSG_TABLE_NOT_SAVED, L"ERROR", ERROR_BOX,
         L"The table of PhysicalDrive12 could not be saved in C:\\t.txt."},
        {false, MSG_TABLE_NOT_SAVED, L"ERROR", ERROR_BOX, L"物理ドライブ12のテーブルをC:\\t.txtに保存できませんでした。"},
        {true, MSG_TABLE_NOT_READ, L"ERROR", ERROR_BOX, L"The table of PhysicalDrive12 cannot be read."},
        {false, MSG_TABLE_NOT_READ, L"ERROR", ERROR_BOX, L"物理ドライブ12のテーブルを読めません。"},
        {true, MSG_TABLE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"The table of PhysicalDrive12 is too large (at most 129 EBRs, arrays of 16384 bytes)."},
        {false, MSG_TABLE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"物理ドライブ12のテーブルが大きすぎます（EBR129個、配列16384バイトまで）。"},
        // Restore table: a file's name, a disk's description, or numbers.
        {true, MSG_OPEN_DIALOG_FAILED, L"ERROR", ERROR_BOX, L"The file dialog cannot be opened, not changed."},
        {false, MSG_OPEN_DIALOG_FAILED, L"ERROR", ERROR_BOX, L"ファイルを選ぶ画面を開けないので書き換えません。"},
        {true, MSG_TABLE_FILE_UNREADABLE, L"ERROR", ERROR_BOX, L"saved.txt cannot be read, not changed."},
        {false, MSG_TABLE_FILE_UNREADABLE, L"ERROR", ERROR_BOX, L"saved.txtを読めないので書き換えません。"},
        {true, MSG_TABLE_FILE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"saved.txt is larger than a saved table can be (2097152 bytes), not changed."},
        {false, MSG_TABLE_FILE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"saved.txtは保存したテーブルのファイルとしては大きすぎる（2097152バイトまで）ので書き換えません。"},
        {true, MSG_TABLE_NO_EXACT_COPY, L"ERROR", ERROR_BOX,
         L"saved.txt holds no exact copy of a table: restore it with sfdisk, not changed."},
        {false, MSG_TABLE_NO_EXACT_COPY, L"ERROR", ERROR_BOX,
         L"saved.txtにはテーブルの正確なコピーがありません。sfdiskで復元してください。書き換えません。"},
        {true, MSG_TABLE_FILE_DAMAGED, L"ERROR", ERROR_BOX, L"saved.txt is damaged, not changed."},
        {false, MSG_TABLE_FILE_DAMAGED, L"ERROR", ERROR_BOX, L"saved.txtは壊れているので書き換えません。"},
        {true, MSG_TABLE_OTHER_DISK, L"ERROR", ERROR_BOX,
         L"This table was saved from another disk (USB Flash Disk, 28.64G, USB, removable), not changed."},
        {false, MSG_TABLE_OTHER_DISK, L"ERROR", ERROR_BOX,
         L"このテーブルは別のディスク（USB Flash Disk, 28.64G, USB, removable）から保存したものなので書き換えません。"},
        {true, MSG_RESTORE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"This table is larger than a restore writes, not changed.\nAt most: sector zero, 256 EBRs, both GPT headers "
         L"and two arrays of 128 entries of 128 bytes."},
        {false, MSG_RESTORE_TOO_LARGE, L"ERROR", ERROR_BOX,
         L"このテーブルは復元で書ける大きさを超えているので書き換えません。\n上限：セクター0、EBR 256個、GPTヘッダー2つ、"
         L"128バイトのエントリー128個の配列2つ。"},
        {true, MSG_TABLE_DYNAMIC, L"ERROR", ERROR_BOX,
         L"This is a dynamic disk's table, which only Windows manages, not changed."},
        {false, MSG_TABLE_DYNAMIC, L"ERROR", ERROR_BOX,
         L"これはWindowsだけが管理するダイナミックディスクのテーブルなので書き換えません。"},
        {true, MSG_TABLE_STORAGE_POOL, L"ERROR", ERROR_BOX,
         L"This is the table of a disk in a storage pool, which only Windows manages, not changed."},
        {false, MSG_TABLE_STORAGE_POOL, L"ERROR", ERROR_BOX,
         L"これはWindowsだけが管理する記憶域プールのディスクのテーブルなので書き換えません。"},
        {true, MSG_TABLE_DOES_NOT_CHECK, L"ERROR", ERROR_BOX, L"The table in saved.txt does not check, not changed."},
        {false, MSG_TABLE_DOES_NOT_CHECK, L"ERROR", ERROR_BOX, L"saved.txtのテーブルに問題があるので書き換えません。"},
        {true, MSG_TABLE_SAME_PROBLEM, L"WARNING", WARNING_BOX,
         L"The table in saved.txt does not check, and the disk's own table did not in the same way when it was saved."
         L"\nRestore it as it was saved?"},
        {false, MSG_TABLE_SAME_PROBLEM, L"WARNING", WARNING_BOX,
         L"saved.txtのテーブルには問題があります。保存したときのディスクのテーブルにも同じ問題がありました。\n"
         L"保存したとおりに復元しますか？"},
        {true, MSG_TABLE_ALREADY_ON_DISK, L"CAUTION", NOTICE_BOX, L"The disk already holds this table."},
        {false, MSG_TABLE_ALREADY_ON_DISK, L"CAUTION", NOTICE_BOX, L"ディスクはすでにこのテーブルのとおりです。"},
        {true, MSG_CONFIRM_RESTORE, L"Caution", WARNING_BOX,
         L"Restore the table of PhysicalDrive12 from saved.txt?\n4 of its 67 sectors differ and are written:"},
        {false, MSG_CONFIRM_RESTORE, L"Caution", WARNING_BOX,
         L"物理ドライブ12のテーブルをsaved.txtから復元していいですか？\n4個のセクター（全67個）が違うので書き込みます："},
        {true, MSG_CONFIRM_UNDO_RESTORE, L"Caution", CONFIRMATION_BOX,
         L"Undo the restore of the table of PhysicalDrive12 and write its 4 sectors back?"},
        {false, MSG_CONFIRM_UNDO_RESTORE, L"Caution", CONFIRMATION_BOX,
         L"物理ドライブ12のテーブルの復元を取り消して、4個のセクターを書き戻していいですか？"},
    };
    bool seen[2][MESSAGE_COUNT] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.english ? "EN " : "JA ") << int(c.id));
        ApplyLanguage(c.english);
        ResetBoxes();
        // The boxes that name a copy take its name; all others numbers.
        if (c.id == MSG_COPY_MISSING || c.id == MSG_COPY_DIFFERS || c.id == MSG_COPY_UNPROTECTED) {
            ShowMessage(c.id, "morvane1-20261222-071530.dat");
        }
        else if (c.id == MSG_GPT_DAMAGED || c.id == MSG_CHAIN_DAMAGED) ShowMessage(c.id, 12, "Data");
        else if (c.id == MSG_CONFIRM_UNDO_LOGICAL_AT) ShowMessage(c.id, 12, "2048", 0x0B, 11, 0xFF, 255);
        else if (c.id == MSG_GPT_CODE_NOT_USABLE) ShowMessage(c.id, "zz");
        else if (c.id == MSG_FOLDER_FOREIGN) {
            ShowMessage(c.id, "C:\\ProgramData\\Morvane", "PC\\user", "Morvane.untrusted-20261222-071530");
        }
        else if (c.id == MSG_TABLE_SAVED || c.id == MSG_TABLE_NOT_SAVED) ShowMessage(c.id, 12, "C:\\t.txt");
        else if (c.id == MSG_TABLE_TOO_LARGE) ShowMessage(c.id, 12, 129, 16384);
        else if (c.id == MSG_WARN_START_TYPE) ShowMessage(c.id, "EF00", "ESP");
        else if (c.id == MSG_GPT_TYPE_WINDOWS_ONLY) ShowMessage(c.id, "4202 Windows Storage Spaces");
        else if (c.id == MSG_TABLE_FILE_TOO_LARGE) ShowMessage(c.id, "saved.txt", 2097152u);
        else if (c.id == MSG_TABLE_OTHER_DISK) ShowMessage(c.id, "USB Flash Disk, 28.64G, USB, removable");
        else if (c.id == MSG_RESTORE_TOO_LARGE) ShowMessage(c.id, 256, 128);
        else if (c.id == MSG_CONFIRM_RESTORE) ShowMessage(c.id, 12, "saved.txt", 4, 67);
        else if (c.id == MSG_CONFIRM_UNDO_RESTORE) ShowMessage(c.id, 12, 4);
        else if (c.id >= MSG_TABLE_FILE_UNREADABLE && c.id <= MSG_TABLE_SAME_PROBLEM) ShowMessage(c.id, "saved.txt");
        else if (c.id == MSG_CONFIRM_GPT_TYPE || c.id == MSG_CONFIRM_UNDO_GPT_TYPE) {
            ShowMessage(c.id, 12, 3, "Data", "0700 Microsoft basic data", "8300 Linux filesystem");
        }
        else if (c.id >= MSG_CONFIRM_GPT_HIDE && c.id <= MSG_CONFIRM_UNDO_GPT_SHOW) ShowMessage(c.id, 12, 3, "Data");
        else if (c.id == MSG_LETTER_AT_START) {
            ShowMessage(c.id, 12, 3, FormatText(WordOf(WORD_LETTER_GIVEN_ANOTHER), "D:", "E:"));
        }
        else ShowMessage(c.id, 12, 3, 0x0B, 11, 0xFF, 255);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].owner, g_dialog);
        EXPECT_EQ(g_boxes[0].style, c.style);
        EXPECT_EQ(g_boxes[0].caption, c.caption);
        EXPECT_EQ(g_boxes[0].shownCaption, c.caption);
        EXPECT_EQ(g_boxes[0].text, c.text);
        EXPECT_EQ(g_boxes[0].shownText, c.text);
        seen[c.english ? 0 : 1][c.id] = true;
    }
    for (int id = 0; id < MESSAGE_COUNT; ++id) EXPECT_TRUE(seen[0][id] && seen[1][id]) << "no case for box " << id;
}

TEST_F(MainDialog, SelectionFeedsTheEditBoxAndTheReleaseButton) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_FALSE(IsControlEnabled(IDC_RELEASE));
    EXPECT_EQ(ControlText(IDC_TYPE_EDIT), L"");

    struct Case {
        int row;
        const wchar_t* type;
        bool release;
    };
    const Case cases[] = {{3, L"F8", true}, {0, L"07", false}, {3, L"F8", true}, {2, L"07", false}, {4, L"0C", false}};
    for (const Case& c : cases) {
        SelectRow(c.row);
        EXPECT_EQ(ControlText(IDC_TYPE_EDIT), c.type) << c.row;
        EXPECT_EQ(IsControlEnabled(IDC_RELEASE), c.release) << c.row;
    }
    SelectRow(3);
    SelectRow(-1);
    EXPECT_EQ(ControlText(IDC_TYPE_EDIT), L"");
    EXPECT_FALSE(IsControlEnabled(IDC_RELEASE));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainDialog, EscapeAndEnterDoNothingUnlessAButtonHasTheFocus) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    ShowWindow(g_dialog, SW_SHOW);
    SelectRow(1);
    SetFocus(g_list);
    for (WPARAM key : {WPARAM(VK_ESCAPE), WPARAM(VK_RETURN)}) {
        PostMessageA(g_list, WM_KEYDOWN, key, 0);
        PostMessageA(g_list, WM_KEYUP, key, 0);
        PumpMessages();
    }
    // The dialog manager's commands 1 and 2 themselves, too.
    SendMessageA(g_dialog, WM_COMMAND, IDOK, 0);
    SendMessageA(g_dialog, WM_COMMAND, IDCANCEL, 0);
    PumpMessages();
    EXPECT_TRUE(IsWindow(g_dialog));
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(SelectedRow(), 1);
    MSG quit;
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

    // Enter on a focused push button is that button: Reload clears the selection.
    SendMessageA(g_dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(g_dialog, IDC_RELOAD)), TRUE);
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(GetFocus(), WM_KEYUP, VK_RETURN, 0);
    PumpMessages();
    EXPECT_EQ(SelectedRow(), -1);
}

TEST_F(MainDialog, CloseEndsTheLoopWithExitCodeZero) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    SendMessageA(g_dialog, WM_CLOSE, 0, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_TRUE(IsWindow(g_dialog));  // the window goes with the process
}

// The logical rows follow their extended row, named by their numbers; a chain that gives no row
// marks the extended row "EBR!", which still warns as the active entry it is.
TEST_F(MainDialog, LogicalRowsAndAMarkedExtendedRow) {
    PutDriveImage(2, LogicalPartitionsDisk());
    std::vector<uint8_t> broken = LogicalPartitionsDisk();
    broken[0x1CE] = 0x80;                   // the extended entry active
    broken[(512 + 0) * 512 + 0x1FE] = 0;  // its first EBR without 55 AA
    PutDriveImage(3, broken);
    ASSERT_NE(OpenMainDialog(), nullptr);
    const Rows expected = {
        {"disk2-0", "----", "0.19M", "07", "NTFS"},
        {"disk2-1", "----", "0.75M", "0F", "Expanded Partitions(8G-)"},
        {"disk2-L5", "----", "0.18M", "07", "NTFS"},
        {"disk2-L6", "----", "0.18M", "83", "ext2fs/Linux"},
        {"disk2-L7", "----", "0.18M", "0C", "FAT32 LBA(8G-)"},
        {"disk2-L8", "----", "0.18M", "82", "Solaris or Linux Swap"},
        {"disk3-0", "----", "0.19M", "07", "NTFS"},
        {"disk3-1", "EBR!", "0.75M", "0F", "Expanded Partitions(8G-)"},
    };
    EXPECT_EQ(ListRows(), expected);
    EXPECT_TRUE(g_boxes.empty());

    ApplyLanguage(true);
    SelectRow(RowOf("disk3-1"));
    SetTypeEdit("0E");
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    Click(IDC_REWRITE);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"It's not compatible value.\nRealy rewrite ?",
                                                     L"It's active patition, and very dangerous to rewrite.\nRealy rewrite ?"}));
    EXPECT_EQ(DriveImageBytes(3), broken);
}
