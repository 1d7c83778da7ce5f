// The drive letter and folders of the volume over a partition, through the mount manager's calls:
// found by the volume list and extents, deleted after a hide, a letter set after a show.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/volume_mounts.h"
#include "platform/win32/volumes.h"

// About five seconds for a volume to arrive after the table is read again.
constexpr int ARRIVAL_ATTEMPTS = 50;
constexpr DWORD ARRIVAL_RETRY_MS = 100;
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

bool AwaitVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    for (int attempt = 0; attempt < ARRIVAL_ATTEMPTS; ++attempt) {
        if (attempt > 0) Sleep(ARRIVAL_RETRY_MS);
        if (FindVolumeOver(n, range, found)) return true;
    }
    return false;
}

bool UsedDriveLetters(uint32_t* used) {
    DWORD drives = GetLogicalDrives();
    *used = drives;
    return drives != 0;
}

bool AssignDriveLetter(const char* name, char letter) {
    wchar_t volume[VOLUME_NAME_SIZE];
    if (letter < 'A' || letter > 'Z' || !Widen(name, volume, VOLUME_NAME_SIZE)) return false;
    const wchar_t root[] = {wchar_t(letter), L':', L'\\', L'\0'};
    return SetVolumeMountPointW(root, volume) != FALSE;
}
