// The real dialog over the stand-in: the disk it writes is the disk it listed, every write keeps a
// copy and a record line beside the program, Ctrl+Z and the list's menu take a change back, the
// menu's Hide, Unhide and Copy, the failure reasons, the row's tooltip, and rebuilds when disks
// come or go.
#include <windows.h>

#include <aclapi.h>
#include <commctrl.h>
#include <dbt.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_security.h"
#include "tests/win32/windows_standin_system.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr size_t COMPARED = 8192;
constexpr uint64_t STICK_SIZE = 30752636928ull;  // a "32 GB" stick: 28.64G by the list's rule

const wchar_t* const REWROTE = L"Rewrote";
const wchar_t* const STICK = L"(USB Flash Disk, 28.64G, USB, removable)";
const wchar_t* const CONFIRM_HIDE =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?\n"
    L"(USB Flash Disk, 28.64G, USB, removable)";
const wchar_t* const CONFIRM_UNDO_HIDE =
    L"Undo the change to PhysicalDrive1, partition 0, from 0x17(23) back to 0x07(7)?\n"
    L"(USB Flash Disk, 28.64G, USB, removable)";
const std::wstring NOTHING_TO_UNDO = L"There is no change to undo.";
const wchar_t* const UNDO_REFUSED = L"The disk no longer holds what that change wrote, not undone.";
const wchar_t* const DISK_CHANGED =
    L"The disk has changed since it was listed, not changed.\nPlease check the list and retry.";
const std::wstring COPY_NOT_SAVED = L"The sector could not be saved, so this change cannot be undone.\nChange it anyway?";

// disk1: a USB stick with one NTFS partition from sector 2048; disk3: a disk formatted as one FAT16
// volume.
standin::DiskModel StickModel(const char* serial) {
    standin::DiskModel stick = standin::Disk(1, ImageOf(InactiveNtfsTable(), COMPARED));
    stick.size = STICK_SIZE;
    stick.vendor = "USB     ";
    stick.product = "Flash Disk      ";
    stick.serial = serial;
    stick.busType = 7;  // BusTypeUsb
    stick.removable = true;
    return stick;
}
standin::DiskModel WholeModel() {
    standin::DiskModel whole = standin::Disk(3, ImageOf(WholeFat16Volume(), COMPARED));
    whole.size = 0x2000000;
    whole.answersDevice = false;  // says nothing but its length
    return whole;
}

// The copies in the change folder: the change stem with a time after the drive number.
std::vector<std::string> Copies() {
    std::vector<std::string> copies;
    for (const std::string& name : ListFolder(ChangeFolder())) {
        if (name.find("-20") != std::string::npos && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".dat") == 0) {
            copies.push_back(name);
        }
    }
    return copies;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RecordText() {
    for (const std::string& name : ListFolder(ChangeFolder())) {
        if (name.size() > 12 && name.compare(name.size() - 12, 12, "-changes.txt") == 0) {
            std::vector<uint8_t> bytes = FileBytes(ChangeFolder() + name);
            return std::string(bytes.begin(), bytes.end());
        }
    }
    return "";
}

// A disk came or went, as the system tells a window registered for disk interfaces.
void DiskArrived() {
    DEV_BROADCAST_DEVICEINTERFACE_W arrival = {};
    arrival.dbcc_size = sizeof arrival;
    arrival.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&arrival));
}

// How often the list was made since the calls were cleared: once per scan of disk 1.
size_t Scans() { return standin::CallsStartingWith("open disk1 r share=rw").size(); }

class WayBackDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        standin::AddDisk(StickModel("  AA01  "));
        standin::AddDisk(WholeModel());
        standin::AddVolume({{1, 2048ull * 512, 204800ull * 512}});
        standin::AddVolume({{3, 0, 0x2000000}});
        stickBefore_ = standin::DiskBytes(1, 0, COMPARED);
        wholeBefore_ = standin::DiskBytes(3, 0, COMPARED);
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        ASSERT_EQ(RowOf("disk1-0"), 0) << standin::CallsText();
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        RemoveChangeFiles();
        InitBackupNamePattern();
    }
    static void Hide() {
        SelectRow(RowOf("disk1-0"));
        SetTypeEdit("17");
        Click(IDC_REWRITE);
    }

    std::vector<uint8_t> stickBefore_;
    std::vector<uint8_t> wholeBefore_;
};

}  // namespace

TEST_F(WayBackDialog, AHideKeepsACopyAndCtrlZPutsItBack) {
    Hide();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));
    // The copy holds the sector as it was before the write, and the record names it.
    std::vector<std::string> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].find("way_back_dialog_test"), std::string::npos) << "named after the program";
    EXPECT_EQ(FileBytes(ChangeFolder() + copies[0]),
              std::vector<uint8_t>(stickBefore_.begin(), stickBefore_.begin() + 512));
    std::string record = RecordText();
    EXPECT_EQ(record.compare(0, 3, "\xEF\xBB\xBF"), 0);
    // A hide names the volume over its partition (mounted nowhere here, so no letter).
    EXPECT_NE(record.find(" pending " + copies[0] + " drive=1 length=30752636928 model=\"USB Flash Disk\" "
                          "serial=\"AA01\" volume=\\\\?\\Volume{5e1f0001-0000-4000-8000-000000000001}\\ "
                          "rewrite entry=0 from=07 to=17 size=512 crc32="),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(" written " + copies[0]), std::string::npos) << record;
    // Back in the list, so that Ctrl+Z right after the change works.
    EXPECT_EQ(GetFocus(), g_list);

    ResetBoxes();
    PressCtrlWith('Z');
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_EQ(g_boxes[0].caption, L"Caution");
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
    EXPECT_EQ(Copies().size(), 2u) << "the undo keeps a copy of its own";
    EXPECT_EQ(RowOf("disk1-0"), 0);

    // Undone, and the undo itself is never taken back.
    ResetBoxes();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{NOTHING_TO_UNDO}));
}

TEST_F(WayBackDialog, CancelKeepsTheChangeOfferedARefusalMovesOnAndANewChangeStartsAgain) {
    Hide();
    // A second change, to the whole-disk volume's media byte.
    SelectRow(RowOf("disk3-0"));
    SetTypeEdit("E8");
    ResetBoxes();
    Click(IDC_REWRITE);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text,
              L"Can you rewrite PhysicalDrive3-Patition0 will be change from 0xF8(248) to 0xE8(232) ?\n(32.00M)");

    const std::wstring undoMedia = L"Undo the change to PhysicalDrive3, partition 0, from 0xE8(232) back to 0xF8(248)?\n(32.00M)";
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    Command(IDM_UNDO);
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{undoMedia})) << "a cancel offers the same change again";

    // The disk changed since: refused, and the change before it is offered next.
    standin::PutDiskBytes(3, 0x15, {0xF2});
    ResetBoxes();
    Command(IDM_UNDO);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{undoMedia, UNDO_REFUSED}));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].caption, L"ERROR");
    EXPECT_EQ(standin::DiskBytes(3, 0x15, 1), std::vector<uint8_t>{0xF2});
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    Command(IDM_UNDO);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE}));

    // A new change: the newest is offered again, the refused one too.
    SelectRow(RowOf("disk3-0"));
    SetTypeEdit("E2");
    ResetBoxes();
    Click(IDC_REWRITE);
    ASSERT_EQ(LastBoxText(), REWROTE);
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    Command(IDM_UNDO);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive3, partition 0, from 0xE2(226) back to 0xF2(242)?\n(32.00M)"}));
}

TEST_F(WayBackDialog, AReleaseIsUndoneAfterARestart) {
    SelectRow(RowOf("disk3-0"));
    Click(IDC_RELEASE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"If it executes, the PhysicalDrive3 data is deleted.\nRealy release ?\n(32.00M)", REWROTE}));
    EXPECT_EQ(RowOf("disk3-0"), -1) << "a released disk shows no row";
    // Windows writes a disk signature on the disk it now finds without one.
    standin::PutDiskBytes(3, 0x1B8, {0x12, 0x34, 0x56, 0x78});

    CloseMainDialog();
    ASSERT_NE(OpenMainDialog(), nullptr);
    ApplyLanguage(true);
    RefreshPartitionList();
    ResetBoxes();
    SelectRow(RowOf("disk1-0"));  // whichever row is selected
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the release of PhysicalDrive3 and write its boot record back?\n(32.00M)", REWROTE}));
    EXPECT_EQ(standin::DiskBytes(3, 0, COMPARED), wholeBefore_);
    EXPECT_EQ(RowOf("disk3-0"), 1);
}

TEST_F(WayBackDialog, AnotherStickUnderTheNumberIsNeverWrittenNorUndone) {
    // The same bytes, the same code at the same place; only the serial tells it apart.
    standin::AddDisk(StickModel("  BB02  "));
    Hide();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, DISK_CHANGED}));
    EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
    EXPECT_TRUE(Copies().empty());

    // Listed again, hidden, then swapped back for the first stick: Ctrl+Z refuses.
    Hide();
    ASSERT_EQ(LastBoxText(), REWROTE);
    standin::AddDisk(StickModel("  AA01  "));
    ResetBoxes();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, partition 0, from 0x17(23) back to 0x07(7)?\n"
                              L"(USB Flash Disk, 28.64G, USB, removable)",
                              UNDO_REFUSED}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
}

TEST_F(WayBackDialog, ACopyThatCannotBeSavedIsAskedAbout) {
    // The change folder cannot be made: here, the common application data folder does not exist.
    standin::UseProgramDataFolder(L"C:\\no such folder");
    AnswerBoxesWith({IDOK, IDCANCEL});
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, COPY_NOT_SAVED}));
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].caption, L"WARNING");
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
    EXPECT_TRUE(standin::CallsStartingWith("lock ").empty()) << "asked before anything is locked";

    ResetBoxes();
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, COPY_NOT_SAVED, REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));
    standin::UseProgramDataFolder(L"");
    EXPECT_TRUE(RecordText().empty());
}

// Once the disk no longer holds what the change wrote, Ctrl+Z says so right after the
// confirmation: nothing more is asked, the disk is not opened for writing, no volume is locked and
// the record gains no line. Here the change files cannot be opened either (another program holds
// the record without sharing writes), which an undo that went on would first ask about.
TEST_F(WayBackDialog, AnUndoOfADiskChangedSinceIsRefusedBeforeItsCycleBegins) {
    Hide();
    ASSERT_EQ(g_boxes.back().text, REWROTE);
    const uint8_t code = standin::DiskBytes(1, 0x10, 1)[0];
    standin::PutDiskBytes(1, 0x10, {uint8_t(code ^ 0xFF)});  // loader code, rewritten by another tool
    HANDLE holder = CreateFileW(WideOf(ChangeFolder() + "morvane-changes.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string record = RecordText();
    const std::vector<std::string> copies = Copies();

    ResetBoxes();
    standin::ClearCalls();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE, UNDO_REFUSED}));
    EXPECT_EQ(standin::CallsStartingWith("open disk1 rw"), std::vector<std::string>{}) << standin::CallsText();
    EXPECT_EQ(standin::CallsStartingWith("lock "), std::vector<std::string>{});
    EXPECT_EQ(RecordText(), record);
    EXPECT_EQ(Copies(), copies);
    CloseHandle(holder);
    EXPECT_EQ(standin::DiskBytes(1, 0x10, 1), std::vector<uint8_t>{uint8_t(code ^ 0xFF)});
}

TEST_F(WayBackDialog, TheMenuHidesAndShowsTheTypesWindowsReads) {
    struct MenuCase {
        uint8_t code;
        bool hide;
        bool unhide;
    };
    const MenuCase cases[] = {
        {0x01, true, false}, {0x04, true, false}, {0x06, true, false}, {0x07, true, false}, {0x0B, true, false},
        {0x0C, true, false}, {0x0E, true, false}, {0x11, false, true}, {0x14, false, true}, {0x16, false, true},
        {0x17, false, true}, {0x1B, false, true}, {0x1C, false, true}, {0x1E, false, true}, {0x83, false, false},
        {0x05, false, false}, {0x27, false, false}, {0x10, false, false}, {0x00, false, false},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.code));
        standin::PutDiskBytes(1, 0x1C2, {c.code});
        RefreshPartitionList();
        SelectRow(RowOf("disk1-0"));
        HMENU menu = BuildListMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ((GetMenuState(menu, IDM_HIDE, MF_BYCOMMAND) & MF_GRAYED) == 0, c.hide);
        EXPECT_EQ((GetMenuState(menu, IDM_UNHIDE, MF_BYCOMMAND) & MF_GRAYED) == 0, c.unhide);
        EXPECT_EQ(GetMenuState(menu, IDM_UNDO, MF_BYCOMMAND) & MF_GRAYED, 0u);
        DestroyMenu(menu);
        if (!c.hide && !c.unhide) continue;
        // The code with 0x10 added or taken away, through the flow of a typed code.
        ResetBoxes();
        AnswerBoxesWith({IDCANCEL});
        Command(c.hide ? IDM_HIDE : IDM_UNHIDE);
        unsigned to = c.hide ? c.code + 0x10u : c.code - 0x10u;
        wchar_t expected[200];
        swprintf(expected, 200,
                 L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x%02X(%d) to 0x%02X(%d) ?\n%ls",
                 unsigned(c.code), int(c.code), to, int(to), STICK);
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{expected}));
    }
    // Carried out: written, as a typed code would be.
    standin::PutDiskBytes(1, 0x1C2, {0x07});
    RefreshPartitionList();
    SelectRow(RowOf("disk1-0"));
    ResetBoxes();
    Command(IDM_HIDE);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0x1C2, 1), std::vector<uint8_t>{0x17});

    // Both languages' items.
    HMENU menu = BuildListMenu();
    wchar_t text[64];
    GetMenuStringW(menu, IDM_UNDO, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"&Undo\tCtrl+Z");
    DestroyMenu(menu);
    ApplyLanguage(false);
    menu = BuildListMenu();
    const struct {
        UINT id;
        const wchar_t* text;
    } japanese[] = {{IDM_UNDO, L"元に戻す(&U)\tCtrl+Z"}, {IDM_HIDE, L"隠す(&H)"}, {IDM_UNHIDE, L"表示する(&N)"},
                    {IDM_COPY, L"コピー(&C)"}};
    for (const auto& item : japanese) {
        GetMenuStringW(menu, item.id, text, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(text), item.text);
    }
    DestroyMenu(menu);
}

TEST_F(WayBackDialog, CopyPutsTheRowsTextsOnTheClipboard) {
    SelectRow(RowOf("disk1-0"));
    for (bool byKey : {false, true}) {
        if (OpenClipboard(g_dialog)) {
            EmptyClipboard();
            CloseClipboard();
        }
        if (byKey) PressCtrlWith('C');
        else Command(IDM_COPY);
        ASSERT_TRUE(OpenClipboard(g_dialog));
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        ASSERT_NE(data, nullptr) << byKey;
        std::wstring text(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
        CloseClipboard();
        EXPECT_EQ(text, L"disk1-0\t----\t100.00M\t07\tNTFS") << byKey;
    }
}

TEST_F(WayBackDialog, ARowsTipNamesItsDisk) {
    const struct {
        bool english;
        const char* label;
        const wchar_t* tip;
    } cases[] = {
        {true, "disk1-0", L"USB Flash Disk, 28.64G, USB, removable"},
        {false, "disk1-0", L"USB Flash Disk, 28.64G, USB, リムーバブル"},
        {true, "disk3-0", L"32.00M"},
    };
    for (const auto& c : cases) {
        ApplyLanguage(c.english);
        RefreshPartitionList();
        wchar_t text[INFOTIPSIZE] = L"left over";
        NMLVGETINFOTIPW tip = {};
        tip.hdr.hwndFrom = g_list;
        tip.hdr.idFrom = IDC_LIST;
        tip.hdr.code = LVN_GETINFOTIPW;
        tip.pszText = text;
        tip.cchTextMax = INFOTIPSIZE;
        tip.iItem = RowOf(c.label);
        SendMessageW(g_dialog, WM_NOTIFY, IDC_LIST, LPARAM(&tip));
        EXPECT_EQ(std::wstring(text), c.tip) << c.label;
    }
}

TEST_F(WayBackDialog, DisksThatComeOrGoRebuildTheListOnce) {
    SelectRow(RowOf("disk3-0"));
    standin::AddDisk([] {
        standin::DiskModel arrived = standin::Disk(5, ImageOf(Fat32LbaTable(), COMPARED));
        return arrived;
    }());
    DiskArrived();
    DiskArrived();
    // A mouse plugged in: not a disk.
    SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    PumpMessages();
    EXPECT_EQ(Scans(), 0u) << "a disk just announced is read a second later";
    WaitForDiskChanges();
    EXPECT_EQ(Scans(), 1u) << standin::CallsText();
    EXPECT_GE(RowOf("disk5-0"), 0);
    EXPECT_EQ(SelectedRow(), RowOf("disk3-0")) << "the same label and disk came back";

    // Another disk under the selected row's number: the selection goes.
    standin::AddDisk([] {
        standin::DiskModel other = WholeModel();
        other.size = 0x4000000;
        return other;
    }());
    DiskArrived();
    WaitForDiskChanges();
    EXPECT_EQ(SelectedRow(), -1);
}

// A card put into a reader, or taken out, is announced as a volume, with DBTF_MEDIA or without:
// its arrival, and the removal and arrival around it, make one rebuild.
TEST_F(WayBackDialog, ACardThatComesOrGoesRebuildsTheListOnce) {
    for (WORD flags : {WORD(DBTF_MEDIA), WORD(0)}) {
        SCOPED_TRACE(flags);
        standin::ClearCalls();
        standin::AddDisk(standin::Disk(5, ImageOf(Fat32LbaTable(), COMPARED)));
        DEV_BROADCAST_VOLUME volume = {};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = 1u << ('F' - 'A');
        volume.dbcv_flags = flags;
        SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, LPARAM(&volume));
        SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&volume));
        SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&volume));
        PumpMessages();
        EXPECT_EQ(Scans(), 0u);
        WaitForDiskChanges();
        EXPECT_EQ(Scans(), 1u) << standin::CallsText();
        EXPECT_GE(RowOf("disk5-0"), 0);
    }
}

TEST_F(WayBackDialog, ADiskThatComesDuringABoxWaitsForTheCommandToEnd) {
    static size_t rowsWhileUp;
    static bool sent;
    sent = false;
    AnswerBoxesWith({IDCANCEL});
    WhileEachBoxIsUp([] {
        if (sent) return;
        sent = true;
        standin::AddDisk(standin::Disk(5, ImageOf(Fat32LbaTable(), COMPARED)));
        DiskArrived();
        // The box's own loop handles what was posted: the list must not change under it.
        MSG message;
        while (PeekMessageA(&message, g_dialog, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        rowsWhileUp = ListRows().size();
    });
    Hide();
    EXPECT_EQ(rowsWhileUp, 2u);
    WaitForDiskChanges();
    EXPECT_GE(RowOf("disk5-0"), 0) << "rebuilt once the command was done";
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
}

namespace {

size_t g_rowsWhileMenuUp;
bool g_menuTimerFired;

// The menu's own loop runs the timer: a disk arrives while the menu is up, then it closes.
void CALLBACK DiskArrivesDuringTheMenu(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_menuTimerFired = true;
    standin::AddDisk(standin::Disk(5, ImageOf(Fat32LbaTable(), COMPARED)));
    DiskArrived();
    MSG message;
    while (PeekMessageA(&message, g_dialog, WM_APP, WM_APP + 100, PM_REMOVE)) DispatchMessageA(&message);
    g_rowsWhileMenuUp = ListRows().size();
    EndMenu();
}

}  // namespace

TEST_F(WayBackDialog, ADiskThatComesDuringTheMenuWaitsForTheMenuToClose) {
    size_t& rowsWhileUp = g_rowsWhileMenuUp;
    bool& fired = g_menuTimerFired;
    fired = false;
    rowsWhileUp = 0;
    SelectRow(RowOf("disk1-0"));
    SetTimer(nullptr, 0, 50, DiskArrivesDuringTheMenu);
    OpenListMenu();
    if (!fired) GTEST_SKIP() << "the menu's loop never ran here";
    EXPECT_EQ(rowsWhileUp, 2u);
    WaitForDiskChanges();
    EXPECT_GE(RowOf("disk5-0"), 0);
}

// The reason each failure gives on its last line, in the window's language.
TEST_F(WayBackDialog, FailuresSayWhy) {
    struct ReasonCase {
        const char* name;
        void (*fault)(standin::DiskModel* stick);
        const wchar_t* english;
        const wchar_t* japanese;
    };
    const ReasonCase cases[] = {
        {"write-protected", [](standin::DiskModel* d) { d->writeProtected = true; },
         L"Fail to Rewrite\nThe disk is write-protected.", L"書き換え失敗\nディスクが書き込み禁止になっています。"},
        {"security software refuses the write", [](standin::DiskModel* d) { d->writeError = ERROR_ACCESS_DENIED; },
         L"Fail to Rewrite\nWindows refused the write (a volume may still be mounted, or security software may "
         L"block writes to disk sectors).",
         L"書き換え失敗\nWindowsが書き込みを拒否しました（ボリュームがマウントされたままか、セキュリティソフトがディスクへの直接書き込みを止めている可能性があります）。"},
        {"pulled out during the write", [](standin::DiskModel* d) { d->writeError = ERROR_DEVICE_NOT_CONNECTED; },
         L"Fail to Rewrite\nThe disk has been removed.", L"書き換え失敗\nディスクが取り外されています。"},
        {"no media any more", [](standin::DiskModel* d) { d->noMedia = true; },
         L"Fail to access\nThe drive is not ready.", L"アクセス失敗です\nドライブの準備ができていません。"},
        {"a failed flush", [](standin::DiskModel* d) { d->flushFails = true; }, L"Fail to Rewrite\n(error 1117)",
         L"書き換え失敗\n（エラー 1117）"},
        {"a read refused for another reason", [](standin::DiskModel* d) { d->readError = ERROR_CRC; },
         L"Fail to access\n(error 23)", L"アクセス失敗です\n（エラー 23）"},
    };
    for (const ReasonCase& c : cases) {
        for (bool english : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (english ? " EN" : " JA"));
            standin::DiskModel stick = StickModel("  AA01  ");
            standin::AddDisk(stick);
            ApplyLanguage(english);
            RefreshPartitionList();
            c.fault(&stick);
            standin::AddDisk(stick);
            ResetBoxes();
            Hide();
            ASSERT_EQ(g_boxes.size(), 2u);
            EXPECT_EQ(g_boxes[1].text, english ? c.english : c.japanese);
        }
    }
    // Another program holds the disk for itself: the open is refused.
    ApplyLanguage(true);
    standin::AddDisk(StickModel("  AA01  "));
    RefreshPartitionList();
    HANDLE holder = CreateFileA("\\\\.\\PHYSICALDRIVE1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ResetBoxes();
    Hide();
    CloseHandle(holder);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, L"Fail to access\nAnother program holds the disk.");
    // A drive that is gone keeps its text as it always was.
    RefreshPartitionList();
    ResetBoxes();
    SelectRow(RowOf("disk1-0"));
    standin::Reset();
    standin::AddDisk(WholeModel());
    SetTypeEdit("17");
    Click(IDC_REWRITE);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, L"Fail to access");
}

namespace {

constexpr UINT RETRY_BOX = 0x40015;  // error icon, Retry and Cancel, topmost
constexpr UINT ERROR_ONLY_BOX = 0x40010;
const wchar_t* const IN_USE_BY_ANOTHER =
    L"The disk is in use by another program, not changed.\nPlease close it and retry.";

// The root of the folder the test program runs from, as the system names it ("Z:\").
std::wstring ProgramRoot() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, 3);
}

// The root of the volume of the Windows folder ("C:\").
std::wstring WindowsRoot() {
    wchar_t path[MAX_PATH];
    GetWindowsDirectoryW(path, MAX_PATH);
    return std::wstring(path, 3);
}

HANDLE g_holder = INVALID_HANDLE_VALUE;

// Another program with the partition's volume open: its lock cannot be had.
void HoldVolume(unsigned v) {
    g_holder = CreateFileW(standin::VolumeOpenName(v).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
}
void LetGo() {
    if (g_holder != INVALID_HANDLE_VALUE) CloseHandle(g_holder);
    g_holder = INVALID_HANDLE_VALUE;
}

// A hide's confirmation of a volume mounted at root: its last line names the letter it removes.
std::wstring ConfirmHideAt(const std::wstring& root) {
    return root.size() == 3 ? CONFIRM_HIDE + (L"\nIts drive letter " + root.substr(0, 2) + L" is removed now.")
                            : std::wstring(CONFIRM_HIDE);
}

}  // namespace

TEST_F(WayBackDialog, InUseSaysWhyAndOffersRetryOnlyWhereItCanHelp) {
    const struct {
        const char* name;
        std::wstring root;
        bool pageFile;
        const wchar_t* box;
    } cases[] = {
        {"the program's own volume", ProgramRoot(), false,
         L"The disk is in use, not changed.\nThis program runs from that volume; copy it to another drive and run it "
         L"from there."},
        {"a volume with a page file", L"P:\\", true,
         L"The disk is in use, not changed.\nThat volume holds the running Windows or a page file, which cannot be "
         L"locked while Windows runs."},
        {"the running Windows's volume", WindowsRoot(), false,
         L"The disk is in use, not changed.\nThat volume holds the running Windows or a page file, which cannot be "
         L"locked while Windows runs."},
    };
    // The Windows folder's volume, where it is not also the program's (else the program's advice wins).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root == WindowsRoot() && c.root == ProgramRoot()) {
            std::printf("skipped here: the program runs from the Windows volume\n");
            continue;
        }
        standin::MountVolume(1, c.root, c.pageFile);
        HoldVolume(1);
        ASSERT_NE(g_holder, INVALID_HANDLE_VALUE);
        RefreshPartitionList();
        SelectRow(RowOf("disk1-0"));
        ResetBoxes();
        Hide();
        LetGo();
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{ConfirmHideAt(c.root), c.box}));
        EXPECT_EQ(g_boxes[1].style, ERROR_ONLY_BOX);
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
        EXPECT_EQ(SelectedRow(), RowOf("disk1-0")) << "the list stays as it was";
        standin::MountVolume(1, L"");
    }

    // Another program holds it: Retry once it has let go runs the cycle again, and writes.
    HoldVolume(1);
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDRETRY});
    WhileEachBoxIsUp([] {
        if (g_boxes.back().style == RETRY_BOX) LetGo();
    });
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, IN_USE_BY_ANOTHER, REWROTE}));
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[1].style, RETRY_BOX);
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));

    // Cancel writes nothing.
    RefreshPartitionList();
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("07");
    HoldVolume(1);
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    Click(IDC_REWRITE);
    LetGo();
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, IN_USE_BY_ANOTHER);
    EXPECT_EQ(standin::DiskBytes(1, 0x1C2, 1), std::vector<uint8_t>{0x17});
}

TEST_F(WayBackDialog, BitLockerOnTheRunningSystemsDiskWarnsBeforeTheConfirmation) {
    const wchar_t* const BITLOCKER =
        L"This disk holds the running Windows and a BitLocker volume. After the change Windows may ask for the "
        L"recovery key at the next start; suspend BitLocker first.\nRewrite anyway?";
    const std::vector<uint8_t> signature = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
    const struct {
        const char* name;
        bool bitLocker;
        bool windowsHere;
        bool warns;
    } cases[] = {
        {"both", true, true, true},
        {"BitLocker on another disk than Windows", true, false, false},
        {"Windows without BitLocker", false, true, false},
    };
    // The Windows folder's volume, wherever the system keeps it.
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::PutDiskBytes(1, 2048 * 512, c.bitLocker ? std::vector<uint8_t>{0xEB, 0x58, 0x90} : std::vector<uint8_t>(3));
        standin::PutDiskBytes(1, 2048 * 512 + 3, c.bitLocker ? signature : std::vector<uint8_t>(8));
        standin::MountVolume(1, c.windowsHere ? std::wstring(windows, 3) : L"");
        RefreshPartitionList();
        SelectRow(RowOf("disk1-0"));
        ResetBoxes();
        AnswerBoxesWith({IDCANCEL});
        Hide();
        ASSERT_FALSE(g_boxes.empty());
        EXPECT_EQ(g_boxes[0].text, c.warns ? std::wstring(BITLOCKER)
                                           : ConfirmHideAt(c.windowsHere ? std::wstring(windows, 3) : L""));
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
    }
    // Read at the command only: no refresh reads the partition's first sector.
    standin::ClearCalls();
    RefreshPartitionList();
    EXPECT_TRUE(standin::CallsStartingWith("read disk1 @" + std::to_string(2048 * 512)).empty()) << standin::CallsText();
    standin::MountVolume(1, L"");
}

TEST_F(WayBackDialog, TheCursorWaitsWhileTheCycleRuns) {
    static HCURSOR during;
    during = nullptr;
    // The copy is named under the locks, in the middle of the cycle.
    standin::BeforeRename([] { during = GetCursor(); });
    HCURSOR before = GetCursor();
    Hide();
    standin::BeforeRename(nullptr);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(during, LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    EXPECT_EQ(GetCursor(), before);
}

// The way back lives where only administrators can change it ----------------------------------

namespace {

// The folder as the box names it: the system's common application data folder and Morvane.
std::wstring FolderInBox() {
    std::wstring folder = WideOf(ChangeFolder());
    return folder.substr(0, folder.size() - 1);
}

// The owner and the ACEs ("type flags mask sid") of a file or folder, as GetSecurityInfo gives
// them; "protected" first where the DACL takes nothing from its folder.
std::vector<std::wstring> SecurityOf(const std::string& path) {
    std::vector<std::wstring> seen;
    HANDLE h = CreateFileW(WideOf(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {L"(cannot open)"};
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &descriptor);
    CloseHandle(h);
    if (error != ERROR_SUCCESS) return {L"(error " + std::to_wstring(error) + L")"};
    auto text = [](PSID sid) {
        LPWSTR s = nullptr;
        std::wstring out = ConvertSidToStringSidW(sid, &s) ? s : L"?";
        LocalFree(s);
        return out;
    };
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    seen.push_back(L"owner " + (owner != nullptr ? text(owner) : L"none"));
    if ((control & SE_DACL_PROTECTED) != 0) seen.push_back(L"protected");
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) break;
        wchar_t line[64];
        std::swprintf(line, 64, L"%u %02x %08lx ", ace->Header.AceType, ace->Header.AceFlags, ace->Mask);
        seen.push_back(line + text(&ace->SidStart));
    }
    LocalFree(descriptor);
    return seen;
}

}  // namespace

// The folder is made protected, and what is kept in it takes its DACL; the program asked the shell
// for the machine's folder, not the folder it runs from.
TEST_F(WayBackDialog, TheChangeFolderIsMadeForAdministratorsOnly) {
    ASSERT_FALSE(PathExists(ChangeFolder()));
    Hide();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_GT(standin::FolderLookups(), 0u);
    EXPECT_EQ(SecurityOf(ChangeFolder()),
              (std::vector<std::wstring>{L"owner S-1-5-32-544", L"protected", L"0 03 001f01ff S-1-5-32-544",
                                         L"0 03 001f01ff S-1-5-18", L"0 03 001200a9 S-1-5-32-545"}));
    const std::vector<std::wstring> file = {L"owner S-1-5-32-544", L"0 10 001f01ff S-1-5-32-544",
                                            L"0 10 001f01ff S-1-5-18", L"0 10 001200a9 S-1-5-32-545"};
    EXPECT_EQ(SecurityOf(ChangeFolder() + "morvane-changes.txt"), file);
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(Copies()[0].compare(0, 9, "morvane1-"), 0) << Copies()[0];
    EXPECT_EQ(SecurityOf(ChangeFolder() + Copies()[0]), file);
    for (const std::string& name : ListFolder(ModuleFolder())) {
        EXPECT_TRUE(name.find("-changes.txt") == std::string::npos && name.find("-20") == std::string::npos) << name;
    }
}

// A folder someone else made first (it is theirs), or one whose rights were widened since, is not
// used: the box asks to go on without a copy and says why; Cancel writes nothing.
TEST_F(WayBackDialog, AFolderOthersMayChangeKeepsNoCopy) {
    const struct {
        const char* name;
        bool made;           // by someone else, before the program
        const wchar_t* sddl;  // else the program's own, widened where given
        bool link;           // a junction or symbolic link in its place, itself protected
    } cases[] = {
        {"made by the user", true, nullptr, false},
        {"users may add files", false, L"D:P(A;OICI;FA;;;BA)(A;OICI;0x1200af;;;BU)", false},
        {"everyone has full control", false, L"D:(A;OICI;FA;;;WD)", false},
        {"owned by the user", false, L"O:S-1-5-21-0-0-0-1000", false},
        {"a link that passes the owner check itself", false, nullptr, true},
    };
    const std::wstring reason = L"\nThe folder " + FolderInBox() +
                                L" can be changed without administrator rights, so no copy is kept there.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveChangeFiles();
        if (c.made) {
            ASSERT_TRUE(CreateDirectoryW(WideOf(ChangeFolder()).c_str(), nullptr));
        } else {
            ASSERT_TRUE(standin::MakeProtectedFolder(WideOf(ChangeFolder())));
            if (c.sddl != nullptr) {
                ASSERT_TRUE(standin::SetSecurityBySddl(WideOf(ChangeFolder()), c.sddl));
            }
        }
        if (c.link) {
            // What it leads to is the module's folder, which any program of the user may write.
            standin::FileModel link;
            link.label = "folder link";
            link.reparsePoint = true;
            link.target = WideOf(ModuleFolder());
            std::string folder = ChangeFolder();
            standin::ModelFile(WideOf(folder.substr(0, folder.size() - 1)), link);
        }
        ResetBoxes();
        AnswerBoxesWith({IDOK, IDCANCEL});
        Hide();
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, COPY_NOT_SAVED + reason}));
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
        EXPECT_EQ(ListFolder(ChangeFolder()), std::vector<std::string>{}) << "nothing kept there";
    }
}

// A record that others may change is neither written nor read; Ctrl+Z says why nothing is offered.
TEST_F(WayBackDialog, ARecordOthersMayChangeIsNotUsed) {
    Hide();
    ASSERT_EQ(g_boxes.back().text, REWROTE);
    const std::string record = ChangeFolder() + "morvane-changes.txt";
    ASSERT_TRUE(standin::SetSecurityBySddl(WideOf(record), L"D:(A;;FA;;;AU)"));
    const std::string text = RecordText();
    const std::wstring reason = L"\nThe change record " + WideOf(record) +
                                L" can be changed without administrator rights, so it is not used.";
    ResetBoxes();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{NOTHING_TO_UNDO + reason}));
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("07");
    Click(IDC_REWRITE);
    EXPECT_EQ(BoxTexts().back(), COPY_NOT_SAVED + reason);
    EXPECT_EQ(RecordText(), text);
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));
}

// A copy that others may change is never written back: the change is passed over, with its box.
TEST_F(WayBackDialog, ACopyOthersMayChangeIsNotUndone) {
    Hide();
    ASSERT_EQ(Copies().size(), 1u);
    const std::string copy = Copies()[0];
    ASSERT_TRUE(standin::SetSecurityBySddl(WideOf(ChangeFolder() + copy), L"D:(A;;0x40000000;;;S-1-5-21-0-0-0-1000)"));
    ResetBoxes();
    standin::ClearCalls();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"The saved copy " + WideOf(copy) +
                                                     L" can be changed without administrator rights, not undone."}));
    EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));
    ResetBoxes();
    PressCtrlWith('Z');
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{NOTHING_TO_UNDO})) << "passed over";
}

// The shell cannot give the folder once: that edit asks to go on without a copy, saying so; the
// next finds it again and keeps its copy.
TEST_F(WayBackDialog, AFolderThatCannotBeFoundOnceKeepsNoCopyThatOnce) {
    standin::FailFolderLookups(1);
    AnswerBoxesWith({IDOK, IDOK});
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE,
                                                     COPY_NOT_SAVED + L"\nThe folder for the copies could not be found.",
                                                     REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), WithByte(stickBefore_, 0x1C2, 0x17));
    EXPECT_TRUE(Copies().empty());
    ResetBoxes();
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("07");
    Click(IDC_REWRITE);
    EXPECT_EQ(g_boxes.back().text, REWROTE);
    EXPECT_EQ(Copies().size(), 1u);
}

// The edit lock's name taken by an object no administrator owns: refused with its own box, which
// offers no Retry, and nothing is locked or written. Wine keeps a mutex's owner as it was made.
TEST_F(WayBackDialog, AnEditLockNameTakenByAnotherOwnerRefusesTheEdit) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BUD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    HANDLE squatter = CreateMutexW(&security, FALSE, L"Global\\MorvaneDiskEdit");
    LocalFree(descriptor);
    ASSERT_NE(squatter, nullptr);
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE,
                                                     L"Another program holds the lock on disk edits, not changed."}));
    EXPECT_EQ(g_boxes.back().style, UINT(MB_ICONERROR | MB_TOPMOST)) << "no Retry";
    EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), stickBefore_);
    CloseHandle(squatter);

    ResetBoxes();
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE})) << "the name is free again";
}
