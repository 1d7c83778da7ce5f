// The main dialog: initialisation, the list refresh, the selection, and the message loop.
#include "ui/main_dialog.h"

#include <commctrl.h>

#include "core/row_text.h"
#include "core/scan.h"
#include "platform/drive_io.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/language.h"
#include "ui/window_dpi.h"

HINSTANCE g_instance;
HWND g_dialog;
HWND g_list;
HWND g_typeEdit;
HICON g_icon;

constexpr size_t ROW_TEXT_SIZE = 512;
constexpr DWORD LIST_EXTENDED_STYLE = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;

const char* GetRowText(int index, int column) {
    static char slots[4][ROW_TEXT_SIZE];
    static unsigned next = 0;
    char* text = slots[next++ % 4];
    text[0] = '\0';
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = int(ROW_TEXT_SIZE);
    SendMessageA(g_list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(&item));
    return text;
}

const char* ReadWindowText(HWND window) {
    static char slots[WINDOW_TEXT_SLOTS][WINDOW_TEXT_SLOT_SIZE];
    static unsigned next = 0;
    char* text = slots[next++ % WINDOW_TEXT_SLOTS];
    text[0] = '\0';
    // The system would read some other window's text for a null handle.
    if (window == nullptr) return text;
    int length = GetWindowTextA(window, text, int(WINDOW_TEXT_SLOT_SIZE));
    // A failed read leaves no stale bytes behind.
    if (length < 0 || size_t(length) >= WINDOW_TEXT_SLOT_SIZE) length = 0;
    text[length] = '\0';
    return text;
}

int SelectedRow() { return int(SendMessageA(g_list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

static void InsertRow(const DiskRow& row, void* context) {
    int* inserted = static_cast<int*>(context);
    RowText text;
    MakeRowText(row, &text);
    const char* columns[COLUMN_COUNT] = {text.label, text.status, text.size, text.type, text.explanation};

    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = *inserted;
    item.pszText = const_cast<char*>(columns[0]);
    int index = int(SendMessageA(g_list, LVM_INSERTITEMA, 0, LPARAM(&item)));
    if (index < 0) return;
    for (int column = 1; column < COLUMN_COUNT; ++column) {
        item.iItem = index;
        item.iSubItem = column;
        item.pszText = const_cast<char*>(columns[column]);
        SendMessageA(g_list, LVM_SETITEMA, 0, LPARAM(&item));
    }
    ++*inserted;
}

void RefreshPartitionList() {
    // Without redrawing while the rows go in, the list is painted once instead of after every
    // item and sub-item: that was two thirds of a refresh's time.
    SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
    int inserted = 0;
    ScanDrives(InsertRow, &inserted);
    SendMessageA(g_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(g_list, nullptr, TRUE);
    if (SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0) == 0) ShowMessage(MSG_NO_ACCESS);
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
    EnableWindow(release, pbr);
}

static void OnInitDialog(HWND window) {
    g_dialog = window;  // boxes of the first refresh are owned by the dialog
    InitBackupNamePattern();
    UiLanguage = GetUserDefaultLCID();
    g_list = GetDlgItem(window, IDC_LIST);
    g_typeEdit = GetDlgItem(window, IDC_TYPE_EDIT);
    LRESULT style = SendMessageA(g_list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style | LIST_EXTENDED_STYLE);
    SetListDpi(WindowDpi(window));
    ApplyLanguage(UiLanguage != LANGUAGE_JAPANESE);
    RefreshPartitionList();
    EnableWindow(GetDlgItem(window, IDC_RELEASE), FALSE);
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog(window);
            break;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
            if (wParam == IDC_LIST && header->code == LVN_ITEMCHANGED) OnSelectionChanged();
            break;
        }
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

    HWND dialog = CreateMainDialog(instance);
    if (dialog == nullptr) {
        // Without a window the loop below would wait forever; the language comes from the user.
        g_dialog = nullptr;
        UiLanguage = GetUserDefaultLCID();
        ShowMessage(MSG_NO_WINDOW);
        return 0;
    }
    g_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN));
    PostMessageA(dialog, WM_SETICON, ICON_BIG, LPARAM(g_icon));
    ShowWindow(dialog, SW_SHOW);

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
