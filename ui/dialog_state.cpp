// The window's shared state: handles, the list's texts read back, the busy scope, the wait cursor.
#include "ui/dialog_state.h"

#include <commctrl.h>

#include "core/listing/row_text.h"

HINSTANCE g_instance;
HWND g_dialog;
HWND g_list;
HWND g_typeEdit;
HICON g_icon;

constexpr size_t ROW_TEXT_SIZE = 512;

static unsigned g_busyDepth = 0;
static bool g_rebuildPosted = false;    // the disk-change timer runs, or a WM_APP_DISKS_CHANGED waits
static bool g_rebuildDeferred = false;  // one came while something was up

static unsigned g_waitCursors = 0;

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))) {
    ++g_waitCursors;
}
WaitCursor::~WaitCursor() {
    --g_waitCursors;
    SetCursor(previous_);
}
bool WaitCursorUp() { return g_waitCursors > 0; }

BusyScope::BusyScope() { ++g_busyDepth; }

BusyScope::~BusyScope() {
    // Posted, not run here: the scope may end in the middle of a command that goes on.
    if (--g_busyDepth == 0 && g_rebuildDeferred && g_dialog != nullptr) {
        g_rebuildDeferred = false;
        g_rebuildPosted = true;
        PostMessageA(g_dialog, WM_APP_DISKS_CHANGED, 0, 0);
    }
}

bool AnythingUp() { return g_busyDepth > 0; }

void NoteRebuildPosted(bool posted) { g_rebuildPosted = posted; }
void DeferRebuild() { g_rebuildDeferred = true; }
void ForgetRebuild() { g_rebuildPosted = g_rebuildDeferred = false; }
bool DiskChangePending() { return g_rebuildPosted || g_rebuildDeferred; }

const char* GetRowText(int index, int column) {
    static char slots[4][ROW_TEXT_SIZE];
    static unsigned next = 0;
    char* text = slots[next++ % 4];
    text[0] = '\0';
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = int(ROW_TEXT_SIZE);
    SendMessageA(g_list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(&item));
    return text;
}

const char* ReadWindowText(HWND window) {
    static char slots[WINDOW_TEXT_SLOTS][WINDOW_TEXT_SLOT_SIZE];
    static unsigned next = 0;
    char* text = slots[next++ % WINDOW_TEXT_SLOTS];
    text[0] = '\0';
    // The system would read some other window's text for a null handle.
    if (window == nullptr) return text;
    int length = GetWindowTextA(window, text, int(WINDOW_TEXT_SLOT_SIZE));
    // A failed read leaves no stale bytes behind.
    if (length < 0 || size_t(length) >= WINDOW_TEXT_SLOT_SIZE) length = 0;
    text[length] = '\0';
    return text;
}

int SelectedRow() { return int(SendMessageA(g_list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

bool LabelDrive(const char* label, unsigned* drive) {
    unsigned other = 0;
    return ParseRowLabel(label, drive, &other) || ParseGptRowLabel(label, drive, &other) ||
           ParseLogicalRowLabel(label, drive, &other);
}

void PutOnClipboard(HWND owner, const wchar_t* text, size_t units) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, units * sizeof(wchar_t));
    void* bytes = memory != nullptr ? GlobalLock(memory) : nullptr;
    if (bytes != nullptr) {
        CopyMemory(bytes, text, units * sizeof(wchar_t));
        GlobalUnlock(memory);
        // Once set, the clipboard owns the memory.
        if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;
    }
    if (memory != nullptr) GlobalFree(memory);
    CloseClipboard();
}
