// Save table... and Check disk: the table read afresh through the drive layer, checked, then
// written to a file the user names or shown in the check window.
#include "ui/table_flow.h"

#include <cstring>
#include <cwchar>

#include "core/table/table_checks.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "platform/drive_io.h"
#include "platform/win32/system_dll.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/dialog_state.h"
#include "ui/flow_common.h"
#include "ui/language.h"

SaveDialogRoutine AskForSavePath = nullptr;

namespace {

TableImage g_table;
TableCheck g_check;

// The drive of the selected row, a primary, GPT or logical row's.
bool SelectedDrive(unsigned* drive) {
    int selected = SelectedRow();
    return selected >= 0 && LabelDrive(GetRowText(selected, 0), drive);
}

ReportLanguage WindowLanguage() {
    return UiLanguage == LANGUAGE_JAPANESE ? ReportLanguage::Japanese : ReportLanguage::English;
}

// Reads and checks drive n's table into g_table and g_check; a box says why where it cannot.
bool ReadAndCheck(unsigned n) {
    TableReadResult result;
    {
        WaitCursor wait;
        ClearDriveError();
        result = ReadDriveTable(n, &g_table);
        if (result == TableReadResult::Read) CheckTable(g_table, &g_check);
    }
    switch (result) {
        case TableReadResult::Read:
            return true;
        case TableReadResult::NoSectorZero:
        case TableReadResult::SectorSize:  // 1024 or 2048 bytes: no last drive error to say so
            ShowMessageWithLine(DriveReasonLine(LastDriveError()), MSG_TABLE_NOT_READ, int(n));
            return false;
        case TableReadResult::TooLarge:
            ShowMessage(MSG_TABLE_TOO_LARGE, int(n), TABLE_EBR_LIMIT, TABLE_ARRAY_BYTES_LIMIT);
            return false;
    }
    return false;
}

HMODULE g_dialogs = nullptr;
HMODULE g_shell = nullptr;

constexpr int PERSONAL_FOLDER = 0x0005;  // CSIDL_PERSONAL: the user's Documents

// The user's Documents folder, or the empty text where the shell gives none.
void DocumentsFolder(wchar_t (&folder)[MAX_PATH]) {
    folder[0] = L'\0';
    using FolderPathRoutine = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    if (g_shell == nullptr) g_shell = SystemDll(L"shell32.dll");
    auto folderPath = Lookup<FolderPathRoutine>(g_shell, "SHGetFolderPathW");
    if (folderPath == nullptr || FAILED(folderPath(nullptr, PERSONAL_FOLDER, nullptr, 0, folder))) folder[0] = L'\0';
}

constexpr size_t PATH_UNITS = 32768;
wchar_t g_path[PATH_UNITS];

// The path the user chose in the standard save dialog, which asks itself before a file is
// replaced. False where the user cancelled or the dialog could not be shown.
bool AskForPath(unsigned n, const UtcTime& when) {
    SaveDialogRoutine save = AskForSavePath;
    if (save == nullptr) {
        if (g_dialogs == nullptr) g_dialogs = SystemDll(L"comdlg32.dll");
        save = Lookup<SaveDialogRoutine>(g_dialogs, "GetSaveFileNameW");
    }
    if (save == nullptr) return false;  // no save dialog in this system
    const char* proposed = FormatText("PhysicalDrive%u-%04u%02u%02u-%02u%02u%02u.txt", n, when.year, when.month,
                                      when.day, when.hour, when.minute, when.second);
    MultiByteToWideChar(CP_ACP, 0, proposed, -1, g_path, int(PATH_UNITS));
    wchar_t folder[MAX_PATH];
    DocumentsFolder(folder);
    // "Table files (*.txt)", then its pattern, each terminated, and the end of the list.
    wchar_t filter[96];
    WideWordOf(WORD_TABLE_FILE_TYPE, filter, 80);
    std::memcpy(filter + std::wcslen(filter) + 1, L"*.txt\0", 7 * sizeof(wchar_t));
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = g_dialog;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = g_path;
    dialog.nMaxFile = DWORD(PATH_UNITS);
    dialog.lpstrInitialDir = folder[0] != L'\0' ? folder : nullptr;
    dialog.lpstrDefExt = L"txt";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
    BusyScope busy;
    return save(&dialog) != FALSE;
}

// The file's text goes out through this buffer.
struct FileOut {
    HANDLE file;
    DWORD error;
    size_t used;
    char buffer[64 * 1024];
};
FileOut g_out;

bool WriteBuffered(FileOut& out) {
    if (out.used == 0) return true;
    DWORD written = 0;
    if (!WriteFile(out.file, out.buffer, DWORD(out.used), &written, nullptr) || written != out.used) {
        out.error = GetLastError();
        return false;
    }
    out.used = 0;
    return true;
}

bool ToFile(void* context, const char* text, size_t length) {
    FileOut& out = *static_cast<FileOut*>(context);
    while (length > 0) {
        if (out.used == sizeof out.buffer && !WriteBuffered(out)) return false;
        size_t n = sizeof out.buffer - out.used;
        if (n > length) n = length;
        std::memcpy(out.buffer + out.used, text, n);
        out.used += n;
        text += n;
        length -= n;
    }
    return true;
}

wchar_t g_aside[PATH_UNITS];

// The file written whole beside its place under a name of its own, flushed, then moved over the
// chosen name in one step: a file of that name is replaced only by a whole one. 0, or the error.
DWORD WriteTableFile(const UtcTime& when) {
    const size_t length = std::wcslen(g_path);
    static const wchar_t SUFFIX[] = L".morvane-new";
    const size_t suffix = sizeof SUFFIX / sizeof SUFFIX[0];
    if (length + suffix >= PATH_UNITS) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(g_aside, g_path, length * sizeof(wchar_t));
    std::memcpy(g_aside + length, SUFFIX, suffix * sizeof(wchar_t));
    // A new file only: never one that is there, nor what a link there points to.
    HANDLE file = CreateFileW(g_aside, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    g_out.file = file;
    g_out.error = 0;
    g_out.used = 0;
    bool written = WriteTableText(g_table, g_check, when, WindowLanguage(), ToFile, &g_out) && WriteBuffered(g_out);
    if (written && !FlushFileBuffers(file)) {
        g_out.error = GetLastError();
        written = false;
    }
    CloseHandle(file);
    if (written && !MoveFileExW(g_aside, g_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        g_out.error = GetLastError();
        written = false;
    }
    if (written) return 0;
    DeleteFileW(g_aside);
    return g_out.error != 0 ? g_out.error : DWORD(ERROR_WRITE_FAULT);
}

// The report as UTF-8, then as the window shows it.
constexpr size_t REPORT_SIZE = 256 * 1024;
char g_report[REPORT_SIZE];
size_t g_reportLength = 0;
wchar_t g_wideReport[REPORT_SIZE];
unsigned g_reportDrive = 0;

bool ToReport(void*, const char* text, size_t length) {
    if (length >= REPORT_SIZE - g_reportLength) return false;
    std::memcpy(g_report + g_reportLength, text, length);
    g_reportLength += length;
    g_report[g_reportLength] = '\0';
    return true;
}

INT_PTR CALLBACK CheckWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: {
            wchar_t text[128];
            const char* caption = FormatText(WordOf(WORD_CHECK_CAPTION), int(g_reportDrive));
            SetWindowTextW(window, WidenCatalogueText(caption, text, 128));
            SetDlgItemTextW(window, IDC_CHECK_COPY, WideWordOf(WORD_BUTTON_COPY, text, 128));
            SetDlgItemTextW(window, IDCANCEL, WideWordOf(WORD_BUTTON_CLOSE, text, 128));
            // Text set by the program is not bound by the limit of what a user may type.
            SetDlgItemTextW(window, IDC_CHECK_TEXT, g_wideReport);
            SetFocus(GetDlgItem(window, IDCANCEL));
            return FALSE;  // the focus is set: the report is not selected whole
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(window, IDCANCEL);
                return TRUE;
            }
            if (LOWORD(wParam) == IDC_CHECK_COPY) {
                PutOnClipboard(window, g_wideReport, std::wcslen(g_wideReport) + 1);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

}  // namespace

void SaveTableOfSelectedRow() {
    unsigned n = 0;
    if (!SelectedDrive(&n) || !ReadAndCheck(n)) return;
    const UtcTime when = CurrentUtcTime();
    if (!AskForPath(n, when)) {
        FileDialogFailed();  // its box, where it failed; a Cancel says nothing
        return;
    }
    DWORD error = 0;
    {
        WaitCursor wait;
        error = WriteTableFile(when);
    }
    // Both boxes name the drive and the file; a failure says why on a line of its own.
    ShowMessageWithDiskNamedLine(g_table.identity, g_path, error != 0 ? DriveReasonLine(error) : nullptr,
                                 error != 0 ? MSG_TABLE_NOT_SAVED : MSG_TABLE_SAVED, int(n), WIDE_NAME_MARK);
}

void CheckDiskOfSelectedRow() {
    unsigned n = 0;
    if (!SelectedDrive(&n) || !ReadAndCheck(n)) return;
    g_reportLength = 0;
    WriteCheckReport(g_table, g_check, WindowLanguage(), ToReport, nullptr);
    if (MultiByteToWideChar(CP_UTF8, 0, g_report, int(g_reportLength) + 1, g_wideReport, int(REPORT_SIZE)) == 0) {
        g_wideReport[0] = L'\0';
    }
    g_reportDrive = n;
    BusyScope busy;
    DialogBoxParamW(g_instance, MAKEINTRESOURCEW(IDD_CHECK), g_dialog, CheckWindowProc, 0);
}
