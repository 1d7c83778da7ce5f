// The main dialog: initialisation, the first scan, the selection, disks that come and go, the
// list's menu, and the message loop.
#include "ui/main_dialog.h"

#include <commctrl.h>
#include <dbt.h>

#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "core/listing/disk_text.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/mbr/type_warnings.h"
#include "platform/drive_io.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/commands.h"
#include "ui/dialog_state.h"
#include "ui/flow_common.h"
#include "ui/language.h"
#include "ui/main_marks.h"
#include "ui/partition_list.h"
#include "ui/window_dpi.h"

constexpr DWORD LIST_EXTENDED_STYLE = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_INFOTIP;

// The disk device interface class; named here rather than defined by a header in every unit.
constexpr GUID DISK_INTERFACE_CLASS = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// A disk announced is not always ready to be read, and one card or stick brings several
// announcements: all that come within about a second make one rebuild, once the last is a second old.
constexpr UINT_PTR DISK_CHANGE_TIMER = 1;
constexpr UINT DISK_CHANGE_DELAY_MS = 1000;

static HDEVNOTIFY g_diskNotification = nullptr;

// The first scan reads the disks on a thread of its own, begun when the dialog is given its font,
// before the dialog manager makes the controls: while the controls are made and the captions and
// columns set, most of the start's own time, the disks are read, and the initialisation then lists
// the rows of that scan from what it kept (ListLastScan), reading no disk again, however many rows
// it gave. Meanwhile the dialog thread touches nothing the scan does (the listing, the backups,
// the drive layer's last error, the text slots, the system routines looked up by name), and the
// thread touches no window.
static HANDLE g_firstScan = nullptr;  // begun, and not yet listed or ended
static bool g_initialised = false;    // the dialog has come to its initialisation

static void IgnoreRow(const DiskRow&, void*) {}

static DWORD WINAPI FirstScan(void*) {
    ScanDrives(IgnoreRow, nullptr);
    return 0;
}

// Once per dialog. The backups' names are formed, and the window's dpi routine looked up by
// name, before the thread runs and not while it does. Without a thread, the first scan later
// runs as a refresh does.
static void BeginFirstScan(HWND window) {
    if (g_firstScan != nullptr) return;
    InitBackupNamePattern();
    WindowDpi(window);
    g_firstScan = CreateThread(nullptr, 0, FirstScan, nullptr, 0, nullptr);
    START_MARK("scan_begun");
}

// Waits for the thread of a first scan, where one runs.
static void EndFirstScan() {
    if (g_firstScan == nullptr) return;
    WaitForSingleObject(g_firstScan, INFINITE);
    CloseHandle(g_firstScan);
    g_firstScan = nullptr;
}

static void ListFirstScan() {
    if (g_firstScan == nullptr) {
        RefreshPartitionList();
        return;
    }
    if (WaitForSingleObject(g_firstScan, 0) == WAIT_TIMEOUT) {
        WaitCursor wait;  // only where the disks still keep the start waiting
        EndFirstScan();
    } else {
        EndFirstScan();
    }
    ListLastScan();
}

// The selected row, remembered across a rebuild: its label and its disk as the scan saw it.
struct RememberedRow {
    bool any;
    char label[16];
    DiskIdentity identity;
    uint32_t startCrc;
};

static uint32_t StartCrc(const ListedDrive& listed) { return Crc32(listed.start, SCAN_READ_SIZE); }

static RememberedRow RememberSelection() {
    RememberedRow row = {};
    int selected = SelectedRow();
    unsigned drive = 0;
    const char* label = selected < 0 ? "" : GetRowText(selected, 0);
    if (!LabelDrive(label, &drive)) return row;
    row.any = true;
    std::strncpy(row.label, label, sizeof row.label - 1);
    row.identity = ListedDriveOf(drive).identity;
    row.startCrc = StartCrc(ListedDriveOf(drive));
    return row;
}

// Selects the row of the same label again where the same disk came back under it.
static void RestoreSelection(const RememberedRow& row) {
    if (!row.any) return;
    int count = int(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        unsigned drive = 0;
        if (std::strcmp(GetRowText(i, 0), row.label) != 0 || !LabelDrive(row.label, &drive)) continue;
        const ListedDrive& listed = ListedDriveOf(drive);
        if (!SameDiskIdentity(row.identity, listed.identity) || !SameDiskIdentity(listed.identity, row.identity) ||
            StartCrc(listed) != row.startCrc) {
            return;
        }
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(g_list, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&item));
        SendMessageA(g_list, LVM_ENSUREVISIBLE, WPARAM(i), FALSE);
        return;
    }
}

static void RebuildForDiskChange() {
    RememberedRow row = RememberSelection();
    RefreshPartitionList();
    RestoreSelection(row);
}

static void OnDisksChanged() {
    // One rebuild covers every announcement so far, whichever way it came.
    KillTimer(g_dialog, DISK_CHANGE_TIMER);
    NoteRebuildPosted(false);
    if (AnythingUp()) {
        DeferRebuild();
        return;
    }
    RebuildForDiskChange();
}

// Disks come and go with an arrival or removal of the disk interface, and cards in a reader with
// one of a volume (with or without DBTF_MEDIA); other device changes (a mouse sends
// DBT_DEVNODES_CHANGED too) leave the list alone.
static void OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr ||
        (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE && header->dbch_devicetype != DBT_DEVTYP_VOLUME)) {
        return;
    }
    NoteRebuildPosted(true);
    // Set again, the timer starts over; where none can be had, the rebuild comes at once.
    if (SetTimer(g_dialog, DISK_CHANGE_TIMER, DISK_CHANGE_DELAY_MS, nullptr) == 0) {
        PostMessageA(g_dialog, WM_APP_DISKS_CHANGED, 0, 0);
    }
}

static void RegisterForDisks(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = DISK_INTERFACE_CLASS;
    g_diskNotification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// Once the window is shown and painted. The registration for disk notices waits until now: under
// Wine it starts a thread that talks to the device service, which slowed the start by 1 to 4 % of
// the minimal dialog's time in alternating runs here. A disk that came or went between the first
// scan and the registration told no one, so the disks are read once more, now that every change
// is announced, and the list is rebuilt where this scan would show other rows.
static void OnStarted() {
    RedrawWindow(g_dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    START_MARK("painted");
    if (g_diskNotification == nullptr) RegisterForDisks(g_dialog);
    if (AnythingUp()) {
        DeferRebuild();
        return;
    }
    if (ScannedRowsCrc() != ShownRowsCrc()) RebuildForDiskChange();
    START_MARK("disks_checked");
    // Volumes that came since a show could not give their letters back get them now.
    BusyScope busy;
    GiveDueLettersAtStart();
}

// The tip of a row: its disk's model, size, bus and "removable", where the system named them.
static void OnInfoTip(NMLVGETINFOTIPW* tip) {
    if (tip->pszText == nullptr || tip->cchTextMax <= 0) return;
    tip->pszText[0] = L'\0';
    unsigned drive = 0;
    if (!LabelDrive(GetRowText(tip->iItem, 0), &drive)) return;
    char described[FORMAT_MAX_CHARS];
    if (DescribeDisk(ListedDriveOf(drive).identity, WordOf(WORD_REMOVABLE), described, sizeof described) == 0) return;
    WidenCatalogueText(described, tip->pszText, tip->cchTextMax);
}

// An item of the list's menu with its text in the window's language.
static void AppendWord(HMENU menu, UINT flags, UINT id, WordId word) {
    wchar_t text[64];
    AppendMenuW(menu, flags, id, WideWordOf(word, text, 64));
}

HMENU BuildListMenu() {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return nullptr;
    // Hide on the types Windows reads, Unhide on their hidden forms; both disabled elsewhere.
    int selected = SelectedRow();
    uint32_t code = selected < 0 ? 0x100 : ParseHex(GetRowText(selected, 3));
    uint8_t changed = 0;
    bool hideable = code <= 0xFF && HiddenTypeOf(uint8_t(code), &changed);
    bool unhideable = code <= 0xFF && ShownTypeOf(uint8_t(code), &changed);
    // A GPT row: by its attribute, and only on basic data, the one type whose hiding Windows honours.
    unsigned drive = 0;
    unsigned number = 0;
    if (selected >= 0 && ParseGptRowLabel(GetRowText(selected, 0), &drive, &number)) {
        const GptRow* row = ListedGptRow(drive, number);
        bool basicData = row != nullptr && IsBasicDataType(row->typeGuid);
        bool hidden = row != nullptr && (row->attributes & GPT_ATTRIBUTE_HIDDEN) != 0;
        hideable = basicData && !hidden;
        unhideable = basicData && hidden;
    }
    AppendWord(menu, MF_STRING, IDM_UNDO, WORD_MENU_UNDO);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendWord(menu, MF_STRING | (hideable ? 0 : MF_GRAYED), IDM_HIDE, WORD_MENU_HIDE);
    AppendWord(menu, MF_STRING | (unhideable ? 0 : MF_GRAYED), IDM_UNHIDE, WORD_MENU_UNHIDE);
    AppendWord(menu, MF_STRING | (selected < 0 ? MF_GRAYED : 0), IDM_COPY, WORD_MENU_COPY);
    // The whole table of the selected row's disk.
    const UINT any = selected < 0 ? MF_GRAYED : 0;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendWord(menu, MF_STRING | any, IDM_SAVE_TABLE, WORD_MENU_SAVE_TABLE);
    AppendWord(menu, MF_STRING | any, IDM_CHECK_DISK, WORD_MENU_CHECK_DISK);
    AppendWord(menu, MF_STRING | any, IDM_RESTORE_TABLE, WORD_MENU_RESTORE_TABLE);
    return menu;
}

// At the mouse, or, from the keyboard (Shift+F10, the menu key), at the selected row.
static void ShowListMenu(LPARAM where) {
    POINT at = {short(LOWORD(where)), short(HIWORD(where))};
    if (where == LPARAM(-1)) {
        RECT row = {};
        int selected = SelectedRow();
        row.left = LVIR_BOUNDS;
        if (selected < 0 || !SendMessageA(g_list, LVM_GETITEMRECT, WPARAM(selected), LPARAM(&row))) {
            GetClientRect(g_list, &row);
            row.bottom = row.top;
        }
        at.x = row.left;
        at.y = row.bottom;
        ClientToScreen(g_list, &at);
    }
    HMENU menu = BuildListMenu();
    if (menu == nullptr) return;
    BusyScope busy;
    // The chosen item comes as WM_COMMAND, as a menu's items always do.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, g_dialog, nullptr);
    DestroyMenu(menu);
}

// Ctrl+Z, Ctrl+C and Ctrl+S in the list; in the type box they stay the box's own. Posted, so that the
// command runs as a menu's would, after the list is done with the key.
static void OnListKey(const NMLVKEYDOWN* key) {
    if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return;
    if (key->wVKey == 'Z') PostMessageA(g_dialog, WM_COMMAND, IDM_UNDO, 0);
    if (key->wVKey == 'C') PostMessageA(g_dialog, WM_COMMAND, IDM_COPY, 0);
    if (key->wVKey == 'S') PostMessageA(g_dialog, WM_COMMAND, IDM_SAVE_TABLE, 0);
}

static void OnSelectionChanged() {
    HWND release = GetDlgItem(g_dialog, IDC_RELEASE);
    int selected = SelectedRow();
    if (selected < 0) {
        SetWindowTextA(g_typeEdit, "");
        EnableWindow(release, FALSE);
        return;
    }
    SetWindowTextA(g_typeEdit, GetRowText(selected, 3));
    // Anywhere in the status text and in any case ("pbr" too), as it always has been: kept on purpose.
    bool pbr = FindText(GetRowText(selected, 1), "PBR", FIND_IGNORE_CASE | FIND_DBCS) != nullptr;
    // A logical row's EBR holds no boot record to release, whatever its status says.
    unsigned drive = 0;
    unsigned number = 0;
    if (ParseLogicalRowLabel(GetRowText(selected, 0), &drive, &number)) pbr = false;
    EnableWindow(release, pbr);
}

static void OnInitDialog(HWND window) {
    START_MARK("dialog_init");
    g_dialog = window;  // boxes of the first refresh are owned by the dialog
    BeginFirstScan(window);  // where the dialog was given no font
    g_initialised = true;
    UiLanguage = GetUserDefaultLCID();
    g_list = GetDlgItem(window, IDC_LIST);
    g_typeEdit = GetDlgItem(window, IDC_TYPE_EDIT);
    LRESULT style = SendMessageA(g_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style | LIST_EXTENDED_STYLE);
    // The tips' texts come back wide, so that Japanese reads right whatever the code page.
    SendMessageA(g_list, CCM_SETUNICODEFORMAT, TRUE, 0);
    SetListDpi(WindowDpi(window));
    // The columns go in without the list redrawing after each, as the rows do: that was half the
    // time the captions and columns took. The rows' end turns redrawing on again.
    SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
    ApplyLanguage(UiLanguage != LANGUAGE_JAPANESE);
    START_MARK("language");
    ListFirstScan();
    START_MARK("first_scan");
    EnableWindow(GetDlgItem(window, IDC_RELEASE), FALSE);
    PostMessageA(window, WM_APP_STARTED, 0, 0);
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // While the first scan's thread may run, the dialog leaves every message but its font, its
    // initialisation and its end to the default: none of its handlers may touch what the scan does.
    if (g_firstScan != nullptr && message != WM_SETFONT && message != WM_INITDIALOG && message != WM_DESTROY) {
        return 0;
    }
    switch (message) {
        case WM_SETFONT:
            // Sent before the controls are made, as the template asks for its font; one that
            // comes later (for another dpi) has nothing to do with the start.
            if (!g_initialised) BeginFirstScan(window);
            break;
        case WM_INITDIALOG:
            OnInitDialog(window);
            break;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            if (wParam != IDC_LIST) break;
            if (header->code == LVN_ITEMCHANGED) OnSelectionChanged();
            if (header->code == LVN_KEYDOWN) OnListKey(reinterpret_cast<const NMLVKEYDOWN*>(lParam));
            if (header->code == LVN_GETINFOTIPW) OnInfoTip(reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
            break;
        }
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == g_list) ShowListMenu(lParam);
            break;
        case WM_DEVICECHANGE:
            // Left to the default as well, which grants every query a device change asks.
            OnDeviceChange(wParam, lParam);
            break;
        case WM_APP_DISKS_CHANGED:
            OnDisksChanged();
            break;
        case WM_TIMER:
            if (wParam == DISK_CHANGE_TIMER) OnDisksChanged();
            break;
        case WM_APP_STARTED:
            OnStarted();
            break;
        case WM_DESTROY:
            // A dialog whose controls could not all be made ends before its initialisation: its
            // first scan ends first, so that no backup is cut short by the end of the process.
            EndFirstScan();
            g_initialised = false;
            KillTimer(window, DISK_CHANGE_TIMER);
            ForgetRebuild();
            if (g_diskNotification != nullptr) UnregisterDeviceNotification(g_diskNotification);
            g_diskNotification = nullptr;
            break;
        case WM_COMMAND:
            OnCommand(wParam);
            break;
        case WM_DPICHANGED:
            // The window moved to a monitor of another dpi (sent only to per-monitor v2 windows,
            // as the manifest asks for). The dialog manager, to which a 0 from here leaves the
            // message, resizes the dialog and lays out its controls; the widths of the list's
            // columns are the program's own.
            SetListDpi(LOWORD(wParam));
            break;
        case WM_SETCURSOR:
            // A cycle that waits for a volume lets the window answer: the cursor stays the wait's.
            if (!WaitCursorUp()) break;
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
            SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
            return TRUE;
        case WM_CLOSE:
            PostQuitMessage(0);
            break;
        default:
            break;
    }
    return 0;
}

HWND CreateMainDialog(HINSTANCE instance) {
    g_instance = instance;
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
}

int RunMorvane() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The list view's class must exist before the template that names it is instantiated.
    // Common controls are loaded here, not imported: an import is resolved before the entry
    // function narrows the DLL search path, and so would be the DLLs it needs in turn, which
    // would then be looked for beside the program first. The manifest still sends the name to
    // version 6. The library stays loaded for the life of the process, as its classes must.
    using InitRoutine = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    HMODULE commonControls = LoadLibraryW(L"comctl32.dll");
    InitRoutine initCommonControls = nullptr;
    if (commonControls != nullptr) {
        FARPROC found = GetProcAddress(commonControls, "InitCommonControlsEx");
        initCommonControls = reinterpret_cast<InitRoutine>(reinterpret_cast<void (*)()>(found));
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    if (initCommonControls != nullptr) initCommonControls(&controls);
    START_MARK("common_controls");

    HWND dialog = CreateMainDialog(instance);
    START_MARK("dialog_created");
    if (dialog == nullptr) {
        // Without a window the loop below would wait forever; the language comes from the user.
        g_dialog = nullptr;
        UiLanguage = GetUserDefaultLCID();
        ShowMessage(MSG_NO_WINDOW);
        return 0;
    }
    ShowWindow(dialog, SW_SHOW);
    // Loaded once the window is shown: the icon reached it only then before too, queued.
    g_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(g_icon));

    MSG message;
    BOOL got;
    // GetMessageA gives -1 on failure: that ends the loop too instead of spinning.
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        if (IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return got == 0 ? int(message.wParam) : 0;
}
