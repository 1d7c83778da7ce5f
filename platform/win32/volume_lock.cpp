// The volumes over the bytes an edit writes: found through the volume list and their disk extents,
// then locked and dismounted, because Windows refuses a disk-handle write into a mounted volume.
#include <windows.h>
#include <winioctl.h>

#include <cwchar>

#include "platform/drive_io.h"
#include "platform/win32/drive_error.h"
#include "platform/win32/volumes.h"

// Room for the extents of a volume spanning this many disks. A volume with more extents than that
// cannot be looked at whole, so it counts as over the bytes: locking too much refuses an edit,
// locking too little lets the system drop a volume in use.
constexpr unsigned EXTENT_ROOM = 32;
// About three seconds for another program to let go of a volume.
constexpr int LOCK_ATTEMPTS = 30;
constexpr DWORD LOCK_RETRY_MS = 100;

HANDLE OpenVolume(wchar_t* name, DWORD access) {
    size_t length = std::wcslen(name);
    if (length == 0 || name[length - 1] != L'\\') {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    name[length - 1] = L'\0';
    HANDLE volume = CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    name[length - 1] = L'\\';
    return volume;
}

bool VolumeIsOver(HANDLE volume, unsigned n, const DiskRange* ranges, unsigned rangeCount) {
    union {
        VOLUME_DISK_EXTENTS extents;
        BYTE room[sizeof(VOLUME_DISK_EXTENTS) + (EXTENT_ROOM - 1) * sizeof(DISK_EXTENT)];
    } found;
    DWORD got = 0;
    if (!DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &found, sizeof found, &got,
                         nullptr)) {
        return GetLastError() == ERROR_MORE_DATA;
    }
    DWORD count = found.extents.NumberOfDiskExtents;
    if (count > EXTENT_ROOM) count = EXTENT_ROOM;
    for (DWORD i = 0; i < count; ++i) {
        const DISK_EXTENT& e = found.extents.Extents[i];
        DiskExtent extent = {e.DiskNumber, uint64_t(e.StartingOffset.QuadPart), uint64_t(e.ExtentLength.QuadPart)};
        if (ExtentOverlapsAny(extent, n, ranges, rangeCount)) return true;
    }
    return false;
}

static bool LockAndDismount(HANDLE volume) {
    DWORD unused = 0;
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        if (attempt > 0) Sleep(LOCK_RETRY_MS);
        if (!DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr)) {
            NoteLastDriveError();  // the last attempt's reason is the one that stays
            continue;
        }
        // The lock alone already lets the disk handle write; the dismount makes the file system
        // drop what it holds of the old sector, so its failure changes nothing that matters here.
        DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr);
        return true;
    }
    return false;
}

static LockRefusal g_lockRefusal = LockRefusal::None;

LockRefusal LastLockRefusal() { return g_lockRefusal; }

// True when path lies on the volume of that name (the volume list's, with its trailing backslash).
static bool LiesOnVolume(const wchar_t* path, const wchar_t* volumeName) {
    wchar_t root[MAX_PATH];
    wchar_t name[MAX_PATH];
    return GetVolumePathNameW(path, root, MAX_PATH) && GetVolumeNameForVolumeMountPointW(root, name, MAX_PATH) &&
           lstrcmpiW(name, volumeName) == 0;
}

// A page file lies at the root of the volume it is on; a volume mounted nowhere holds none.
static bool HoldsPageFile(const wchar_t* volumeName) {
    wchar_t roots[MAX_PATH + 1] = {};
    DWORD length = 0;
    if (!GetVolumePathNamesForVolumeNameW(volumeName, roots, MAX_PATH, &length) || roots[0] == L'\0') return false;
    static const wchar_t PAGE_FILE[] = L"pagefile.sys";
    size_t rootLength = std::wcslen(roots);
    if (rootLength + sizeof PAGE_FILE / sizeof PAGE_FILE[0] > MAX_PATH) return false;
    std::wmemcpy(roots + rootLength, PAGE_FILE, sizeof PAGE_FILE / sizeof PAGE_FILE[0]);
    return GetFileAttributesW(roots) != INVALID_FILE_ATTRIBUTES;
}

// Why a volume over the edit could not be locked, asked only once a lock has failed.
static LockRefusal RefusalOf(const wchar_t* volumeName) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH && LiesOnVolume(path, volumeName)) return LockRefusal::ProgramVolume;
    UINT windowsLength = GetWindowsDirectoryW(path, MAX_PATH);
    if (windowsLength > 0 && windowsLength < MAX_PATH && LiesOnVolume(path, volumeName)) return LockRefusal::SystemVolume;
    if (HoldsPageFile(volumeName)) return LockRefusal::SystemVolume;
    return LockRefusal::HeldByAnother;
}

bool LockVolumesOver(unsigned n, const DiskRange* ranges, unsigned rangeCount, VolumeLocks* locks) {
    locks->count = 0;
    g_lockRefusal = LockRefusal::None;
    wchar_t name[MAX_PATH + 1];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    // Without a volume list there is nothing to lock; should a mounted volume lie over the bytes
    // after all, the system refuses the write and the cycle reports it failed.
    if (search == INVALID_HANDLE_VALUE) return true;

    bool allLocked = true;
    do {
        // Asking for the extents needs no access rights; the lock needs read and write.
        HANDLE query = OpenVolume(name, 0);
        if (query == INVALID_HANDLE_VALUE) continue;
        bool over = VolumeIsOver(query, n, ranges, rangeCount);
        CloseHandle(query);
        if (!over) continue;

        HANDLE volume = INVALID_HANDLE_VALUE;
        if (locks->count == VOLUME_LOCK_LIMIT) {
            NoteDriveError(ERROR_TOO_MANY_OPEN_FILES);
        } else {
            volume = OpenVolume(name, GENERIC_READ | GENERIC_WRITE);
            if (volume == INVALID_HANDLE_VALUE) NoteLastDriveError();
        }
        if (volume == INVALID_HANDLE_VALUE || !LockAndDismount(volume)) {
            if (volume != INVALID_HANDLE_VALUE) CloseHandle(volume);
            g_lockRefusal = locks->count == VOLUME_LOCK_LIMIT ? LockRefusal::TooMany : RefusalOf(name);
            allLocked = false;
            break;
        }
        locks->volumes[locks->count++] = volume;
    } while (FindNextVolumeW(search, name, MAX_PATH));
    FindVolumeClose(search);

    if (!allLocked) ReleaseVolumes(locks);
    return allLocked;
}

void ReleaseVolumes(VolumeLocks* locks) {
    // Closing the handle ends its lock.
    for (unsigned i = 0; i < locks->count; ++i) CloseHandle(static_cast<HANDLE>(locks->volumes[i]));
    locks->count = 0;
}

bool DiskHoldsRunningWindows(unsigned n) {
    wchar_t windows[MAX_PATH];
    wchar_t root[MAX_PATH];
    wchar_t volume[MAX_PATH];
    UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !GetVolumePathNameW(windows, root, MAX_PATH) ||
        !GetVolumeNameForVolumeMountPointW(root, volume, MAX_PATH)) {
        return false;
    }
    HANDLE handle = OpenVolume(volume, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    STORAGE_DEVICE_NUMBER number = {};
    DWORD got = 0;
    bool answered = DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                                    &got, nullptr) != FALSE;
    CloseHandle(handle);
    return answered && number.DeviceType == FILE_DEVICE_DISK && number.DeviceNumber == n;
}
