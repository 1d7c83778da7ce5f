// The main dialog: its procedure, its first scan, the list's menu, and the entry function's work.
#pragma once

#include <windows.h>

#include "ui/commands.h"
#include "ui/dialog_state.h"
#include "ui/partition_list.h"

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the hidden main dialog; its initialisation (and the first scan) runs inside. Null when
// the dialog could not be created.
HWND CreateMainDialog(HINSTANCE instance);

// The list's context menu as it would be shown now, its items enabled for the selected row; the
// caller destroys it.
HMENU BuildListMenu();

// The whole program: creates the dialog, shows it, runs the message loop. Gives the exit code.
int RunMorvane();
