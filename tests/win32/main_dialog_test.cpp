// The real main dialog, in-process under Wine: controls, languages, refresh, no-access box,
// selection, keys and closing. Compiled with -fexec-charset=CP932 like the program's texts.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/win32/demo_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

void PutDemoDisks() {
    PutDriveImage(0, ActiveNtfsDisk());
    PutDriveImage(1, InactiveNtfsDisk());
    PutDriveImage(3, WholeFat16Disk());
    PutDriveImage(12, Fat32LbaDisk());
}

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
    std::string title;
    int width;
};

std::vector<ColumnSeen> Columns() {
    std::vector<ColumnSeen> columns;
    for (int i = 0;; ++i) {
        char title[64] = "";
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        if (!SendMessageA(g_list, LVM_GETCOLUMNA, WPARAM(i), LPARAM(&column))) break;
        columns.push_back({title, column.cx});
    }
    return columns;
}

void ExpectLanguage(bool english) {
    EXPECT_EQ(UiLanguage, english ? 0u : LANGUAGE_JAPANESE);
    EXPECT_EQ(ControlText(IDC_REWRITE), english ? "ReWrite" : "書き換え");
    EXPECT_EQ(ControlText(IDC_RELOAD), english ? "ReLoad" : "再読込み");
    EXPECT_EQ(ControlText(IDC_RELEASE), english ? "Release" : "開放");
    std::vector<ColumnSeen> columns = Columns();
    ASSERT_EQ(columns.size(), 5u);
    const char* english_titles[] = {"Drive", "Active", "Size", "Type", "Explanation"};
    const char* japanese_titles[] = {"Drive", "Active", "容量", "Type", "説明"};
    const int widths[] = {64, 48, 64, 40, 216};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(columns[i].title, english ? english_titles[i] : japanese_titles[i]) << i;
        EXPECT_EQ(columns[i].width, widths[i]) << i;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageA(g_list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 5);
}

struct ControlCase {
    int id;
    const char* className;
    RECT dialogUnits;  // left, top, width, height
    DWORD style;
};

}  // namespace

TEST_F(MainDialog, ControlsStandWhereTheTemplatePutsThem) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_EQ(WindowText(g_dialog), MORVANE_CAPTION);
    const ControlCase cases[] = {
        {IDC_LIST, "SysListView32", {2, 3, 252, 140}, 0x5081808D},
        {IDC_TYPE_EDIT, "Edit", {2, 146, 40, 14}, 0x50810080},
        {IDC_RELOAD, "Button", {105, 147, 50, 13}, 0x50010000},
        {IDC_REWRITE, "Button", {51, 147, 50, 13}, 0x50010000},
        {IDC_ENGLISH, "Button", {217, 149, 37, 10}, 0x50010003},
        {IDC_RELEASE, "Button", {159, 147, 50, 13}, 0x50010000},
    };
    HWND previous = nullptr;
    for (const ControlCase& c : cases) {
        HWND control = GetDlgItem(g_dialog, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        // Tab order is the order of the template.
        EXPECT_EQ(GetWindow(control, GW_HWNDPREV), previous) << c.id;
        previous = control;
        char className[64];
        GetClassNameA(control, className, sizeof className);
        EXPECT_STRCASEEQ(className, c.className) << c.id;
        // The dialog manager maps position and size each on its own.
        RECT expected = c.dialogUnits;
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
    EXPECT_EQ(ControlText(IDC_ENGLISH), "English");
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

TEST_F(MainDialog, RefreshListsEveryEntryInOrder) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_EQ(ListRows(), DemoRows());
    EXPECT_TRUE(g_boxes.empty());

    SelectRow(2);
    ASSERT_EQ(SelectedRow(), 2);
    RemoveDriveImage(0);
    Sector empty;  // a drive whose table is empty shows nothing
    PutDriveImage(0, ImageOf(empty));
    Click(IDC_RELOAD);
    Rows expected = DemoRows();
    expected.erase(expected.begin(), expected.begin() + 2);
    EXPECT_EQ(ListRows(), expected);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainDialog, NoReadableDriveSaysSoBeforeTheWindowShows) {
    Sector empty;
    PutDriveImage(4, ImageOf(empty));  // opens, but holds no entry
    ASSERT_NE(OpenMainDialog(), nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    const BoxSeen& box = g_boxes[0];
    EXPECT_EQ(box.owner, g_dialog);
    EXPECT_FALSE(box.dialogVisible);
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.shownCaption, "ERROR");
    EXPECT_EQ(box.style, UINT(0x40010));
    bool english = GetUserDefaultLCID() != LANGUAGE_JAPANESE;
    EXPECT_EQ(box.text, english ? "Fail to access.\nPlease check access control."
                                : "アクセス失敗です\n実行権を確認してください。");
    EXPECT_TRUE(ListRows().empty());

    RemoveAllDriveImages();
    ResetBoxes();
    Click(IDC_RELOAD);
    EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(MainDialog, SelectionFeedsTheEditBoxAndTheReleaseButton) {
    PutDemoDisks();
    ASSERT_NE(OpenMainDialog(), nullptr);
    EXPECT_FALSE(IsControlEnabled(IDC_RELEASE));
    EXPECT_EQ(ControlText(IDC_TYPE_EDIT), "");

    struct Case {
        int row;
        const char* type;
        bool release;
    };
    const Case cases[] = {{3, "F8", true}, {0, "07", false}, {3, "F8", true}, {2, "07", false}, {4, "0C", false}};
    for (const Case& c : cases) {
        SelectRow(c.row);
        EXPECT_EQ(ControlText(IDC_TYPE_EDIT), c.type) << c.row;
        EXPECT_EQ(IsControlEnabled(IDC_RELEASE), c.release) << c.row;
    }
    SelectRow(3);
    SelectRow(-1);
    EXPECT_EQ(ControlText(IDC_TYPE_EDIT), "");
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
