// What every part of the window shares: the dialog's handles, the list's rows read back as text,
// the selected row, the busy scope and the wait cursor. It calls no other file of ui/.
#pragma once

#include <windows.h>

// Set once and kept for the life of the process.
extern HINSTANCE g_instance;
extern HWND g_dialog;
extern HWND g_list;
extern HWND g_typeEdit;
extern HICON g_icon;

// Posted, once however many arrive, when a disk came or went; the list is rebuilt when nothing is up.
constexpr UINT WM_APP_DISKS_CHANGED = WM_APP + 1;
// Posted by the dialog's initialisation, so that it comes once the window is shown: the dialog
// then registers for disk notices and checks that no disk came or went since its first scan.
constexpr UINT WM_APP_STARTED = WM_APP + 2;

// The text of one column of a list item, from a small ring of 512-byte buffers.
const char* GetRowText(int index, int column);
// The text of a window, at most 4095 characters, from a ring of eight buffers; a result stays
// valid for the next seven calls. No window gives the empty text.
constexpr unsigned WINDOW_TEXT_SLOTS = 8;
constexpr size_t WINDOW_TEXT_SLOT_SIZE = 4096;
const char* ReadWindowText(HWND window);
// The selected list item, or -1.
int SelectedRow();
// The drive of a row's label, an MBR row's, a GPT row's or a logical row's; false for any other text.
bool LabelDrive(const char* label, unsigned* drive);

// Puts units UTF-16 units (its terminator included) on the clipboard as Unicode text, owned by
// owner; nothing where the clipboard cannot be had.
void PutOnClipboard(HWND owner, const wchar_t* text, size_t units);

// While one lives, a box, a menu or a command is up: a rebuild for disks that came or went waits
// until the last one ends, which posts WM_APP_DISKS_CHANGED for it.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};
bool AnythingUp();

// The rebuild for disks that came or went: posted (its timer runs or its message waits), or
// deferred until the last busy scope ends.
void NoteRebuildPosted(bool posted);
void DeferRebuild();
void ForgetRebuild();  // the window ends: nothing waits any more
// True while disks that came or went wait for their rebuild: the timer that gathers them runs, or
// the rebuild waits for a command or a menu to end.
bool DiskChangePending();

// The wait cursor while one lives: a refresh or an edit cycle runs. Where the cycle waits for a
// volume, the window answers meanwhile, and its WM_SETCURSOR keeps this cursor (WaitCursorUp).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};
bool WaitCursorUp();
