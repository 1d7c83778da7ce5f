// Restore table...: a table that Save table wrote, put back on the disk it was saved from.
#pragma once

#include <windows.h>

#include <commdlg.h>

// The disk of the selected row: the file chosen in an open dialog, read once, whole, into the
// program's memory; checked (an exact copy, of this disk, of a table that passes the checks or
// failed them the same way when it was saved, none that only Windows manages); what changes
// confirmed partition by partition; the sectors that differ written as one change, which Ctrl+Z
// takes back.
void RestoreTableOfSelectedRow();

// The open dialog: the common dialog's, loaded from the system folder on first use; tests put
// their own in its place, whose FALSE is a Cancel unless FileDialogError (ui/flow_common.h) says
// otherwise.
using OpenFileRoutine = BOOL(WINAPI*)(OPENFILENAMEW* dialog);
extern OpenFileRoutine OpenTableFileDialog;
