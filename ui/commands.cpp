// The commands of the window: reload, language switch, type rewrite, release and undo.
//
// Every warning and confirmation comes before the drive is opened, so a Cancel anywhere leaves the
// disk untouched; the list is rebuilt after every cycle that may have written. Every write keeps
// a copy of the sector it replaces and a line in the change record, or the user agreed to go on
// without.
#include <windows.h>

#include <commctrl.h>

#include "core/edits/drive_letters.h"
#include "core/edits/ebr_edit.h"
#include "core/edits/gpt_edit.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/listed_logical.h"
#include "core/changes/disk_guard.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"
#include "core/mbr/sector_zero.h"
#include "core/mbr/type_warnings.h"
#include "core/edits/undo.h"
#include "resources/resource.h"
#include "text/text.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

constexpr uint32_t LARGEST_TYPE_CODE = 0xFF;
// "A device which does not exist was specified": not in every SDK's headers.
constexpr uint32_t NO_SUCH_DEVICE = 433;

// Changes passed over by Ctrl+Z since the last new change or the start; a new change forgets them.
static UndoSkips g_undoSkips;
static UndoPlan g_undoPlan;

// The last line of a failure box: why the system refused, in the window's language. None for a
// drive that does not exist, which keeps its text as it always was, nor where no call failed.
static const char* ReasonLine(uint32_t error, bool onWrite) {
    switch (error) {
        case 0:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return nullptr;
        case ERROR_WRITE_PROTECT: return WordOf(WORD_WRITE_PROTECTED);
        case ERROR_NOT_READY: return WordOf(WORD_NOT_READY);
        case ERROR_DEVICE_NOT_CONNECTED:
        case NO_SUCH_DEVICE:
            return WordOf(WORD_REMOVED);
        case ERROR_SHARING_VIOLATION: return WordOf(WORD_DISK_HELD);
        case ERROR_ACCESS_DENIED:
            if (onWrite) return WordOf(WORD_WRITE_REFUSED);
            break;
        default:
            break;
    }
    return FormatText(WordOf(WORD_ERROR_CODE), unsigned(error));
}

// The "in use" box for why a volume could not be locked. Only another program's hold can end
// while the program waits: that box alone offers Retry. True when the user asked for it.
static bool AskAfterInUse(LockRefusal refusal) {
    switch (refusal) {
        case LockRefusal::ProgramVolume:
            ShowMessage(MSG_IN_USE_PROGRAM);
            return false;
        case LockRefusal::SystemVolume:
            ShowMessage(MSG_IN_USE_SYSTEM);
            return false;
        case LockRefusal::TooMany:
            ShowMessage(MSG_IN_USE_TOO_MANY);
            return false;
        case LockRefusal::EditLockTaken:
            ShowMessage(MSG_EDIT_LOCK_TAKEN);
            return false;
        case LockRefusal::None:
        case LockRefusal::HeldByAnother:
            break;
    }
    return ShowMessage(MSG_DISK_IN_USE) == IDRETRY;
}

// A drive letter as the boxes name it, "E:".
static const char* LetterText(char letter) { return FormatText("%c:", letter); }

// The last line of a hide's confirmation where its volume has a letter; null where it has none.
static const char* RemovedNowLine(char letter) {
    return letter != 0 ? FormatText(WordOf(WORD_LETTER_REMOVED_NOW), LetterText(letter)) : nullptr;
}

// What a change written did not do to its drive letter, then whether Windows has not read the
// table again: the lines the box after it adds, or null.
static const char* AfterWriteLines(const EditOutcome& outcome) {
    const char* lines = nullptr;
    if (outcome.letterTrouble != LetterTrouble::None) {
        lines = FormatText(WordOf(outcome.letterTrouble == LetterTrouble::NotRemoved ? WORD_LETTER_NOT_REMOVED
                                                                                      : WORD_LETTER_NOT_GIVEN_BACK),
                           LetterText(outcome.letter));
    }
    if (outcome.refreshRefused) {
        lines = lines != nullptr ? FormatText("%s\n%s", lines, WordOf(WORD_NOT_TAKEN_YET)) : WordOf(WORD_NOT_TAKEN_YET);
    }
    return lines;
}

// Reports the outcome of an edit cycle, then refreshes unless the drive could not be reached or
// locked (the list then still shows what the user saw). The "in use" box was shown by
// RunWithRetry.
static void ReportEdit(const EditOutcome& outcome) {
    switch (outcome.result) {
        case EditResult::AccessFailed:
            ShowMessageWithLine(ReasonLine(outcome.error, false), MSG_ACCESS_FAILED);
            return;
        case EditResult::DiskInUse:
        case EditResult::CopyFailed:  // the user declined to go on without the copy
            return;
        case EditResult::DiskChanged:
            ShowMessage(MSG_DISK_CHANGED);
            break;
        case EditResult::Written:
            ShowMessageWithLine(AfterWriteLines(outcome), MSG_REWROTE);
            break;
        case EditResult::WriteFailed:
            ShowMessageWithLine(ReasonLine(outcome.error, true), MSG_REWRITE_FAILED);
            break;
    }
    RefreshPartitionList();
}

// A path the system gave, in the catalogue's code page, for a box that names it.
static const char* CataloguePath(const char16_t* path) {
    static char converted[MODULE_PATH_SIZE * 2];
    if (WideCharToMultiByte(932, 0, reinterpret_cast<const wchar_t*>(path), -1, converted, int(sizeof converted),
                            nullptr, nullptr) <= 0) {
        converted[0] = '\0';
    }
    return converted;
}

// Why the change files could not be used, for a line of its own; null where nothing says. With
// failures, also a system call's (only the folder and the record give their own reasons otherwise).
static const char* ChangeFilesReason(bool withFailures) {
    const ChangeFilesReport& report = LastChangeFilesReport();
    switch (report.problem) {
        case ChangeFilesProblem::NoFolder: return WordOf(WORD_NO_FOLDER);
        case ChangeFilesProblem::FolderUnprotected:
            return FormatText(WordOf(WORD_FOLDER_UNPROTECTED), CataloguePath(report.path));
        case ChangeFilesProblem::RecordUnprotected:
            return FormatText(WordOf(WORD_RECORD_UNPROTECTED), CataloguePath(report.path));
        case ChangeFilesProblem::Failed: return withFailures ? ReasonLine(report.error, false) : nullptr;
        case ChangeFilesProblem::None:
        case ChangeFilesProblem::CopyUnprotected:
            break;
    }
    return nullptr;
}

// Runs a cycle with the copy and the record kept, asking first whether to go on without them
// where they cannot be written. A copy that fails only under the locks is asked about then, and
// the cycle runs again from a fresh read.
template <typename Cycle>
static EditOutcome RunKeepingWayBack(Cycle cycle) {
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) {
        if (ShowMessageWithLine(ChangeFilesReason(true), MSG_COPY_NOT_SAVED) != IDOK) {
            return EditOutcome{EditResult::CopyFailed, 0, LockRefusal::None};
        }
        return cycle(nullptr);
    }
    EditOutcome outcome = cycle(&files);
    CloseChangeFiles(&files);
    if (outcome.result != EditResult::CopyFailed) return outcome;
    if (ShowMessage(MSG_COPY_NOT_SAVED) != IDOK) return outcome;
    return cycle(nullptr);
}

// Every cycle as the window runs it, an edit, a GPT change or an undo: the way back kept, the wait
// cursor up, and where a volume could not be locked, the "in use" box, whose Retry runs the whole
// cycle again from a fresh read of the disk. A change written: Ctrl+Z starts again from the newest.
template <typename Cycle>
static EditOutcome RunWithRetry(Cycle cycle, bool newChange) {
    for (;;) {
        EditOutcome outcome = RunKeepingWayBack([&](ChangeFiles* files) {
            WaitCursor wait;
            return cycle(files);
        });
        if (newChange && outcome.result == EditResult::Written) ClearUndoSkips(&g_undoSkips);
        if (outcome.result != EditResult::DiskInUse || !AskAfterInUse(outcome.refusal)) return outcome;
    }
}

// An edit of a row, compared with the disk as the list read it; a show gives back letter.
static void EditListed(unsigned drive, unsigned entry, const SectorEdit& edit, char letter = 0) {
    const ListedDrive& listed = ListedDriveOf(drive);
    ExpectedDisk expected = {listed.listed ? listed.start : nullptr, SCAN_READ_SIZE, &listed.identity, false};
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) { return EditDisk(drive, entry, edit, expected, files, ChangeNote{nullptr, letter}); },
        true));
}

// The warnings of a rewrite that breaks more than its own partition; false once one is cancelled.
static bool AcceptTypeWarnings(unsigned drive, uint32_t oldCode, uint32_t newCode) {
    static const MessageId BOXES[] = {MSG_WARN_GPT, MSG_WARN_DYNAMIC, MSG_WARN_EXTENDED, MSG_WARN_EMPTY};
    TypeWarning warnings[TYPE_WARNING_LIMIT];
    unsigned count = TypeChangeWarnings(uint8_t(oldCode), uint8_t(newCode), warnings);
    for (unsigned i = 0; i < count; ++i) {
        if (ShowMessage(BOXES[unsigned(warnings[i])]) != IDOK) return false;
    }
    // The protective entry itself is EE's to warn of; any other entry of a hybrid MBR has a twin
    // in the GPT that the rewrite leaves as it is.
    if (oldCode != GPT_PROTECTIVE_TYPE && IsHybridMbr(ListedDriveOf(drive).start) &&
        ShowMessage(MSG_WARN_HYBRID) != IDOK) {
        return false;
    }
    // Read at the command only: it reads the first sector of every partition of the disk.
    return !NeedsBitLockerWarning(drive) || ShowMessage(MSG_WARN_BITLOCKER) == IDOK;
}

// GPT rows ------------------------------------------------------------------------------------

static bool IsGptRowLabel(const char* label) {
    unsigned drive = 0;
    unsigned number = 0;
    return ParseGptRowLabel(label, &drive, &number);
}

// What a box calls a GPT partition: its own name, or its type's where it has none.
static const wchar_t* GptPartitionName(const char16_t* name, const char* typeName) {
    static wchar_t shown[GPT_NAME_UNITS + 1];
    if (name[0] != u'\0') {
        SafeGptName(name, GPT_NAME_UNITS, reinterpret_cast<char16_t*>(shown), GPT_NAME_UNITS + 1);
    } else {
        WidenCatalogueText(typeName, shown, GPT_NAME_UNITS + 1);
    }
    return shown;
}

// Why a GPT with a problem is not edited: its first problem, with the partitions it names.
static void ShowGptDamaged(unsigned drive, const ListedGpt& gpt) {
    WordId why = WORD_GPT_BOTH_BAD;
    switch (gpt.problem) {
        case GptProblem::PrimaryBad: why = WORD_GPT_PRIMARY_BAD; break;
        case GptProblem::BackupBad: why = WORD_GPT_BACKUP_BAD; break;
        case GptProblem::CopiesDisagree: why = WORD_GPT_COPIES_DIFFER; break;
        case GptProblem::Overlap: why = WORD_GPT_OVERLAP; break;
        case GptProblem::OutsideUsable: why = WORD_GPT_OUTSIDE; break;
        case GptProblem::EndsBeforeStart: why = WORD_GPT_ENDS_BEFORE_START; break;
        case GptProblem::SameUniqueGuid: why = WORD_GPT_SAME_GUID; break;
        case GptProblem::Layout: why = WORD_GPT_LAYOUT; break;
        case GptProblem::None:
        case GptProblem::BothBad:
            break;
    }
    const char* line = FormatText(WordOf(why), int(gpt.problemPartitions[0]), int(gpt.problemPartitions[1]));
    ShowMessage(MSG_GPT_DAMAGED, int(drive), line);
}

// The protective row that marks a GPT with a problem and no row of its own ("GPT!").
static bool IsMarkedProtectiveRow(unsigned drive, uint32_t code) {
    const ListedGpt& gpt = ListedGptOf(drive);
    return code == GPT_PROTECTIVE_TYPE && gpt.read && gpt.problem != GptProblem::None && gpt.rowCount == 0;
}

// The extended row that marks a chain that gave no row of its own ("EBR!").
static bool IsMarkedExtendedRow(unsigned drive, unsigned entry) {
    const ChainState& chain = ListedLogicalOf(drive).chains[entry % PARTITION_ENTRY_COUNT];
    return chain.extended && chain.fault != ChainFault::None && chain.count == 0;
}

// A hide or show of a listed GPT partition, or with newType a change of its type, compared with
// the disk as the list read it. One cycle for both keeps one copy of the retry loop in the program.
static void EditListedGpt(unsigned drive, unsigned number, bool hide, char letter, const uint8_t* newType = nullptr) {
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) {
            return newType != nullptr ? EditGptType(drive, number, newType, files, letter)
                                      : EditGptAttributes(drive, number, hide, files, letter);
        },
        true));
}

static void HideOrShowGptRow(int selected, bool hide) {
    unsigned drive = 0;
    unsigned number = 0;
    if (!ParseGptRowLabel(GetRowText(selected, 0), &drive, &number)) return;
    const ListedGpt& gpt = ListedGptOf(drive);
    const GptRow* row = ListedGptRow(drive, number);
    if (row == nullptr || !IsBasicDataType(row->typeGuid)) return;
    bool hidden = (row->attributes & GPT_ATTRIBUTE_HIDDEN) != 0;
    if (hidden == hide) return;
    if (gpt.problem != GptProblem::None) {
        ShowGptDamaged(drive, gpt);
        return;
    }
    if (IsHybridMbr(ListedDriveOf(drive).start) && ShowMessage(MSG_WARN_HYBRID) != IDOK) return;
    const char* letterLine = hide ? RemovedNowLine(LetterOverListedGptPartition(drive, number)) : nullptr;
    if (ShowMessageWithDiskNamedLine(ListedDriveOf(drive).identity, GptPartitionName(row->name, row->type.name),
                                     letterLine, hide ? MSG_CONFIRM_GPT_HIDE : MSG_CONFIRM_GPT_SHOW, int(drive),
                                     int(number), WIDE_NAME_MARK) != IDOK) {
        return;
    }
    EditListedGpt(drive, number, hide, hide ? 0 : LetterToGiveBack(drive, ChangeKind::GptAttributes, number));
}

// Logical rows --------------------------------------------------------------------------------

// Why a chain of logical partitions whose walk stopped at a fault is not edited.
static void ShowChainDamaged(unsigned drive, const ChainState& chain) {
    WordId why = WORD_CHAIN_BAD_EBR;
    switch (chain.fault) {
        case ChainFault::Loop: why = WORD_CHAIN_LOOP; break;
        case ChainFault::LinkOutside: why = WORD_CHAIN_LINK_OUTSIDE; break;
        case ChainFault::LeavesPlace: why = WORD_CHAIN_LEAVES_PLACE; break;
        case ChainFault::TwoEntries: why = WORD_CHAIN_TWO_ENTRIES; break;
        case ChainFault::TooMany: why = WORD_CHAIN_TOO_MANY; break;
        case ChainFault::None:
        case ChainFault::BadEbr:
            break;
    }
    ShowMessage(MSG_CHAIN_DAMAGED, int(drive), FormatText(WordOf(why), int(chain.faultNumber)));
}

// A GPT type as the boxes show it: "0700 Microsoft basic data".
static const char* GptTypeText(const GptTypeName& type) { return FormatText("%s %s", type.code, type.name); }

// What a GPT type the warnings name is: the EFI system partition and Windows RE, whose changes
// can keep the machine or Windows from starting. WORD_COUNT for the others.
static WordId GptTypeRole(const uint8_t* guid) {
    const char* code = DescribeGptType(guid).code;
    if (CompareBytes(code, "EF00", 5) == 0) return WORD_GPT_ROLE_EFI_SYSTEM;
    if (CompareBytes(code, "2700", 5) == 0) return WORD_GPT_ROLE_RECOVERY;
    return WORD_COUNT;
}

// The warning for each of the two types that marks a partition the machine starts from, the old
// one first; false once one is cancelled.
static bool AcceptGptTypeWarnings(const uint8_t* oldType, const uint8_t* newType) {
    const uint8_t* types[] = {oldType, newType};
    for (const uint8_t* type : types) {
        WordId role = GptTypeRole(type);
        if (role != WORD_COUNT &&
            ShowMessage(MSG_WARN_GPT_TYPE, GptTypeText(DescribeGptType(type)), WordOf(role)) != IDOK) {
            return false;
        }
    }
    return true;
}

// The lines a type change's confirmation adds: the type's attribute bits it clears, where any is
// set, then the drive letter it removes, where it removes one; null for neither.
static const char* GptTypeChangeLines(uint64_t attributes, const char* letterLine) {
    unsigned bits = unsigned(attributes >> 48 & 0xFFFF);
    const char* bitsLine = bits != 0 ? FormatText(WordOf(WORD_GPT_TYPE_BITS_CLEARED), bits) : nullptr;
    if (bitsLine == nullptr) return letterLine;
    return letterLine != nullptr ? FormatText("%s\n%s", bitsLine, letterLine) : bitsLine;
}

// ReWrite on a GPT row: the typed code checked and refused where it cannot be written, the
// warnings, the confirmation, the cycle and its notice.
static void ChangeGptRowType(int selected, const char* typed) {
    unsigned drive = 0;
    unsigned number = 0;
    if (!ParseGptRowLabel(GetRowText(selected, 0), &drive, &number)) return;
    const ListedGpt& gpt = ListedGptOf(drive);
    const GptRow* row = ListedGptRow(drive, number);
    if (row == nullptr) return;
    uint8_t newType[GPT_GUID_SIZE];
    GptTypeName newName;
    if (!ParseGptTypeCode(typed, newType, &newName)) {
        char shown[GPT_TYPED_SHOWN_SIZE];
        ShownTypedCode(typed, shown);
        ShowMessage(MSG_GPT_CODE_NOT_USABLE, shown);
        return;
    }
    if (IsWindowsManagedGptType(row->typeGuid) || IsWindowsManagedGptType(newType)) {
        ShowMessage(MSG_GPT_TYPE_WINDOWS_ONLY);
        return;
    }
    if (CompareBytes(row->typeGuid, newType, GPT_GUID_SIZE) == 0) {
        ShowMessage(MSG_SAME_VALUE);
        return;
    }
    if (gpt.problem != GptProblem::None) {
        ShowGptDamaged(drive, gpt);
        return;
    }
    if (!AcceptGptTypeWarnings(row->typeGuid, newType)) return;
    if (IsHybridMbr(ListedDriveOf(drive).start) && ShowMessage(MSG_WARN_HYBRID) != IDOK) return;
    // Windows mounts basic data that is not hidden, and the change clears the hidden bit.
    bool mountedBefore = IsBasicDataType(row->typeGuid) && (row->attributes & GPT_ATTRIBUTE_HIDDEN) == 0;
    bool mountedAfter = IsBasicDataType(newType);
    const char* letterLine =
        mountedBefore && !mountedAfter ? RemovedNowLine(LetterOverListedGptPartition(drive, number)) : nullptr;
    if (ShowMessageWithDiskNamedLine(ListedDriveOf(drive).identity, GptPartitionName(row->name, row->type.name),
                                     GptTypeChangeLines(row->attributes, letterLine), MSG_CONFIRM_GPT_TYPE, int(drive),
                                     int(number), WIDE_NAME_MARK, GptTypeText(row->type), GptTypeText(newName)) != IDOK) {
        return;
    }
    char letterBack = !mountedBefore && mountedAfter ? LetterToGiveBack(drive, ChangeKind::GptAttributes, number) : 0;
    EditListedGpt(drive, number, false, letterBack, newType);
}

// The one type byte a rewrite of a row changes: a primary entry's in sector zero (logical null,
// place the entry), or a logical partition's in its EBR (place its number, 5, 6, ...).
struct ByteTarget {
    unsigned drive;
    unsigned place;
    const LogicalPartition* logical;
};

// The target of the selected row; false for a row whose byte may not be rewritten, after the box
// that says why (a logical partition of a chain that does not check, or no longer listed).
static bool RowTarget(int selected, ByteTarget* target) {
    const char* label = GetRowText(selected, 0);
    target->logical = nullptr;
    if (!ParseLogicalRowLabel(label, &target->drive, &target->place)) {
        return ParseRowLabel(label, &target->drive, &target->place);
    }
    const ChainState* chain = ListedChainOf(target->drive, target->place);
    target->logical = ListedLogicalPartition(target->drive, target->place);
    // The list and the listing come from one scan; a row without its partition is a list out of
    // step with the disk.
    if (chain == nullptr || target->logical == nullptr) {
        ShowMessage(MSG_DISK_CHANGED);
        return false;
    }
    if (chain->fault != ChainFault::None) {
        ShowChainDamaged(target->drive, *chain);
        return false;
    }
    return true;
}

// A primary row whose status column shows its GPT's or its chain's mark in place of "Active",
// which still warns as the active entry it may be.
static bool IsActiveUnderMark(const ByteTarget& target, uint32_t oldCode) {
    if (target.logical != nullptr) return false;
    bool marked = IsMarkedProtectiveRow(target.drive, oldCode) || IsMarkedExtendedRow(target.drive, target.place);
    return marked && ListedDriveOf(target.drive).start[EntryOffset(target.place) + ENTRY_STATUS] == STATUS_ACTIVE;
}

// The flow of a new code for the selected primary or logical row, typed or from Hide and Unhide:
// the checks, the warnings, the confirmation, the cycle and its notice.
static void RewriteSelectedTo(uint32_t newCode) {
    int selected = SelectedRow();
    if (selected < 0) return;
    // A GPT row's label names no MBR entry; its type is changed by ChangeGptRowType.
    if (IsGptRowLabel(GetRowText(selected, 0))) return;
    ByteTarget target = {};
    if (!RowTarget(selected, &target)) return;
    uint32_t oldCode = ParseHex(GetRowText(selected, 3));
    if (newCode > LARGEST_TYPE_CODE) {
        ShowMessage(MSG_CODE_TOO_LARGE);
        return;
    }
    if (IsSameCode(oldCode, newCode)) {
        ShowMessage(MSG_SAME_VALUE);
        return;
    }
    if (target.logical != nullptr && !IsLogicalTypeAllowed(newCode)) {
        ShowMessage(MSG_LOGICAL_NOT_EXTENDED);
        return;
    }
    if (!IsCompatibleCode(oldCode, newCode) && ShowMessage(MSG_NOT_COMPATIBLE) != IDOK) return;
    const unsigned drive = target.drive;
    bool active = NeedsActiveWarning(GetRowText(selected, 1)) || IsActiveUnderMark(target, oldCode);
    if (active && ShowMessage(MSG_ACTIVE_PARTITION) != IDOK) return;
    if (!AcceptTypeWarnings(drive, oldCode, newCode)) return;
    bool mountedBefore = IsMountedType(uint8_t(oldCode));
    bool mountedAfter = IsMountedType(uint8_t(newCode));
    const char* letterLine = nullptr;
    if (mountedBefore && !mountedAfter) {
        letterLine = RemovedNowLine(target.logical != nullptr ? LetterOverListedLogical(drive, target.place)
                                                              : LetterOverListedEntry(drive, target.place));
    }
    if (ShowMessageWithDiskLine(ListedDriveOf(drive).identity, letterLine, MSG_CONFIRM_REWRITE, int(drive),
                                int(target.place), int(oldCode), int(oldCode), int(newCode), int(newCode)) != IDOK) {
        return;
    }
    // The record names a logical partition's entry by its EBR and its slot there.
    char letterBack = 0;
    if (!mountedBefore && mountedAfter) {
        letterBack = target.logical != nullptr ? LetterToGiveBack(drive, ChangeKind::Rewrite, target.logical->slot,
                                                                  target.logical->ebrLba)
                                               : LetterToGiveBack(drive, ChangeKind::Rewrite, target.place);
    }
    if (target.logical == nullptr) {
        EditListed(drive, target.place, SectorEdit{EditKind::TypeCode, newCode, oldCode}, letterBack);
        return;
    }
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) { return EditLogicalType(drive, target.place, newCode, oldCode, files, letterBack); },
        true));
}

static void RewriteTypeCode() {
    int selected = SelectedRow();
    if (selected < 0) return;
    // Before any other check: a GPT row's four-digit code would read as too large for an MBR byte.
    if (IsGptRowLabel(GetRowText(selected, 0))) {
        ChangeGptRowType(selected, ReadWindowText(g_typeEdit));
        return;
    }
    RewriteSelectedTo(ParseHex(ReadWindowText(g_typeEdit)));
}

// Hide and Unhide: the row's code with 0x10 added or taken away, as if typed.
static void HideOrShowSelected(bool hide) {
    int selected = SelectedRow();
    if (selected < 0) return;
    if (IsGptRowLabel(GetRowText(selected, 0))) {
        HideOrShowGptRow(selected, hide);
        return;
    }
    uint32_t code = ParseHex(GetRowText(selected, 3));
    uint8_t changed = 0;
    if (code > LARGEST_TYPE_CODE) return;
    // EE is neither hidden nor shown; on a marked row, the box says what is wrong with its GPT.
    unsigned drive = 0;
    unsigned entry = 0;
    if (ParseRowLabel(GetRowText(selected, 0), &drive, &entry) && IsMarkedProtectiveRow(drive, code)) {
        ShowGptDamaged(drive, ListedGptOf(drive));
        return;
    }
    if (hide ? HiddenTypeOf(uint8_t(code), &changed) : ShownTypeOf(uint8_t(code), &changed)) RewriteSelectedTo(changed);
}

// The selected row's five texts, tab-separated, on the clipboard as Unicode text.
static void CopySelectedRow() {
    int selected = SelectedRow();
    if (selected < 0) return;
    wchar_t text[COLUMN_COUNT * 512];
    size_t used = 0;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        if (column > 0) text[used++] = L'\t';
        LVITEMW item = {};
        item.iSubItem = column;
        item.pszText = text + used;
        item.cchTextMax = int(sizeof text / sizeof text[0] - used - 1);
        used += size_t(SendMessageW(g_list, LVM_GETITEMTEXTW, WPARAM(selected), LPARAM(&item)));
    }
    text[used++] = L'\0';
    if (!OpenClipboard(g_dialog)) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, used * sizeof(wchar_t));
    void* bytes = memory != nullptr ? GlobalLock(memory) : nullptr;
    if (bytes != nullptr) {
        CopyMemory(bytes, text, used * sizeof(wchar_t));
        GlobalUnlock(memory);
        // Once set, the clipboard owns the memory.
        if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;
    }
    if (memory != nullptr) GlobalFree(memory);
    CloseClipboard();
}

static void ReleaseBootRecord() {
    int selected = SelectedRow();
    if (selected < 0) return;
    unsigned drive = 0;
    unsigned entry = 0;
    // Only a row of sector zero has a boot record to release: a GPT or logical row's label reads
    // as none.
    if (!ParseRowLabel(GetRowText(selected, 0), &drive, &entry)) return;
    // The release goes ahead only on a disk that still shows this media byte.
    uint32_t shownCode = ParseHex(GetRowText(selected, 3));
    if (ShowMessageWithDisk(ListedDriveOf(drive).identity, MSG_CONFIRM_RELEASE, int(drive)) != IDOK) return;
    EditListed(drive, entry, SectorEdit{EditKind::Release, 0, shownCode});
}

// A name of the record (UTF-8) in the catalogue's code page, for a box that names it.
static const char* CatalogueName(const char* utf8) {
    static char converted[COPY_NAME_SIZE * 2];
    wchar_t wide[COPY_NAME_SIZE];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, COPY_NAME_SIZE) <= 0 ||
        WideCharToMultiByte(932, 0, wide, -1, converted, int(sizeof converted), nullptr, nullptr) <= 0) {
        return utf8;
    }
    return converted;
}

// The disk an undo names: as the list saw it where it is listed, else as the record says.
static const DiskIdentity& UndoDisk(const ChangeLine& change) {
    const ListedDrive& listed = ListedDriveOf(change.drive);
    return listed.listed ? listed.identity : change.identity;
}

// Refused: the next Ctrl+Z offers the change before this one.
static void RefuseUndo(MessageId id, const char* name) {
    if (id == MSG_UNDO_DISK_CHANGED) ShowMessage(id);
    else ShowMessage(id, CatalogueName(name));
    SkipUndo(&g_undoSkips, name);
}

// The name an undo's box gives a GPT partition: from the saved copy of its entry (the record keeps
// no name), its type's where it has none.
static const wchar_t* GptUndoName(const UndoPlan& plan) {
    char16_t name[GPT_NAME_UNITS + 1] = {};
    const uint8_t* entry = EntryInCopies(plan.gpt);
    if (entry == nullptr) return GptPartitionName(name, "");
    for (unsigned i = 0; i < GPT_NAME_UNITS; ++i) {
        name[i] = char16_t(ReadLe16(entry + GPT_ENTRY_NAME + 2 * i));
        if (name[i] == u'\0') break;
    }
    return GptPartitionName(name, DescribeGptType(entry + GPT_ENTRY_TYPE_GUID).name);
}

// The undo of a logical rewrite names the partition by the number the list gives it now, where
// the same disk lists a partition in that entry of that EBR; by its EBR's sector otherwise.
static int ConfirmLogicalUndo(const ChangeLine& change) {
    const ListedDrive& listed = ListedDriveOf(change.drive);
    const LogicalChains& chains = ListedLogicalOf(change.drive);
    for (unsigned i = 0; listed.listed && SameDiskIdentity(change.identity, listed.identity) && i < chains.count;
         ++i) {
        const LogicalPartition& part = chains.parts[i];
        if (part.ebrLba != change.sector || part.slot != change.entry) continue;
        return ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_REWRITE, int(change.drive), int(part.number),
                                   int(change.newCode), int(change.newCode), int(change.oldCode), int(change.oldCode));
    }
    static char digits[DECIMAL_DIGITS_SIZE];
    return ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_LOGICAL_AT, int(change.drive),
                               DecimalDigits(change.sector, digits), int(change.newCode), int(change.newCode),
                               int(change.oldCode), int(change.oldCode));
}

static int ConfirmGptUndo(const UndoPlan& plan) {
    const ChangeLine& change = plan.change;
    if (change.typeChange) {
        return ShowMessageWithDiskNamed(UndoDisk(change), GptUndoName(plan), MSG_CONFIRM_UNDO_GPT_TYPE,
                                        int(change.drive), int(change.partition), WIDE_NAME_MARK,
                                        GptTypeText(DescribeGptType(change.oldType)),
                                        GptTypeText(DescribeGptType(change.newType)));
    }
    bool hid = (change.newAttributes & GPT_ATTRIBUTE_HIDDEN) != 0;
    return ShowMessageWithDiskNamed(UndoDisk(change), GptUndoName(plan),
                                    hid ? MSG_CONFIRM_UNDO_GPT_HIDE : MSG_CONFIRM_UNDO_GPT_SHOW, int(change.drive),
                                    int(change.partition), WIDE_NAME_MARK);
}

// Takes back the newest recorded change not yet taken back or passed over, whichever row is
// selected: a released disk has no row to select.
static void UndoLastChange() {
    UndoPlan& plan = g_undoPlan;
    UndoState state = FindUndo(g_undoSkips, &plan);
    const ChangeLine& change = plan.change;
    switch (state) {
        case UndoState::NothingToUndo:
            // A record that cannot be used says why; a missing one is simply no change yet.
            ShowMessageWithLine(ChangeFilesReason(false), MSG_NOTHING_TO_UNDO);
            return;
        case UndoState::CopyMissing:
            RefuseUndo(MSG_COPY_MISSING, change.copy);
            return;
        case UndoState::CopyDiffers:
            RefuseUndo(MSG_COPY_DIFFERS, change.copy);
            return;
        case UndoState::CopyUnprotected:
            RefuseUndo(MSG_COPY_UNPROTECTED, change.copy);
            return;
        case UndoState::Ready:
            break;
    }
    int answer = change.kind == ChangeKind::GptAttributes ? ConfirmGptUndo(plan)
                 : change.kind == ChangeKind::Rewrite && change.sector != 0 ? ConfirmLogicalUndo(change)
                 : change.kind == ChangeKind::Release
                     ? ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_RELEASE, int(change.drive))
                     : ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_REWRITE, int(change.drive),
                                           int(change.entry), int(change.newCode), int(change.newCode),
                                           int(change.oldCode), int(change.oldCode));
    if (answer != IDOK) return;  // the same change is offered again
    if (!DiskHoldsChange(plan)) {
        RefuseUndo(MSG_UNDO_DISK_CHANGED, change.copy);
        RefreshPartitionList();  // the list shows the disk as it is now
        return;
    }
    EditOutcome outcome = RunWithRetry([&](ChangeFiles* files) { return UndoChange(plan, files); }, false);
    if (outcome.result == EditResult::DiskChanged) {
        RefuseUndo(MSG_UNDO_DISK_CHANGED, change.copy);
        RefreshPartitionList();
        return;
    }
    ReportEdit(outcome);
}

static void SwitchLanguage() {
    bool checked = SendMessageA(GetDlgItem(g_dialog, IDC_ENGLISH), BM_GETCHECK, 0, 0) == BST_CHECKED;
    ApplyLanguage(checked);
    RefreshPartitionList();
}

// Back to the list after a command, as the dialog manager moves the focus.
static void FocusList() { SendMessageA(g_dialog, WM_NEXTDLGCTL, WPARAM(g_list), TRUE); }

void OnCommand(WPARAM wParam) {
    // A rebuild for disks that came or went waits until the command, and all its boxes, are done.
    BusyScope busy;
    // The whole wParam is compared, so only a click (notification code 0) acts.
    switch (wParam) {
        case IDC_RELOAD:
            RefreshPartitionList();
            break;
        case IDC_ENGLISH:
            SwitchLanguage();
            break;
        case IDC_REWRITE:
            RewriteTypeCode();
            break;
        case IDC_RELEASE:
            ReleaseBootRecord();
            break;
        case IDM_UNDO:
            UndoLastChange();
            break;
        case IDM_HIDE:
            HideOrShowSelected(true);
            break;
        case IDM_UNHIDE:
            HideOrShowSelected(false);
            break;
        case IDM_COPY:
            CopySelectedRow();
            break;
        default:
            return;
    }
    FocusList();
}
