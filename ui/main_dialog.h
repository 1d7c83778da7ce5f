// The main dialog: its procedure, the refresh that fills the list, and the entry function's work.
#pragma once

#include <windows.h>

// Set once and kept for the life of the process.
extern HINSTANCE g_instance;
extern HWND g_dialog;
extern HWND g_list;
extern HWND g_typeEdit;
extern HICON g_icon;

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the hidden main dialog; its initialisation (and the first scan) runs inside. Null when
// the dialog could not be created.
HWND CreateMainDialog(HINSTANCE instance);

// Rebuilds the list from a new scan; says so when no row could be read.
void RefreshPartitionList();

// The text of one column of a list item, from a small ring of 512-byte buffers.
const char* GetRowText(int index, int column);
// The text of a window, at most 4095 characters, from a ring of eight buffers; a result stays
// valid for the next seven calls. No window gives the empty text.
constexpr unsigned WINDOW_TEXT_SLOTS = 8;
constexpr size_t WINDOW_TEXT_SLOT_SIZE = 4096;
const char* ReadWindowText(HWND window);
// The selected list item, or -1.
int SelectedRow();

// The commands of the buttons and of the list's menu; other identifiers do nothing. The focus
// goes back to the list after each, so that Ctrl+Z right after a change works.
void OnCommand(WPARAM wParam);

// While one lives, a box, a menu or a command is up: a rebuild for disks that came or went waits
// until the last one ends.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// The wait cursor while one lives: a refresh or an edit cycle runs.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// True when drive n holds the running Windows and a BitLocker volume, whose start measures the
// partition table: read at the command, never at a refresh.
bool NeedsBitLockerWarning(unsigned n);
// True while disks that came or went wait for their rebuild: the timer that gathers them runs, or
// the rebuild waits for a command or a menu to end.
bool DiskChangePending();

// Posted, once however many arrive, when a disk came or went; the list is rebuilt when nothing is up.
constexpr UINT WM_APP_DISKS_CHANGED = WM_APP + 1;
// Posted by the dialog's initialisation, so that it comes once the window is shown: the dialog
// then registers for disk notices and checks that no disk came or went since its first scan.
constexpr UINT WM_APP_STARTED = WM_APP + 2;

// The list's context menu as it would be shown now, its items enabled for the selected row; the
// caller destroys it.
HMENU BuildListMenu();

// The whole program: creates the dialog, shows it, runs the message loop. Gives the exit code.
int RunMorvane();
