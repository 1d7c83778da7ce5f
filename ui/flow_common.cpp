// What the flows of every kind of row share: the reason lines of a failure, the "in use" box and
// its Retry, the way back kept or given up, the box after a cycle, and what boxes call a GPT
// partition and its type.
#include "ui/flow_common.h"

#include "core/edits/bitlocker.h"
#include "core/edits/drive_letters.h"
#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "platform/win32/system_dll.h"
#include "text/text.h"
#include "ui/partition_list.h"

// "A device which does not exist was specified": not in every SDK's headers.
constexpr uint32_t NO_SUCH_DEVICE = 433;

// Changes passed over by Ctrl+Z since the last new change or the start; a new change forgets them.
static UndoSkips g_undoSkips;

UndoSkips* SessionUndoSkips() { return &g_undoSkips; }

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

const char* DriveReasonLine(uint32_t error) { return ReasonLine(error, false); }

// The "in use" box for why a volume could not be locked. Only another program's hold can end
// while the program waits: that box alone offers Retry. True when the user asked for it.
bool AskAfterInUse(LockRefusal refusal) {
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

bool AcceptBitLockerWarning(unsigned drive) {
    return !DiskHoldsRunningWindows(drive) || !HoldsBitLockerVolume(drive) || ShowMessage(MSG_WARN_BITLOCKER) == IDOK;
}

// The last line of a hide's confirmation where its volume has a letter; null where it has none.
const char* RemovedNowLine(char letter) {
    return letter != 0 ? FormatText(WordOf(WORD_LETTER_REMOVED_NOW), LetterText(letter)) : nullptr;
}

// What a change written did not do to its drive letter, then whether Windows has not read the
// table again: the lines the box after it adds, or null.
static const char* AfterWriteLines(const EditOutcome& outcome) {
    const char* lines = nullptr;
    const char* letter = LetterText(outcome.letter);
    switch (outcome.letterTrouble) {
        case LetterTrouble::None: break;
        case LetterTrouble::NotRemoved: lines = FormatText(WordOf(WORD_LETTER_NOT_REMOVED), letter); break;
        case LetterTrouble::NotGivenBack: lines = FormatText(WordOf(WORD_LETTER_NOT_GIVEN_BACK), letter); break;
        case LetterTrouble::NotArrived: lines = FormatText(WordOf(WORD_LETTER_ARRIVES_LATER), letter); break;
        case LetterTrouble::GivenAnother:
            lines = FormatText(WordOf(WORD_LETTER_GIVEN_ANOTHER), letter, LetterText(outcome.letterInUse));
            break;
    }
    if (outcome.refreshRefused) {
        lines = lines != nullptr ? FormatText("%s\n%s", lines, WordOf(WORD_NOT_TAKEN_YET)) : WordOf(WORD_NOT_TAKEN_YET);
    }
    return lines;
}

// Reports the outcome of an edit cycle, then refreshes unless the drive could not be reached or
// locked (the list then still shows what the user saw). The "in use" box was shown by
// RunWithRetry.
void ReportEdit(const EditOutcome& outcome) {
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

// At a start: the letters that shows left due, given to the volumes that have come since; a box
// for each that got another letter, or none.
void GiveDueLettersAtStart() {
    GivenLetter given[DUE_LETTER_LIMIT];
    unsigned count = GiveDueLetters(given, DUE_LETTER_LIMIT);
    for (unsigned i = 0; i < count; ++i) {
        const GivenLetter& one = given[i];
        const char* line = one.given != 0 ? FormatText(WordOf(WORD_LETTER_GIVEN_ANOTHER), LetterText(one.given),
                                                       LetterText(one.due))
                                          : FormatText(WordOf(WORD_LETTER_NOT_GIVEN_BACK), LetterText(one.due));
        ShowMessage(MSG_LETTER_AT_START, int(one.drive), int(one.place), line);
    }
}

// A text the system gave (a path, a name), in the catalogue's code page, for a box that names it;
// in its own buffer, else in one that the next call reuses.
static const char* CataloguePath(const char16_t* path, char* own = nullptr, int room = 0) {
    static char converted[MODULE_PATH_SIZE * 2];
    char* out = own != nullptr ? own : converted;
    if (own == nullptr) room = int(sizeof converted);
    if (WideCharToMultiByte(932, 0, reinterpret_cast<const wchar_t*>(path), -1, out, room, nullptr, nullptr) <= 0) {
        out[0] = '\0';
    }
    return out;
}

// Why the change files could not be used, for a line of its own; null where nothing says. With
// failures, also a system call's (only the folder and the record give their own reasons otherwise).
const char* ChangeFilesReason(bool withFailures) {
    const ChangeFilesReport& report = LastChangeFilesReport();
    switch (report.problem) {
        case ChangeFilesProblem::NoFolder: return WordOf(WORD_NO_FOLDER);
        case ChangeFilesProblem::FolderUnprotected:
        case ChangeFilesProblem::FolderForeign:
            return FormatText(WordOf(WORD_FOLDER_UNPROTECTED), CataloguePath(report.path));
        case ChangeFilesProblem::FolderNotMoved: {
            // The error number alone: the disks' reasons (another program holds the disk) do not
            // fit a folder.
            const char* line = FormatText(WordOf(WORD_FOLDER_NOT_MOVED), CataloguePath(report.path));
            if (report.error == 0) return line;
            return FormatText("%s\n%s", line, FormatText(WordOf(WORD_ERROR_CODE), unsigned(report.error)));
        }
        case ChangeFilesProblem::RecordUnprotected:
            return FormatText(WordOf(WORD_RECORD_UNPROTECTED), CataloguePath(report.path));
        case ChangeFilesProblem::Failed: return withFailures ? ReasonLine(report.error, false) : nullptr;
        case ChangeFilesProblem::None:
        case ChangeFilesProblem::CopyUnprotected:
            break;
    }
    return nullptr;
}

bool OfferNewChangeFolder(ChangeFiles* files) {
    const ChangeFilesReport& report = LastChangeFilesReport();
    UtcTime now = CurrentUtcTime();
    char16_t aside[UNTRUSTED_FOLDER_NAME_SIZE];
    if (report.problem != ChangeFilesProblem::FolderForeign ||
        !UntrustedFolderName(now, aside, UNTRUSTED_FOLDER_NAME_SIZE)) {
        return false;
    }
    // The owner's name may hold what the catalogue's code page cannot: it goes into the box wide.
    char path[MODULE_PATH_SIZE * 2];
    char asideName[UNTRUSTED_FOLDER_NAME_SIZE * 2];
    CataloguePath(report.path, path, int(sizeof path));
    CataloguePath(aside, asideName, int(sizeof asideName));
    const wchar_t* owner = reinterpret_cast<const wchar_t*>(report.owner);
    if (ShowMessageWithDiskNamed(DiskIdentity{}, owner, MSG_FOLDER_FOREIGN, path, WIDE_NAME_MARK, asideName) != IDOK) {
        return false;
    }
    return MoveChangeFolderAside(now) && OpenChangeFiles(files);
}

bool IsGptRowLabel(const char* label) {
    unsigned drive = 0;
    unsigned number = 0;
    return ParseGptRowLabel(label, &drive, &number);
}

// What a box calls a GPT partition: its own name, or its type's where it has none.
const wchar_t* GptPartitionName(const char16_t* name, const char* typeName) {
    static wchar_t shown[GPT_NAME_UNITS + 1];
    if (name[0] != u'\0') {
        SafeGptName(name, GPT_NAME_UNITS, reinterpret_cast<char16_t*>(shown), GPT_NAME_UNITS + 1);
    } else {
        WidenCatalogueText(typeName, shown, GPT_NAME_UNITS + 1);
    }
    return shown;
}

// Why a GPT with a problem is not edited: its first problem, with the partitions it names.
void ShowGptDamaged(unsigned drive, const ListedGpt& gpt) {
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
bool IsMarkedProtectiveRow(unsigned drive, uint32_t code) {
    const ListedGpt& gpt = ListedGptOf(drive);
    return code == GPT_PROTECTIVE_TYPE && gpt.read && gpt.problem != GptProblem::None && gpt.rowCount == 0;
}

// A GPT type as the boxes show it: "0700 Microsoft basic data".
const char* GptTypeText(const GptTypeName& type) { return FormatText("%s %s", type.code, type.name); }

EditOutcome RunCycleKeepingWayBack(CycleRoutine cycle, void* context) {
    ChangeFiles files;
    if (!OpenChangeFiles(&files) && !OfferNewChangeFolder(&files)) {
        if (ShowMessageWithLine(ChangeFilesReason(true), MSG_COPY_NOT_SAVED) != IDOK) {
            return EditOutcome{EditResult::CopyFailed, 0, LockRefusal::None};
        }
        return cycle(nullptr, context);
    }
    EditOutcome outcome = cycle(&files, context);
    CloseChangeFiles(&files);
    if (outcome.result != EditResult::CopyFailed) return outcome;
    if (ShowMessage(MSG_COPY_NOT_SAVED) != IDOK) return outcome;
    return cycle(nullptr, context);
}

namespace {

struct WaitingCycle {
    CycleRoutine cycle;
    void* context;
};

EditOutcome RunWaiting(ChangeFiles* files, void* context) {
    const WaitingCycle& waiting = *static_cast<const WaitingCycle*>(context);
    WaitCursor wait;
    return waiting.cycle(files, waiting.context);
}

}  // namespace

EditOutcome RunCycleWithRetry(CycleRoutine cycle, void* context, bool newChange) {
    WaitingCycle waiting{cycle, context};
    for (;;) {
        EditOutcome outcome = RunCycleKeepingWayBack(RunWaiting, &waiting);
        if (newChange && outcome.result == EditResult::Written) ClearUndoSkips(SessionUndoSkips());
        if (outcome.result != EditResult::DiskInUse || !AskAfterInUse(outcome.refusal)) return outcome;
    }
}

FileDialogErrorRoutine FileDialogError = nullptr;

bool FileDialogFailed() {
    FileDialogErrorRoutine error = FileDialogError;
    if (error == nullptr) error = Lookup<FileDialogErrorRoutine>(SystemDll(L"comdlg32.dll"), "CommDlgExtendedError");
    if (error != nullptr && error() == 0) return false;
    ShowMessage(MSG_OPEN_DIALOG_FAILED);
    return true;
}
