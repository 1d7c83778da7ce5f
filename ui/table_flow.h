// Save table... (Ctrl+S) and Check disk on the disk of the selected row, and the check window.
// Neither writes anything to the disk.
#pragma once

#include <windows.h>
#include <commdlg.h>
#undef FindText  // commdlg's, which would rename the program's own

// The standard save dialog; tests put a routine of their own in its place, whose FALSE is a
// Cancel unless FileDialogError (ui/flow_common.h) says otherwise. Null: GetSaveFileNameW of
// comdlg32, loaded from the system folder at the first save.
using SaveDialogRoutine = BOOL(WINAPI*)(OPENFILENAMEW* dialog);
extern SaveDialogRoutine AskForSavePath;

// The whole table of the selected row's disk, read afresh, saved through the standard save
// dialog as a file that sfdisk takes as a script, with its exact sectors; a box says where, or why not.
void SaveTableOfSelectedRow();
// The check window of the selected row's disk: the disk, its partitions and the problems found.
void CheckDiskOfSelectedRow();
