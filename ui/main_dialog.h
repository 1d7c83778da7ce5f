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

// The four commands; other identifiers do nothing.
void OnCommand(WPARAM wParam);

// The whole program: creates the dialog, shows it, runs the message loop. Gives the exit code.
int RunMorvane();
