// The real dialog over the stand-in: Save table... and Check disk on the list's menu in both
// languages, the check window's report with Copy and Esc, and the saved file written whole in its
// place through the save dialog (a recorder here, in place of the system's), read back as an exact
// copy of the disk's table, with nothing written to the disk; a save that cannot be done ends in
// its box, leaving no file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/table/table_file.h"
#include "resources/resource.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/flow_common.h"
#include "ui/main_dialog.h"
#include "ui/restore_flow.h"
#include "ui/table_flow.h"

namespace {

// Each Open adds one disk under this number, so its rows are disk1-g1 and disk1-g2 and its report
// names PhysicalDrive1.
constexpr unsigned DRIVE = 1;
// The count stays the same for both sector sizes, so the disk's size follows the sector: 16384 *
// 512 bytes is the 8.00M and 16384 * 4096 the 64.00M expected in the box after a save.
constexpr uint64_t SECTORS = 16384;

// Entries count from 0 here but from 1 in the rows and the report: Use(1, ...) is row disk1-g2 and
// "Partition 2". Its sectors 512 to 1023, both included, make 512 sectors, which at 512 bytes each
// is the 0.25M the report must show.
GptImage Image(unsigned size) {
    GptImage image(size, SECTORS);
    image.Use(0, BASIC_DATA, 256, 511, 0xC000000000000000ull, u"Data").Use(1, EFI_SYSTEM, 512, 1023);
    return image;
}

// What the check window showed.
struct CheckWindowSeen {
    bool up;
    std::wstring caption;
    std::wstring report;
    std::wstring copy;
    std::wstring close;
    // Style bits copied while the control exists, since the test looks at them only after the
    // window has closed.
    LONG_PTR reportStyle;
} g_seen;
// Read when the window comes up, so a test sets it before the command and clears it after, or the
// next check window would press Copy too.
bool g_pressCopy = false;

// Tells the check window from others by its report control and returns false for a window without
// one. The texts are copied at once into g_seen, because the test can read them only when the
// window is gone. The presses are posted, not sent, so they are handled after this function has
// returned.
bool OnCheckWindow(HWND dialog) {
    if (GetDlgItem(dialog, IDC_CHECK_TEXT) == nullptr) return false;
    g_seen.up = true;
    g_seen.caption = WindowText(dialog);
    g_seen.report = WindowText(GetDlgItem(dialog, IDC_CHECK_TEXT));
    g_seen.copy = WindowText(GetDlgItem(dialog, IDC_CHECK_COPY));
    g_seen.close = WindowText(GetDlgItem(dialog, IDCANCEL));
    g_seen.reportStyle = GetWindowLongPtrW(GetDlgItem(dialog, IDC_CHECK_TEXT), GWL_STYLE);
    // Posted ahead of the Esc below: posted messages are taken in order, so the copy is done
    // before the window closes.
    if (g_pressCopy) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CHECK_COPY, BN_CLICKED), 0);
    // Esc in the window, as the keyboard gives it to the focused control.
    PostMessageW(GetDlgItem(dialog, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 0);
    return true;
}

// The save dialog as the user answers it: what it was given, and the path typed, or Cancel.
struct SaveAsked {
    // Open sets it back to zero, so a count of 1 means one dialog since the last Open.
    unsigned times;
    std::wstring proposed;
    std::wstring folder;
    std::wstring extension;
    DWORD flags;
} g_asked;
// An empty path stands for Cancel. Open does not reset it, so a test that saves sets or clears it
// before the command.
std::wstring g_answerPath;

// Takes the place of the system's save dialog through AskForSavePath. The proposed name and the
// answer share the buffer lpstrFile, so the proposal has to be recorded before the answer is
// written over it.
BOOL WINAPI AnswerSave(OPENFILENAMEW* dialog) {
    ++g_asked.times;
    g_asked.proposed = dialog->lpstrFile;
    g_asked.folder = dialog->lpstrInitialDir != nullptr ? dialog->lpstrInitialDir : L"";
    g_asked.extension = dialog->lpstrDefExt != nullptr ? dialog->lpstrDefExt : L"";
    g_asked.flags = dialog->Flags;
    // The system's dialog returns FALSE for Cancel as well; the buffer then keeps the proposed
    // name.
    if (g_answerPath.empty()) return FALSE;
    // wcsncpy fills the rest of its count with zeros, so nothing of a longer proposed name is left
    // behind a shorter path.
    wcsncpy(dialog->lpstrFile, g_answerPath.c_str(), dialog->nMaxFile - 1);
    return TRUE;
}

// Runs the dialog against one modelled disk. A test calls Open first, which builds the disk,
// selects a row and sets the hooks; it then gives a command and checks the boxes, g_seen, g_asked
// and the recorded calls. TearDown takes the hooks out again.
class TableDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin::Install()); }
    // Runs even when an ASSERT has ended the test early, so clearing up belongs here. Open handles
    // are counted once the main dialog is closed.
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        // The hooks are globals and outlive the fixture; left set, they would answer for a later
        // test in the same process.
        AskForSavePath = nullptr;
        OpenTableFileDialog = nullptr;
        FileDialogError = nullptr;
        HandleOwnDialogs(nullptr);
        RemoveChangeFiles();
        InitBackupNamePattern();
        for (const std::string& name : ListFolder(ModuleFolder())) {
            // Only names beginning with "table-" are removed, so a file that a test saves beside
            // the executable must begin that way.
            if (name.find("table-") == 0) RemoveFile(ModuleFolder() + name);
        }
    }

    void Open(unsigned size) {
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        image_ = Image(size);
        standin::DiskModel disk = standin::Disk(DRIVE, image_.bytes, size);
        // The size is in bytes, so it grows with the sector size while the number of sectors stays
        // the same.
        disk.size = SECTORS * size;
        standin::AddDisk(disk);
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        ResetBoxes();
        ASSERT_GE(RowOf("disk1-g2"), 0);
        SelectRow(RowOf("disk1-g2"));
        // Opening the dialog and filling the list came before this, so the calls checked later are
        // those of the command under test.
        standin::ClearCalls();
        // Both recorders start empty on every Open, also when a test opens the dialog again in a
        // loop.
        g_seen = CheckWindowSeen{};
        g_asked = SaveAsked{};
        AskForSavePath = AnswerSave;
        HandleOwnDialogs(OnCheckWindow);
    }

    // Looks at it from two sides: no write among the calls recorded since Open cleared them, and
    // the disk's bytes still equal to the image it was made from.
    void ExpectNothingWritten() {
        EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
        EXPECT_EQ(image_.bytes, standin::DiskBytes(DRIVE, 0, image_.bytes.size()));
    }

    // Open replaces this image before a test compares anything with it.
    GptImage image_{512, 64};
};

// For an id that is not in the menu the text stays empty and GetMenuState gives all bits set,
// MF_GRAYED among them, so a missing item also fails the checks for an enabled one.
std::wstring MenuText(HMENU menu, UINT id, UINT* state) {
    wchar_t text[128] = L"";
    GetMenuStringW(menu, id, text, 128, MF_BYCOMMAND);
    *state = GetMenuState(menu, id, MF_BYCOMMAND);
    return text;
}

TEST_F(TableDialog, TheMenuOffersTheThreeCommandsInBothLanguages) {
    Open(512);
    struct {
        bool english;
        const wchar_t* save;
        const wchar_t* check;
        const wchar_t* restore;
    } languages[] = {{true, L"&Save table...\tCtrl+S", L"Check &disk", L"&Restore table..."},
                     {false, L"\u30C6\u30FC\u30D6\u30EB\u3092\u4FDD\u5B58(&S)...\tCtrl+S",
                      L"\u30C7\u30A3\u30B9\u30AF\u3092\u691C\u67FB(&D)",
                      L"\u30C6\u30FC\u30D6\u30EB\u3092\u5FA9\u5143(&R)..."}};
    for (const auto& language : languages) {
        ApplyLanguage(language.english);
        SelectRow(0);
        // Built anew after each change of language or selection, as the texts and the graying are
        // checked for that state; the test destroys each menu itself.
        HMENU menu = BuildListMenu();
        UINT state = 0;
        EXPECT_EQ(language.save, MenuText(menu, IDM_SAVE_TABLE, &state));
        EXPECT_EQ(0u, state & MF_GRAYED);
        EXPECT_EQ(language.check, MenuText(menu, IDM_CHECK_DISK, &state));
        EXPECT_EQ(0u, state & MF_GRAYED);
        EXPECT_EQ(language.restore, MenuText(menu, IDM_RESTORE_TABLE, &state));
        EXPECT_EQ(0u, state & MF_GRAYED);
        DestroyMenu(menu);
        // With no row selected there is no disk to save or check, so both commands must be grayed.
        SelectRow(-1);
        menu = BuildListMenu();
        MenuText(menu, IDM_SAVE_TABLE, &state);
        EXPECT_NE(0u, state & MF_GRAYED);
        MenuText(menu, IDM_CHECK_DISK, &state);
        EXPECT_NE(0u, state & MF_GRAYED);
        DestroyMenu(menu);
    }
}

TEST_F(TableDialog, CheckDiskShowsTheReportInTheWindowsLanguageAndEscClosesIt) {
    Open(512);
    // The hook has to know this before the window appears, so it is set ahead of the command.
    g_pressCopy = true;
    Command(IDM_CHECK_DISK);
    g_pressCopy = false;
    ASSERT_TRUE(g_seen.up);
    EXPECT_TRUE(g_boxes.empty()) << LastBoxText();
    EXPECT_EQ(L"Check disk: PhysicalDrive1", g_seen.caption);
    EXPECT_EQ(L"Copy", g_seen.copy);
    EXPECT_EQ(L"Close", g_seen.close);
    // Found at position 0 means that the report begins with these lines.
    EXPECT_EQ(0, g_seen.report.find(L"PhysicalDrive1\r\nModel: ATA STANDIN DISK\r\n")) << Utf8Of(g_seen.report);
    EXPECT_NE(std::wstring::npos, g_seen.report.find(L"Partition 2: start 512, end 1023, 512 sectors, 0.25M, type EF00"));
    EXPECT_NE(std::wstring::npos, g_seen.report.find(L"    name \"Data\"\r\n"));
    EXPECT_NE(std::wstring::npos, g_seen.report.find(L"\r\nProblems:\r\nNo problems found.\r\n"));
    EXPECT_NE(0, g_seen.reportStyle & ES_READONLY);
    EXPECT_NE(0, g_seen.reportStyle & ES_MULTILINE);
    EXPECT_NE(0, g_seen.reportStyle & WS_VSCROLL);
    // Copy put the whole report on the clipboard.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle stays the clipboard's: it is locked, copied into a string and unlocked before
    // CloseClipboard, and never freed here.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::wstring copied = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : L"";
    if (data != nullptr) GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(g_seen.report, copied);
    ExpectNothingWritten();

    ApplyLanguage(false);
    RefreshPartitionList();
    SelectRow(RowOf("disk1-g1"));
    Command(IDM_CHECK_DISK);
    // g_seen still holds the English texts if no second window came up, so these comparisons fail
    // in that case too.
    EXPECT_EQ(L"\u30C7\u30A3\u30B9\u30AF\u306E\u691C\u67FB: \u7269\u7406\u30C9\u30E9\u30A4\u30D61", g_seen.caption);
    EXPECT_EQ(L"\u30B3\u30D4\u30FC", g_seen.copy);
    EXPECT_EQ(L"\u9589\u3058\u308B", g_seen.close);
    EXPECT_NE(std::wstring::npos, g_seen.report.find(L"\u554F\u984C\u306F\u898B\u3064\u304B\u308A\u307E\u305B\u3093\u3067\u3057\u305F\u3002"));
}

TEST_F(TableDialog, SaveWritesTheWholeFileInItsPlaceAndNothingToTheDisk) {
    for (unsigned size : {512u, 4096u}) {
        Open(size);
        const std::string path = ModuleFolder() + "table-saved.txt";
        // Any of these bytes left in the file would reach ReadTableFile below, which gets the
        // whole file and must find it Exact.
        WriteWholeFile(path, std::vector<uint8_t>(100000, 'x'));  // replaced, once the dialog asked
        g_answerPath = WideOf(path);
        // This save goes by the shortcut, the others by the menu command, so the key's way to the
        // command is covered as well.
        PressCtrlWith('S');
        PumpMessages();
        ASSERT_EQ(1u, g_asked.times) << size;
        EXPECT_EQ(0u, g_asked.proposed.find(L"PhysicalDrive1-"));
        // The proposal is a bare file name with no folder in it.
        EXPECT_EQ(std::wstring::npos, g_asked.proposed.find(L'\\'));
        // The time differs from run to run, so the length is checked: 15 for "PhysicalDrive1-", 15
        // for the date, dash and time, and 4 for ".txt" make 34.
        EXPECT_EQ(34u, g_asked.proposed.size()) << Utf8Of(g_asked.proposed);  // PhysicalDrive1-yyyymmdd-hhmmss.txt
        EXPECT_EQ(L"txt", g_asked.extension);
        EXPECT_NE(0u, g_asked.flags & OFN_OVERWRITEPROMPT);
        ASSERT_EQ(1u, g_boxes.size());
        EXPECT_EQ(L"The table of PhysicalDrive1 is saved in " + WideOf(path) + L".\n(ATA STANDIN DISK, " +
                      (size == 512 ? L"8.00M" : L"64.00M") + L", SATA)",
                  g_boxes[0].text);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(ReadWholeFile(path, &saved));
        static TableImage table;
        ASSERT_EQ(TableFileVerdict::Exact, ReadTableFile(saved.data(), saved.size(), &table)) << size;
        EXPECT_EQ(size, table.sectorSize);
        EXPECT_STREQ("ATA STANDIN DISK", table.identity.model);
        for (unsigned i = 0; i < table.count; ++i) {
            // i is the sector's place in the file and lba its place on the disk, so each saved
            // sector is held against the image at its own address.
            EXPECT_EQ(0, std::memcmp(TableSectorBytes(table, i), image_.Sector(table.sectors[i].lba), size)) << i;
        }
        // Other files beside the executable are passed over; of the names beginning with "table-"
        // only the saved file may be there.
        EXPECT_EQ((std::vector<std::string>{"table-saved.txt"}), [] {
            std::vector<std::string> ours;
            for (const std::string& name : ListFolder(ModuleFolder())) {
                if (name.find("table-") == 0) ours.push_back(name);
            }
            return ours;
        }());
        ExpectNothingWritten();
        CloseMainDialog();
    }
}

TEST_F(TableDialog, ASaveThatCannotBeDoneEndsInItsBoxAndLeavesNoFile) {
    Open(512);
    // The folder does not exist, so the file cannot be created; the save must not make the folder
    // either.
    const std::string path = ModuleFolder() + "table-missing\\saved.txt";
    g_answerPath = WideOf(path);
    Command(IDM_SAVE_TABLE);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(0u, g_boxes[0].text.find(L"The table of PhysicalDrive1 could not be saved in " + WideOf(path) + L".\n(ATA STANDIN DISK"))
        << Utf8Of(g_boxes[0].text);
    // The style also carries the buttons, so the mask leaves the icon alone to be compared.
    EXPECT_EQ(MB_ICONERROR, g_boxes[0].style & MB_ICONMASK);
    EXPECT_FALSE(PathExists(ModuleFolder() + "table-missing"));
    // Cancel in the dialog: nothing, and no box.
    ResetBoxes();
    // The empty path makes AnswerSave return FALSE, as Cancel does.
    g_answerPath.clear();
    Command(IDM_SAVE_TABLE);
    EXPECT_TRUE(g_boxes.empty()) << LastBoxText();
    ApplyLanguage(false);
    RefreshPartitionList();
    SelectRow(RowOf("disk1-g1"));
    ResetBoxes();
    const std::string saved = ModuleFolder() + "table-ja.txt";
    g_answerPath = WideOf(saved);
    Command(IDM_SAVE_TABLE);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(0u, g_boxes[0].text.find(L"\u7269\u7406\u30C9\u30E9\u30A4\u30D61\u306E\u30C6\u30FC\u30D6\u30EB\u3092" +
                                        WideOf(saved) + L"\u306B\u4FDD\u5B58\u3057\u307E\u3057\u305F\u3002"))
        << Utf8Of(g_boxes[0].text);
    ExpectNothingWritten();
}

// A file dialog that cannot be shown, Save table's or Restore table's: its box in each language,
// no file and nothing written; the same dialogs cancelled say nothing.
BOOL WINAPI RefuseToOpen(OPENFILENAMEW*) { return FALSE; }
// Zero means that the user cancelled, as with CommDlgExtendedError; another value means that the
// dialog failed.
DWORD g_dialogError = 0;
DWORD WINAPI DialogError() { return g_dialogError; }

// Both dialogs return FALSE throughout: Restore's through RefuseToOpen, Save's through AnswerSave
// with an empty path. Only the error code tells failure from Cancel, so each command runs once
// with a code and must show one box, then once with zero and must show none.
TEST_F(TableDialog, AFileDialogThatCannotBeShownSaysSo) {
    Open(512);
    OpenTableFileDialog = RefuseToOpen;
    FileDialogError = DialogError;
    g_answerPath.clear();
    const struct {
        bool english;
        const wchar_t* text;
    } languages[] = {
        {true, L"The file dialog cannot be opened, not changed."},
        {false, L"\u30D5\u30A1\u30A4\u30EB\u3092\u9078\u3076\u753B\u9762\u3092\u958B\u3051\u306A\u3044\u306E\u3067"
                L"\u66F8\u304D\u63DB\u3048\u307E\u305B\u3093\u3002"},
    };
    for (const auto& language : languages) {
        ApplyLanguage(language.english);
        RefreshPartitionList();
        SelectRow(RowOf("disk1-g2"));
        for (UINT command : {UINT(IDM_SAVE_TABLE), UINT(IDM_RESTORE_TABLE)}) {
            SCOPED_TRACE(std::to_string(command) + (language.english ? " en" : " ja"));
            g_dialogError = 0x0002;  // CDERR_INITIALIZATION
            ResetBoxes();
            Command(command);
            ASSERT_EQ(1u, g_boxes.size()) << LastBoxText();
            EXPECT_EQ(g_boxes[0].text, language.text);
            EXPECT_EQ(MB_ICONERROR, g_boxes[0].style & MB_ICONMASK);
            g_dialogError = 0;  // cancelled
            ResetBoxes();
            Command(command);
            EXPECT_TRUE(g_boxes.empty()) << LastBoxText();
        }
    }
    // A file saved under the proposed name would begin like this, so none may be found.
    for (const std::string& name : ListFolder(ModuleFolder())) EXPECT_NE(name.find("PhysicalDrive1-"), 0u) << name;
    ExpectNothingWritten();
}

}  // namespace
