// Restore table...: the file chosen, read once into memory, every check and refusal, the
// confirmation of what changes, and the one cycle that writes the sectors that differ.
//
// The file lies in a folder of the user's, where another program may change it at any moment: it
// is read once, whole, and everything after (the checks, the confirmation, the writes) uses those
// bytes alone.
#include "ui/restore_flow.h"

#include <cstring>
#include <cwchar>

#include "core/edits/bitlocker.h"
#include "core/edits/drive_letters.h"
#include "core/edits/restore_mounts.h"
#include "core/edits/restore_plan.h"
#include "core/gpt/gpt.h"
#include "core/listing/disk_text.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/table/table_checks.h"
#include "core/table/table_file.h"
#include "core/table/table_text.h"
#include "platform/win32/system_dll.h"
#include "text/text.h"
#include "ui/flow_common.h"

OpenFileRoutine OpenTableFileDialog = nullptr;

namespace {

// The largest file read: the most the text Save table writes for the largest table can hold.
constexpr DWORD TABLE_FILE_LIMIT = DWORD(TABLE_FILE_BYTES_LIMIT);
// The most partitions the confirmation names; the others are counted.
constexpr unsigned CONFIRM_PARTITIONS = 8;

// Static: the tables are large, and the program restores one at a time on one thread.
uint8_t g_text[TABLE_FILE_LIMIT];
RestoreWork g_work;
RestoreLetters g_letters;
wchar_t g_changes[4 * FORMAT_MAX_CHARS];

// The file's name without its folder, for the boxes.
const wchar_t* BareName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        if (*at == L'\\' || *at == L'/') name = at + 1;
    }
    return name;
}

// The common dialog, loaded by its full path in the system folder, never one beside the program.
BOOL WINAPI SystemOpenDialog(OPENFILENAMEW* dialog) {
    static OpenFileRoutine routine = nullptr;
    if (routine == nullptr) routine = Lookup<OpenFileRoutine>(SystemDll(L"comdlg32.dll"), "GetOpenFileNameW");
    if (routine == nullptr) return FALSE;
    return routine(dialog);
}

// Appends a word and its terminator to a filter of the dialog.
wchar_t* PutFilterPart(wchar_t* at, const wchar_t* end, const wchar_t* text) {
    size_t length = wcslen(text);
    if (at + length + 1 >= end) return at;
    wmemcpy(at, text, length + 1);
    return at + length + 1;
}

// The path chosen, or false: cancelled, or the dialog could not be shown (after its box).
bool ChooseFile(wchar_t* path, DWORD capacity) {
    wchar_t title[64];
    wchar_t filter[160];
    wchar_t word[64];
    wchar_t* at = filter;
    const wchar_t* end = filter + sizeof filter / sizeof filter[0];
    at = PutFilterPart(at, end, WideWordOf(WORD_TABLE_FILE_TYPE, word, 64));
    at = PutFilterPart(at, end, L"*.txt");
    at = PutFilterPart(at, end, WideWordOf(WORD_ALL_FILES, word, 64));
    at = PutFilterPart(at, end, L"*.*");
    *at = L'\0';
    path[0] = L'\0';
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = g_dialog;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = capacity;
    dialog.lpstrTitle = WideWordOf(WORD_RESTORE_TITLE, title, 64);
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT;
    OpenFileRoutine open = OpenTableFileDialog != nullptr ? OpenTableFileDialog : SystemOpenDialog;
    BusyScope busy;
    if (open(&dialog)) return true;
    // Cancel says nothing; a dialog that could not be shown (its DLL or routine missing, or an
    // error it gives) says so.
    FileDialogFailed();
    return false;
}

enum class FileRead { Read, Unreadable, TooLarge };

// The whole file into g_text, once: a disk file only (no device, pipe or console), shared with
// readers alone, so that no writer changes it while it is read.
FileRead ReadWholeFile(const wchar_t* path, size_t* length, DWORD* error) {
    *length = 0;
    *error = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return FileRead::Unreadable;
    }
    FileRead result = GetFileType(file) == FILE_TYPE_DISK ? FileRead::Read : FileRead::Unreadable;
    while (result == FileRead::Read) {
        DWORD got = 0;
        uint8_t probe = 0;
        // Full, the file must end here: one byte more makes it too large.
        bool full = *length == TABLE_FILE_LIMIT;
        if (!ReadFile(file, full ? &probe : g_text + *length, full ? 1 : DWORD(TABLE_FILE_LIMIT - *length), &got,
                      nullptr)) {
            *error = GetLastError();
            result = FileRead::Unreadable;
        } else if (got == 0) {
            break;
        } else if (full) {
            result = FileRead::TooLarge;
        } else {
            *length += got;
        }
    }
    CloseHandle(file);
    return result;
}

ReportLanguage WindowLanguage() { return UiLanguage == LANGUAGE_JAPANESE ? ReportLanguage::Japanese : ReportLanguage::English; }

// The first problem of the file's table, in the window's language and the catalogue's code page.
const char* CatalogueLine(const char* utf8);
const char* FirstProblemLine() {
    static char first[TABLE_LINE_SIZE];
    if (g_work.check.count == 0) return nullptr;
    FormatTableProblem(g_work.check.problems[0], WindowLanguage(), first, sizeof first);
    return CatalogueLine(first);
}

// UTF-8 into the catalogue's code page, for a box's line; as far as it goes.
const char* CatalogueLine(const char* utf8) {
    static char converted[2 * TABLE_LINE_SIZE];
    wchar_t wide[TABLE_LINE_SIZE];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, TABLE_LINE_SIZE) <= 0 ||
        WideCharToMultiByte(932, 0, wide, -1, converted, int(sizeof converted), nullptr, nullptr) <= 0) {
        return utf8;
    }
    return converted;
}

// Appends n units of text to the changes, within their room.
void AddWide(size_t* used, const wchar_t* text, size_t n) {
    size_t capacity = sizeof g_changes / sizeof g_changes[0];
    if (*used + n + 1 > capacity) n = capacity - 1 - *used;
    wmemcpy(g_changes + *used, text, n);
    *used += n;
    g_changes[*used] = L'\0';
}

// One line of the confirmation: its word ("now:", "after:") around a partition line (UTF-8), or
// around "(none)" where that side has no such partition.
void AddPartitionSide(size_t* used, WordId side, const char* line) {
    wchar_t word[64];
    wchar_t value[TABLE_LINE_SIZE];
    WideWordOf(side, word, 64);
    if (line == nullptr || MultiByteToWideChar(CP_UTF8, 0, line, -1, value, TABLE_LINE_SIZE) <= 0) {
        WideWordOf(WORD_RESTORE_NONE, value, TABLE_LINE_SIZE);
    }
    const wchar_t* mark = wcsstr(word, L"%s");
    size_t before = mark != nullptr ? size_t(mark - word) : wcslen(word);
    AddWide(used, word, before);
    AddWide(used, value, wcslen(value));
    if (mark != nullptr) AddWide(used, mark + 2, wcslen(mark + 2));
    AddWide(used, L"\n", 1);
}

// The partitions that change, now -> after, in the file's format and sfdisk's numbering: both
// tables' lines walked together by number.
void DescribeChanges() {
    size_t used = 0;
    g_changes[0] = L'\0';
    unsigned listed = 0;
    unsigned more = 0;
    char nowLine[TABLE_LINE_SIZE];
    char afterLine[TABLE_LINE_SIZE];
    unsigned nowNumber = 0;
    unsigned afterNumber = 0;
    unsigned i = 0;
    unsigned j = 0;
    bool hasNow = FormatTablePartitionLine(g_work.now, i, &nowNumber, nowLine, sizeof nowLine);
    bool hasAfter = FormatTablePartitionLine(g_work.file, j, &afterNumber, afterLine, sizeof afterLine);
    while (hasNow || hasAfter) {
        bool takeNow = hasNow && (!hasAfter || nowNumber <= afterNumber);
        bool takeAfter = hasAfter && (!hasNow || afterNumber <= nowNumber);
        if (!(takeNow && takeAfter && std::strcmp(nowLine, afterLine) == 0)) {
            if (listed < CONFIRM_PARTITIONS) {
                AddPartitionSide(&used, WORD_RESTORE_NOW, takeNow ? nowLine : nullptr);
                AddPartitionSide(&used, WORD_RESTORE_AFTER, takeAfter ? afterLine : nullptr);
                ++listed;
            } else {
                ++more;
            }
        }
        if (takeNow) hasNow = FormatTablePartitionLine(g_work.now, ++i, &nowNumber, nowLine, sizeof nowLine);
        if (takeAfter) hasAfter = FormatTablePartitionLine(g_work.file, ++j, &afterNumber, afterLine, sizeof afterLine);
    }
    if (more != 0) {
        wchar_t line[128];
        WidenCatalogueText(FormatText(WordOf(WORD_RESTORE_MORE), int(more)), line, 128);
        AddWide(&used, line, wcslen(line));
    }
}

// The drive of any row of the list: every label begins "disk<n>-".
bool DriveOfRow(const char* label, unsigned* drive) {
    if (std::strncmp(label, "disk", 4) != 0) return false;
    unsigned n = 0;
    const char* at = label + 4;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9' && n < DRIVE_COUNT; ++at) n = n * 10 + unsigned(*at - '0');
    if (*at != '-' || n >= DRIVE_COUNT) return false;
    *drive = n;
    return true;
}

// The box of each refusal; true when the restore may be confirmed.
bool RestoreMayGoOn(RestoreVerdict verdict, const wchar_t* name) {
    const DiskIdentity& disk = g_work.now.identity;
    switch (verdict) {
        case RestoreVerdict::Ready:
            break;
        case RestoreVerdict::NoExactSectors:
            ShowMessageWithDiskNamed(disk, name, MSG_TABLE_NO_EXACT_COPY, WIDE_NAME_MARK);
            return false;
        case RestoreVerdict::Damaged:
            ShowMessageWithDiskNamed(disk, name, MSG_TABLE_FILE_DAMAGED, WIDE_NAME_MARK);
            return false;
        case RestoreVerdict::AccessFailed:
            ShowMessage(MSG_ACCESS_FAILED);
            return false;
        case RestoreVerdict::OtherDisk: {
            char described[FORMAT_MAX_CHARS];
            if (DescribeDisk(g_work.file.identity, WordOf(WORD_REMOVABLE), described, sizeof described) == 0) {
                std::strcpy(described, FormatText("PhysicalDrive%u", g_work.file.drive));
            }
            ShowMessage(MSG_TABLE_OTHER_DISK, described);
            return false;
        }
        case RestoreVerdict::Dynamic:
            ShowMessageWithDisk(disk, MSG_TABLE_DYNAMIC);
            return false;
        case RestoreVerdict::StoragePool:
            ShowMessageWithDisk(disk, MSG_TABLE_STORAGE_POOL);
            return false;
        case RestoreVerdict::TooLarge:
            ShowMessage(MSG_RESTORE_TOO_LARGE, int(RESTORE_EBR_LIMIT), int(RESTORE_ENTRY_LIMIT));
            return false;
        case RestoreVerdict::DoesNotCheck:
            ShowMessageWithDiskNamedLine(disk, name, FirstProblemLine(), MSG_TABLE_DOES_NOT_CHECK, WIDE_NAME_MARK);
            return false;
        case RestoreVerdict::AlreadyOnDisk:
            ShowMessageWithDisk(disk, MSG_TABLE_ALREADY_ON_DISK);
            return false;
    }
    if (g_work.failedAsSaved &&
        ShowMessageWithDiskNamedLine(disk, name, FirstProblemLine(), MSG_TABLE_SAME_PROBLEM, WIDE_NAME_MARK) != IDOK) {
        return false;
    }
    return true;
}

// What changes, confirmed; then the warning of a disk whose next start may ask for its key.
bool ConfirmRestore(unsigned drive, const wchar_t* name) {
    DescribeChanges();
    if (ShowMessageWithDiskNamedText(g_work.now.identity, name, g_changes, MSG_CONFIRM_RESTORE, int(drive),
                                     WIDE_NAME_MARK, int(g_work.order.count), int(g_work.file.count)) != IDOK) {
        return false;
    }
    return !(DiskHoldsRunningWindows(drive) && HoldsBitLockerVolume(drive)) || ShowMessage(MSG_WARN_BITLOCKER) == IDOK;
}

// A partition that Windows mounts again after the restore gets back the letter its newest hide
// took, as a show gives it; those whose hide took none, or that Windows mounted before, are left
// to Windows. One that Windows stops mounting is hidden as a hide hides it.
char HideLetter(const TablePartition& part, const void* drive) {
    return LetterToGiveBack(*static_cast<const unsigned*>(drive), part.kind, part.place, part.sector);
}

}  // namespace

void RestoreTableOfSelectedRow() {
    int selected = SelectedRow();
    unsigned drive = 0;
    if (selected < 0 || !DriveOfRow(GetRowText(selected, 0), &drive)) return;
    static wchar_t path[MAX_PATH * 2];
    if (!ChooseFile(path, MAX_PATH * 2)) return;
    const wchar_t* name = BareName(path);
    size_t length = 0;
    DWORD error = 0;
    switch (ReadWholeFile(path, &length, &error)) {
        case FileRead::Unreadable:
            ShowMessageWithDiskNamedLine(ListedDriveOf(drive).identity, name,
                                         error != 0 ? FormatText(WordOf(WORD_ERROR_CODE), unsigned(error)) : nullptr,
                                         MSG_TABLE_FILE_UNREADABLE, WIDE_NAME_MARK);
            return;
        case FileRead::TooLarge:
            ShowMessageWithDiskNamed(ListedDriveOf(drive).identity, name, MSG_TABLE_FILE_TOO_LARGE, WIDE_NAME_MARK,
                                     unsigned(TABLE_FILE_LIMIT));
            return;
        case FileRead::Read:
            break;
    }
    g_work.now.identity = ListedDriveOf(drive).identity;
    if (!RestoreMayGoOn(PrepareRestore(drive, g_text, length, &g_work), name) || !ConfirmRestore(drive, name)) return;
    const DiskIdentity expected = g_work.now.identity;
    PlanRestoreLetters(SourceOf(g_work.now), SourceOf(g_work.file), HideLetter, &drive, &g_letters);
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) {
            // Retry reads the disk afresh: what is written over must still be what was shown.
            return RestoreTable(drive, expected, g_work.file, g_work.shown, g_work.order, files, &g_letters);
        },
        true));
}
