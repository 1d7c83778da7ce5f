// What the flows of every kind of row share: the way back, the retry after "in use", the reason
// lines and the box after a cycle, and the texts boxes give a GPT partition.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/changes/write_cycle.h"
#include "core/edits/undo.h"
#include "core/listing/listed_gpt.h"
#include "ui/dialog_state.h"
#include "ui/language.h"

// Changes passed over by Ctrl+Z since the last new change or the start.
UndoSkips* SessionUndoSkips();

// The last line of a failure box for a system error: why, in the window's language; null where
// nothing failed or the drive does not exist.
const char* DriveReasonLine(uint32_t error);

// The "in use" box for why a volume could not be locked. Only another program's hold can end
// while the program waits: that box alone offers Retry. True when the user asked for it.
bool AskAfterInUse(LockRefusal refusal);

// Any change of the table of a disk that holds the running Windows and a BitLocker volume warns
// that the next start may ask for the recovery key. Read at the command only, never at a refresh:
// it reads the first sector of every partition of the disk. False once the warning is cancelled.
bool AcceptBitLockerWarning(unsigned drive);

// The last line of a hide's confirmation where its volume has a letter; null where it has none.
const char* RemovedNowLine(char letter);

// Reports the outcome of an edit cycle, then refreshes unless the drive could not be reached or
// locked (the list then still shows what the user saw). The "in use" box was shown by
// RunWithRetry.
void ReportEdit(const EditOutcome& outcome);

// At a start, after the first scan: the letters that shows left due given to the volumes that
// have come since, and a box for each that got another letter or none.
void GiveDueLettersAtStart();

// Why the change files could not be used, for a line of its own; null where nothing says. With
// failures, also a system call's (only the folder and the record give their own reasons otherwise).
const char* ChangeFilesReason(bool withFailures);

// Where the change files could not be opened because the machine's folder is someone else's
// (FolderForeign): the box naming its owner asks whether to move it aside, unread, and make a new
// protected folder. True when the user agreed and the change files are open in the new folder;
// false otherwise, with LastChangeFilesReport saying why no copy can be kept.
bool OfferNewChangeFolder(ChangeFiles* files);

// True for the label of a GPT row, disk<n>-g<k>.
bool IsGptRowLabel(const char* label);

// What a box calls a GPT partition: its own name, or its type's where it has none.
const wchar_t* GptPartitionName(const char16_t* name, const char* typeName);

// Why a GPT with a problem is not edited: its first problem, with the partitions it names.
void ShowGptDamaged(unsigned drive, const ListedGpt& gpt);

// The protective row that marks a GPT with a problem and no row of its own ("GPT!").
bool IsMarkedProtectiveRow(unsigned drive, uint32_t code);

// A GPT type as the boxes show it: "0700 Microsoft basic data".
const char* GptTypeText(const GptTypeName& type);

// A cycle handed to the routines below: it runs with the change files given (null: without the
// way back) on what context holds.
using CycleRoutine = EditOutcome (*)(ChangeFiles* files, void* context);

// Runs a cycle with the copy and the record kept, asking first whether to go on without them
// where they cannot be written. A copy that fails only under the locks is asked about then, and
// the cycle runs again from a fresh read.
EditOutcome RunCycleKeepingWayBack(CycleRoutine cycle, void* context);

// Every cycle as the window runs it, an edit, a GPT change or an undo: the way back kept, the wait
// cursor up, and where a volume could not be locked, the "in use" box, whose Retry runs the whole
// cycle again from a fresh read of the disk. A change written: Ctrl+Z starts again from the newest.
EditOutcome RunCycleWithRetry(CycleRoutine cycle, void* context, bool newChange);

// RunCycleWithRetry for a callable cycle(ChangeFiles*).
template <typename Cycle>
EditOutcome RunWithRetry(Cycle cycle, bool newChange) {
    return RunCycleWithRetry(
        [](ChangeFiles* files, void* context) { return (*static_cast<Cycle*>(context))(files); }, &cycle, newChange);
}

// After a standard file dialog (Save table's or Restore table's) gave FALSE: true, after the box
// that says the dialog cannot be opened, where it failed or the system has none; false where the
// user cancelled. The failure is CommDlgExtendedError's of comdlg32; tests that put a dialog of
// their own in place of comdlg32's may put FileDialogError in place of that.
using FileDialogErrorRoutine = DWORD(WINAPI*)();
extern FileDialogErrorRoutine FileDialogError;
bool FileDialogFailed();
