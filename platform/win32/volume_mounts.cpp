// The drive letter and folders of the volume over a partition, through the mount manager's calls:
// found by the volume list and extents, deleted after a hide, a letter set after a show once the
// volume arrives, the window answering meanwhile; the letters in use, the user's own included.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/volume_mounts.h"
#include "platform/win32/volumes.h"

// Room for every path of one volume: its letter and the folders it is mounted on.
constexpr DWORD PATH_LIST_ROOM = 4 * MAX_PATH;

static bool IsLetterPath(const wchar_t* path) {
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
           path[2] == L'\\' && path[3] == L'\0';
}

static char UpperLetter(wchar_t c) { return char(c >= L'a' ? c - L'a' + L'A' : c); }

// The volume's paths, each terminated, the list ended by an empty one; false where the system
// does not give them.
static bool PathsOf(const wchar_t* volume, wchar_t* paths, DWORD room) {
    DWORD length = 0;
    return GetVolumePathNamesForVolumeNameW(volume, paths, room, &length) != FALSE;
}

static char LetterOf(const wchar_t* volume) {
    static wchar_t paths[PATH_LIST_ROOM];
    if (!PathsOf(volume, paths, PATH_LIST_ROOM)) return 0;
    for (const wchar_t* path = paths; *path != L'\0'; path += std::wcslen(path) + 1) {
        if (IsLetterPath(path)) return UpperLetter(path[0]);
    }
    return 0;
}

// Volume names are ASCII; one that is not, or too long, is none of the system's.
static bool Narrow(const wchar_t* wide, char* out, size_t size) {
    size_t i = 0;
    for (; wide[i] != L'\0'; ++i) {
        if (i + 1 >= size || wide[i] < 0x20 || wide[i] > 0x7E) return false;
        out[i] = char(wide[i]);
    }
    out[i] = '\0';
    return true;
}

static bool Widen(const char* text, wchar_t* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (i + 1 >= size) return false;
        out[i] = wchar_t(static_cast<unsigned char>(text[i]));
    }
    out[i] = L'\0';
    return true;
}

bool FindVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    std::memset(found, 0, sizeof *found);
    wchar_t name[MAX_PATH + 1];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool over = false;
    do {
        HANDLE query = OpenVolume(name, 0);
        if (query == INVALID_HANDLE_VALUE) continue;
        over = VolumeIsOver(query, n, &range, 1);
        CloseHandle(query);
    } while (!over && FindNextVolumeW(search, name, MAX_PATH));
    FindVolumeClose(search);
    if (!over || !Narrow(name, found->name, sizeof found->name)) {
        found->name[0] = '\0';
        return false;
    }
    found->letter = LetterOf(name);
    return true;
}

char RemoveVolumeMountPoints(const char* name) {
    static wchar_t paths[PATH_LIST_ROOM];
    wchar_t volume[VOLUME_NAME_SIZE];
    if (!Widen(name, volume, VOLUME_NAME_SIZE) || !PathsOf(volume, paths, PATH_LIST_ROOM)) return '?';
    // The folders first: a folder that cannot be deleted keeps the volume reachable, but no box
    // can name it, and the letter is what the user sees.
    for (const wchar_t* path = paths; *path != L'\0'; path += std::wcslen(path) + 1) {
        if (!IsLetterPath(path)) DeleteVolumeMountPointW(path);
    }
    char left = 0;
    for (const wchar_t* path = paths; *path != L'\0'; path += std::wcslen(path) + 1) {
        if (IsLetterPath(path) && !DeleteVolumeMountPointW(path)) left = UpperLetter(path[0]);
    }
    return left;
}

// The thread's windows that take input, disabled while a wait runs, as a box disables its owner,
// and enabled again after it: the window paints and answers, but nothing the user does in it
// starts a second command in the middle of the first.
constexpr unsigned DISABLED_ROOM = 16;
struct DisabledWindows {
    HWND windows[DISABLED_ROOM];
    unsigned count;
};

static BOOL CALLBACK DisableWindow(HWND window, LPARAM data) {
    DisabledWindows* disabled = reinterpret_cast<DisabledWindows*>(data);
    if (disabled->count < DISABLED_ROOM && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        disabled->windows[disabled->count++] = window;
    }
    return TRUE;
}

// The messages a wait hands on: all but the input of keys and the mouse (in a window or on its
// frame) and what input leads to (commands, menus, scrolling, timers), which wait in the queue
// until the wait is over, as they would have without it. Messages sent by another thread or
// process, the device notices among them, are answered whatever the range.
constexpr UINT LAST_MOUSE_MESSAGE = 0x020E;  // WM_MOUSEHWHEEL
static const UINT PASSED_MESSAGES[][2] = {
    {0, WM_NCMOUSEMOVE - 1},
    {WM_NCXBUTTONDBLCLK + 1, WM_INPUT - 1},  // raw input (WM_INPUT) is input too
    {LAST_MOUSE_MESSAGE + 1, 0xFFFFFFFF},
};
constexpr DWORD PASSED_WAKE = QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE;

// Hands on what waits; false once WM_QUIT came, which is posted again for the loop that ends on it.
static bool PassMessages() {
    MSG message;
    for (const UINT* range : PASSED_MESSAGES) {
        while (PeekMessageA(&message, nullptr, range[0], range[1], PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam));
                return false;
            }
            DispatchMessageA(&message);
        }
    }
    return true;
}

bool AwaitVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    if (FindVolumeOver(n, range, found)) return true;
    HWND focus = GetFocus();
    DisabledWindows disabled = {};
    EnumThreadWindows(GetCurrentThreadId(), DisableWindow, LPARAM(&disabled));
    bool answering = true;
    bool arrived = false;
    DWORD start = GetTickCount();
    DWORD lastLook = 0;  // since start
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed - lastLook >= ARRIVAL_LOOK_MS || elapsed >= ARRIVAL_WAIT_MS) {
            lastLook = elapsed;
            if (FindVolumeOver(n, range, found)) {
                arrived = true;
                break;
            }
            if (elapsed >= ARRIVAL_WAIT_MS) break;
        }
        if (answering) answering = PassMessages();
        DWORD nextLook = lastLook + ARRIVAL_LOOK_MS < ARRIVAL_WAIT_MS ? lastLook + ARRIVAL_LOOK_MS : ARRIVAL_WAIT_MS;
        elapsed = GetTickCount() - start;
        if (elapsed < nextLook) {
            // Woken by a message, the loop hands it on and waits out the rest of the time.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, nextLook - elapsed, answering ? PASSED_WAKE : 0);
        }
    }
    for (unsigned i = disabled.count; i > 0; --i) EnableWindow(disabled.windows[i - 1], TRUE);
    // The focus back where it was, unless the user went to another program meanwhile.
    if (focus != nullptr && IsWindow(focus) && GetActiveWindow() == GetAncestor(focus, GA_ROOT)) SetFocus(focus);
    return arrived;
}

// The letters of the user's mapped network drives, one key each under HKCU\Network named by its
// letter: the user's own logon session holds them, which an elevated program does not see.
static uint32_t ProfileNetworkLetters() {
    HKEY network = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Network", 0, KEY_ENUMERATE_SUB_KEYS, &network) != ERROR_SUCCESS) return 0;
    uint32_t letters = 0;
    wchar_t name[8];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name / sizeof name[0];
        LONG result = RegEnumKeyExW(network, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;  // a name longer than a letter is none
        if (result != ERROR_SUCCESS) break;
        wchar_t c = name[0];
        if (length == 1 && ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) {
            letters |= 1u << (UpperLetter(c) - 'A');
        }
    }
    RegCloseKey(network);
    return letters;
}

bool UsedDriveLetters(uint32_t* used) {
    DWORD drives = GetLogicalDrives();
    *used = drives | ProfileNetworkLetters();
    return drives != 0;
}

bool AssignDriveLetter(const char* name, char letter) {
    wchar_t volume[VOLUME_NAME_SIZE];
    if (letter < 'A' || letter > 'Z' || !Widen(name, volume, VOLUME_NAME_SIZE)) return false;
    const wchar_t root[] = {wchar_t(letter), L':', L'\\', L'\0'};
    return SetVolumeMountPointW(root, volume) != FALSE;
}
