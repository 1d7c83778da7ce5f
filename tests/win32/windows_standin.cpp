// The documented-Windows stand-in for the disk and volume calls, and the import-table patch that
// puts it in front of the real ones (see windows_standin.h).
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_system.h"
#include "tests/win32/windows_standin_security.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>

namespace standin {
namespace {

constexpr DWORD READ_ACCESS = 1;
constexpr DWORD WRITE_ACCESS = 2;
constexpr uint64_t DEFAULT_DISK_SIZE = 64ull << 20;

struct DiskState {
    DiskModel model;
    // Written or given sectors by index; the others read as zeros. A disk of gigabytes costs only
    // the sectors a test touches.
    std::map<uint64_t, std::vector<uint8_t>> sectors;
    unsigned writes = 0;
    unsigned writesTaken = ~0u;  // writes after this many fail, as on a disk pulled mid-change
};

struct VolumeState {
    std::vector<VolumeExtent> extents;
    bool mounted;
    HANDLE lockedBy;
    std::vector<std::wstring> roots;  // where it is mounted, such as L"E:\\", its letter first
    bool pageFile;      // root + "pagefile.sys" exists
    // Drive letters and arrival (see SetArrival): listed by the volume list only while present.
    bool present = true;
    bool arriving = false;       // a refresh of its disk came; searchesLeft counts down
    unsigned searchesLeft = 0;
    std::wstring ownLetter;      // what the mount manager gives it as it arrives
    bool noLetterEntry = false;  // its letter was deleted: it gets none by itself
};

enum class Kind { Disk, Volume, VolumeSearch };

struct OpenHandle {
    Kind kind;
    unsigned target;  // disk number, or volume number
    DWORD access;     // READ_ACCESS, WRITE_ACCESS
    DWORD share;      // FILE_SHARE_* as given
    uint64_t position;
};

// A handle of the real system's on a file the test models.
struct FileHandle {
    size_t file;         // index into State::files
    bool reparsePoint;   // opened as the reparse point itself
};

struct State {
    std::map<unsigned, DiskState> disks;
    std::vector<VolumeState> volumes;  // volume v at index v - 1
    std::map<HANDLE, OpenHandle> handles;
    std::vector<std::pair<std::wstring, FileModel>> files;  // by whole path
    std::map<HANDLE, FileHandle> fileHandles;
    std::vector<std::string> calls;
    std::vector<DWORD> sleeps;
    std::map<std::string, DWORD> failNext;  // a call's name and the error its next call fails with
    std::map<std::string, unsigned> failAfter;  // how many calls of that name pass before it
    DWORD otherLetters = 1u << 2;           // C:, the system's
};
State g_state;

// True, with the error set and the call recorded as refused, when the test asked this call to fail.
bool FailsNow(const std::string& call, const std::string& line) {
    auto found = g_state.failNext.find(call);
    if (found == g_state.failNext.end()) return false;
    unsigned& passing = g_state.failAfter[call];
    if (passing > 0) {
        --passing;
        return false;
    }
    DWORD error = found->second;
    g_state.failNext.erase(found);
    g_state.calls.push_back(line + ": error " + std::to_string(error));
    SetLastError(error);
    return true;
}

// The real functions, for everything the stand-in does not own.
using CreateFileARoutine = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CreateFileWRoutine = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using ReadFileRoutine = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using WriteFileRoutine = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using SetFilePointerRoutine = DWORD(WINAPI*)(HANDLE, LONG, PLONG, DWORD);
using SetFilePointerExRoutine = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
using DeviceIoControlRoutine = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using FlushFileBuffersRoutine = BOOL(WINAPI*)(HANDLE);
using FindFirstVolumeWRoutine = HANDLE(WINAPI*)(LPWSTR, DWORD);
using FindNextVolumeWRoutine = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD);
using FindVolumeCloseRoutine = BOOL(WINAPI*)(HANDLE);
using CloseHandleRoutine = BOOL(WINAPI*)(HANDLE);
using SleepRoutine = VOID(WINAPI*)(DWORD);
using GetVolumePathNameWRoutine = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
using GetVolumeNameForVolumeMountPointWRoutine = BOOL(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
using GetVolumePathNamesForVolumeNameWRoutine = BOOL(WINAPI*)(LPCWSTR, LPWCH, DWORD, PDWORD);
using GetFileAttributesWRoutine = DWORD(WINAPI*)(LPCWSTR);
using GetFileInformationByHandleRoutine = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);

CreateFileARoutine g_realCreateFileA;
CreateFileWRoutine g_realCreateFileW;
ReadFileRoutine g_realReadFile;
WriteFileRoutine g_realWriteFile;
SetFilePointerRoutine g_realSetFilePointer;
SetFilePointerExRoutine g_realSetFilePointerEx;
DeviceIoControlRoutine g_realDeviceIoControl;
FlushFileBuffersRoutine g_realFlushFileBuffers;
FindFirstVolumeWRoutine g_realFindFirstVolumeW;
FindNextVolumeWRoutine g_realFindNextVolumeW;
FindVolumeCloseRoutine g_realFindVolumeClose;
CloseHandleRoutine g_realCloseHandle;
SleepRoutine g_realSleep;
GetVolumePathNameWRoutine g_realGetVolumePathNameW;
GetVolumeNameForVolumeMountPointWRoutine g_realGetVolumeNameForVolumeMountPointW;
GetVolumePathNamesForVolumeNameWRoutine g_realGetVolumePathNamesForVolumeNameW;
GetFileAttributesWRoutine g_realGetFileAttributesW;
GetFileInformationByHandleRoutine g_realGetFileInformationByHandle;
void* g_realDeleteVolumeMountPointW;
void* g_realSetVolumeMountPointW;
void* g_realGetLogicalDrives;

void Record(const std::string& line) { g_state.calls.push_back(line); }

// Records the call with its error, sets the error and gives FALSE, as the system calls do.
BOOL Refuse(const std::string& line, DWORD error) {
    Record(line + ": error " + std::to_string(error));
    SetLastError(error);
    return FALSE;
}

std::string DiskLabel(unsigned n) { return "disk" + std::to_string(n); }
std::string VolumeLabel(unsigned v) { return "vol" + std::to_string(v); }

std::string AccessText(DWORD access) {
    if (access == (READ_ACCESS | WRITE_ACCESS)) return "rw";
    if (access == READ_ACCESS) return "r";
    if (access == WRITE_ACCESS) return "w";
    return "-";
}

std::string ShareText(DWORD share) {
    std::string text;
    if (share & FILE_SHARE_READ) text += "r";
    if (share & FILE_SHARE_WRITE) text += "w";
    return text.empty() ? "none" : text;
}

DWORD AccessOf(DWORD desired) {
    DWORD access = 0;
    if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) access |= READ_ACCESS;
    if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) access |= WRITE_ACCESS;
    return access;
}

std::wstring WideOf(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p; ++p) wide.push_back(wchar_t(static_cast<unsigned char>(*p)));
    return wide;
}

// The n of "\\.\PHYSICALDRIVE<n>", in any case, or false for every other path.
bool ParseDiskPath(const std::wstring& path, unsigned* n) {
    static const wchar_t PREFIX[] = L"\\\\.\\PHYSICALDRIVE";
    size_t prefixLength = sizeof PREFIX / sizeof PREFIX[0] - 1;
    if (path.size() <= prefixLength || path.size() > prefixLength + 3) return false;
    for (size_t i = 0; i < prefixLength; ++i) {
        if (towupper(path[i]) != PREFIX[i]) return false;
    }
    unsigned value = 0;
    for (size_t i = prefixLength; i < path.size(); ++i) {
        if (path[i] < L'0' || path[i] > L'9') return false;
        value = value * 10 + unsigned(path[i] - L'0');
    }
    *n = value;
    return true;
}

std::wstring VolumeGuidPath(unsigned v) {
    char name[64];
    std::snprintf(name, sizeof name, "\\\\?\\Volume{5e1f%04x-0000-4000-8000-00000000%04x}\\", v, v);
    return WideOf(name);
}

// Opening a device whose other handles deny what this open asks for, or that asks to deny what
// another handle already has, fails: the sharing rule of CreateFile. Handles without read or
// write access (queries only) take no part in it.
bool SharingAllows(Kind kind, unsigned target, DWORD access, DWORD share) {
    if (access == 0) return true;
    for (const auto& entry : g_state.handles) {
        const OpenHandle& other = entry.second;
        if (other.kind != kind || other.target != target || other.access == 0) continue;
        if ((access & READ_ACCESS) && !(other.share & FILE_SHARE_READ)) return false;
        if ((access & WRITE_ACCESS) && !(other.share & FILE_SHARE_WRITE)) return false;
        if ((other.access & READ_ACCESS) && !(share & FILE_SHARE_READ)) return false;
        if ((other.access & WRITE_ACCESS) && !(share & FILE_SHARE_WRITE)) return false;
    }
    return true;
}

// A real handle of the system's stands for each handle the stand-in gives out, so that its value
// can be no other open handle's.
HANDLE NewHandle(const OpenHandle& open) {
    HANDLE placeholder = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (placeholder == nullptr) return INVALID_HANDLE_VALUE;
    g_state.handles[placeholder] = open;
    return placeholder;
}

OpenHandle* Owned(HANDLE h) {
    auto found = g_state.handles.find(h);
    return found == g_state.handles.end() ? nullptr : &found->second;
}

HANDLE OpenDisk(unsigned n, DWORD desired, DWORD share) {
    DWORD access = AccessOf(desired);
    std::string line = "open " + DiskLabel(n) + " " + AccessText(access) + " share=" + ShareText(share);
    if (!SharingAllows(Kind::Disk, n, access, share)) {
        Refuse(line, ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    Record(line);
    return NewHandle(OpenHandle{Kind::Disk, n, access, share, 0});
}

HANDLE OpenVolume(unsigned v, DWORD desired, DWORD share) {
    DWORD access = AccessOf(desired);
    VolumeState& volume = g_state.volumes[v - 1];
    std::string line = "open " + VolumeLabel(v) + " " + AccessText(access) + " share=" + ShareText(share);
    // A volume that has not arrived (or is gone) is no device to open.
    if (!volume.present) {
        Refuse(line, ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // "A locked volume can be accessed only through handles to the file object that locks the
    // volume" (FSCTL_LOCK_VOLUME).
    if (volume.lockedBy != nullptr) {
        Refuse(line, ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!SharingAllows(Kind::Volume, v, access, share)) {
        Refuse(line, ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    Record(line);
    volume.mounted = true;  // a dismounted volume mounts again on its next use
    return NewHandle(OpenHandle{Kind::Volume, v, access, share, 0});
}

// Which of its own names a path is: 0 for none. The list names end in a backslash and open the
// volume's root folder, which the stand-in does not model; *rootFolder tells them apart.
unsigned VolumeOfPath(const std::wstring& path, bool* rootFolder) {
    for (unsigned v = 1; v <= g_state.volumes.size(); ++v) {
        std::wstring listName = VolumeGuidPath(v);
        *rootFolder = path == listName;
        if (*rootFolder || path == listName.substr(0, listName.size() - 1)) return v;
    }
    return 0;
}

// False when a path is not the stand-in's; otherwise *opened is the new handle or
// INVALID_HANDLE_VALUE with the error set.
bool OpenOwned(const std::wstring& path, DWORD desired, DWORD share, HANDLE* opened) {
    unsigned n = 0;
    if (ParseDiskPath(path, &n)) {
        if (g_state.disks.count(n) == 0) return false;
        *opened = OpenDisk(n, desired, share);
        return true;
    }
    bool rootFolder = false;
    unsigned v = VolumeOfPath(path, &rootFolder);
    if (v == 0) return false;
    if (rootFolder) {
        // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; the product never wants one here.
        Refuse("open " + VolumeLabel(v) + " root folder", ERROR_ACCESS_DENIED);
        *opened = INVALID_HANDLE_VALUE;
        return true;
    }
    *opened = OpenVolume(v, desired, share);
    return true;
}

HANDLE WINAPI StandinCreateFileA(LPCSTR path, DWORD desired, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (path != nullptr && OpenOwned(WideOf(path), desired, share, &opened)) return opened;
    return g_realCreateFileA(path, desired, share, security, disposition, flags, templateFile);
}

// The modelled file of that whole path, compared without case, or null.
FileModel* ModelledFile(LPCWSTR path, size_t* index) {
    for (size_t i = 0; i < g_state.files.size(); ++i) {
        if (CompareStringOrdinal(path, -1, g_state.files[i].first.c_str(), -1, TRUE) == CSTR_EQUAL) {
            *index = i;
            return &g_state.files[i].second;
        }
    }
    return nullptr;
}

const FileHandle* OnModelledFile(HANDLE h) {
    auto found = g_state.fileHandles.find(h);
    return found == g_state.fileHandles.end() ? nullptr : &found->second;
}

const std::string& FileLabel(const FileHandle& open) { return g_state.files[open.file].second.label; }

HANDLE WINAPI StandinCreateFileW(LPCWSTR path, DWORD desired, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (path != nullptr && OpenOwned(path, desired, share, &opened)) return opened;
    size_t index = 0;
    const FileModel* file = path != nullptr ? ModelledFile(path, &index) : nullptr;
    if (file == nullptr) {
        return imports::AfterCreateFile(path, security, disposition,
                                        g_realCreateFileW(path, desired, share, security, disposition, flags,
                                                          templateFile));
    }
    // "If FILE_FLAG_OPEN_REPARSE_POINT is not specified", the open reaches what the link names.
    bool itself = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    if (file->reparsePoint && !itself) {
        return g_realCreateFileW(file->target.c_str(), desired, share, security, disposition, flags, templateFile);
    }
    opened = imports::AfterCreateFile(
        path, security, disposition, g_realCreateFileW(path, desired, share, security, disposition, flags, templateFile));
    if (opened != INVALID_HANDLE_VALUE) g_state.fileHandles[opened] = FileHandle{index, file->reparsePoint};
    return opened;
}

BOOL WINAPI StandinGetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
    BOOL answered = g_realGetFileInformationByHandle(h, info);
    const FileHandle* open = OnModelledFile(h);
    if (answered && open != nullptr && open->reparsePoint) info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return answered;
}

uint8_t* SectorOf(DiskState& disk, uint64_t index) {
    std::vector<uint8_t>& sector = disk.sectors[index];
    if (sector.empty()) sector.assign(disk.model.logicalSector, 0);
    return sector.data();
}

void CopyOut(DiskState& disk, uint64_t offset, uint8_t* out, size_t length) {
    unsigned size = disk.model.logicalSector;
    for (size_t done = 0; done < length; ++done) {
        uint64_t at = offset + done;
        auto found = disk.sectors.find(at / size);
        out[done] = found == disk.sectors.end() ? 0 : found->second[size_t(at % size)];
    }
}

void CopyIn(DiskState& disk, uint64_t offset, const uint8_t* in, size_t length) {
    unsigned size = disk.model.logicalSector;
    for (size_t done = 0; done < length; ++done) {
        uint64_t at = offset + done;
        SectorOf(disk, at / size)[size_t(at % size)] = in[done];
    }
}

uint64_t PositionFor(const OpenHandle& open, LPOVERLAPPED overlapped) {
    if (overlapped == nullptr) return open.position;
    return uint64_t(overlapped->Offset) | uint64_t(overlapped->OffsetHigh) << 32;
}

std::string TransferText(const char* verb, unsigned n, uint64_t offset, DWORD length) {
    return std::string(verb) + " " + DiskLabel(n) + " @" + std::to_string(offset) + " +" + std::to_string(length);
}

// Raw disks take whole sectors at sector offsets only (File Buffering: alignment and file access
// requirements).
bool IsWholeSectors(const DiskState& disk, uint64_t offset, DWORD length) {
    return offset % disk.model.logicalSector == 0 && length % disk.model.logicalSector == 0;
}

// Some devices take transfers only into buffers aligned as their alignment mask says.
bool IsAligned(const DiskState& disk, const void* buffer) {
    return (reinterpret_cast<uintptr_t>(buffer) & disk.model.alignmentMask) == 0;
}

BOOL WINAPI StandinReadFile(HANDLE h, LPVOID buffer, DWORD length, LPDWORD got, LPOVERLAPPED overlapped) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) return g_realReadFile(h, buffer, length, got, overlapped);
    if (got != nullptr) *got = 0;
    if (open->kind != Kind::Disk) return Refuse("read " + VolumeLabel(open->target), ERROR_NOT_SUPPORTED);
    DiskState& disk = g_state.disks[open->target];
    uint64_t offset = PositionFor(*open, overlapped);
    std::string line = TransferText("read", open->target, offset, length);
    if (!(open->access & READ_ACCESS)) return Refuse(line, ERROR_ACCESS_DENIED);
    if (disk.model.noMedia) return Refuse(line, ERROR_NOT_READY);
    if (disk.model.readError != 0) return Refuse(line, disk.model.readError);
    if (!IsWholeSectors(disk, offset, length) || !IsAligned(disk, buffer)) return Refuse(line, ERROR_INVALID_PARAMETER);
    uint64_t left = offset < disk.model.size ? disk.model.size - offset : 0;
    DWORD count = DWORD(std::min<uint64_t>(length, left));
    CopyOut(disk, offset, static_cast<uint8_t*>(buffer), count);
    open->position = offset + count;
    if (got != nullptr) *got = count;
    Record(line);
    return TRUE;
}

// "Write operations on a disk handle will succeed if the sectors being written to do not fall
// within a file system", or fall within one that is locked or not mounted.
bool FallsInMountedVolume(unsigned n, uint64_t offset, uint64_t length) {
    for (const VolumeState& volume : g_state.volumes) {
        if (!volume.mounted || volume.lockedBy != nullptr) continue;
        for (const VolumeExtent& e : volume.extents) {
            if (e.disk == n && offset < e.offset + e.length && e.offset < offset + length) return true;
        }
    }
    return false;
}

// A write to a modelled file goes to the real file and is recorded.
BOOL WriteModelledFile(HANDLE h, const FileHandle& file, LPCVOID buffer, DWORD length, LPDWORD put,
                       LPOVERLAPPED overlapped) {
    std::string line = "write " + FileLabel(file) + " +" + std::to_string(length);
    if (g_realWriteFile(h, buffer, length, put, overlapped)) {
        Record(line);
        return TRUE;
    }
    return Refuse(line, GetLastError());
}

BOOL WINAPI StandinWriteFile(HANDLE h, LPCVOID buffer, DWORD length, LPDWORD put, LPOVERLAPPED overlapped) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) {
        const FileHandle* file = OnModelledFile(h);
        if (file != nullptr) return WriteModelledFile(h, *file, buffer, length, put, overlapped);
        return g_realWriteFile(h, buffer, length, put, overlapped);
    }
    if (put != nullptr) *put = 0;
    if (open->kind != Kind::Disk) return Refuse("write " + VolumeLabel(open->target), ERROR_NOT_SUPPORTED);
    DiskState& disk = g_state.disks[open->target];
    uint64_t offset = PositionFor(*open, overlapped);
    std::string line = TransferText("write", open->target, offset, length);
    if (!(open->access & WRITE_ACCESS)) return Refuse(line, ERROR_ACCESS_DENIED);
    if (disk.model.noMedia) return Refuse(line, ERROR_NOT_READY);
    if (!IsWholeSectors(disk, offset, length) || !IsAligned(disk, buffer)) return Refuse(line, ERROR_INVALID_PARAMETER);
    if (disk.model.writeProtected) return Refuse(line, ERROR_WRITE_PROTECT);
    if (disk.model.writeError != 0) return Refuse(line, disk.model.writeError);
    if (++disk.writes > disk.writesTaken) return Refuse(line, ERROR_DEVICE_NOT_CONNECTED);
    if (FallsInMountedVolume(open->target, offset, length)) return Refuse(line, ERROR_ACCESS_DENIED);
    uint64_t left = offset < disk.model.size ? disk.model.size - offset : 0;
    DWORD count = DWORD(std::min<uint64_t>(length, left));
    CopyIn(disk, offset, static_cast<const uint8_t*>(buffer), count);
    open->position = offset + count;
    if (put != nullptr) *put = count;
    Record(line);
    return TRUE;
}

// The new position, or false (and the error set) when it would lie before the start.
bool Seek(OpenHandle* open, int64_t distance, DWORD method, uint64_t* position) {
    int64_t base = 0;
    if (method == FILE_CURRENT) base = int64_t(open->position);
    else if (method == FILE_END) base = int64_t(g_state.disks[open->target].model.size);
    else if (method != FILE_BEGIN) return Refuse("seek " + DiskLabel(open->target), ERROR_INVALID_PARAMETER);
    if (base + distance < 0) return Refuse("seek " + DiskLabel(open->target), ERROR_NEGATIVE_SEEK);
    *position = uint64_t(base + distance);
    open->position = *position;
    Record("seek " + DiskLabel(open->target) + " @" + std::to_string(*position));
    return true;
}

DWORD WINAPI StandinSetFilePointer(HANDLE h, LONG low, PLONG high, DWORD method) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) return g_realSetFilePointer(h, low, high, method);
    if (open->kind != Kind::Disk) {
        Refuse("seek " + VolumeLabel(open->target), ERROR_NOT_SUPPORTED);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one, the two make 64 bits.
    int64_t distance = high == nullptr ? int64_t(low) : int64_t(uint64_t(uint32_t(*high)) << 32 | uint32_t(low));
    uint64_t position = 0;
    if (!Seek(open, distance, method, &position)) return INVALID_SET_FILE_POINTER;
    if (high != nullptr) *high = LONG(position >> 32);
    SetLastError(NO_ERROR);  // a position whose low part is all ones is no failure
    return DWORD(position);
}

BOOL WINAPI StandinSetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER moved, DWORD method) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) return g_realSetFilePointerEx(h, distance, moved, method);
    if (open->kind != Kind::Disk) return Refuse("seek " + VolumeLabel(open->target), ERROR_NOT_SUPPORTED);
    uint64_t position = 0;
    if (!Seek(open, distance.QuadPart, method, &position)) return FALSE;
    if (moved != nullptr) moved->QuadPart = LONGLONG(position);
    return TRUE;
}

BOOL FlushModelledFile(HANDLE h, const FileHandle& file) {
    std::string line = "flush " + FileLabel(file);
    if (g_state.files[file.file].second.flushFails) return Refuse(line, ERROR_IO_DEVICE);
    if (!g_realFlushFileBuffers(h)) return Refuse(line, GetLastError());
    Record(line);
    return TRUE;
}

BOOL WINAPI StandinFlushFileBuffers(HANDLE h) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) {
        const FileHandle* file = OnModelledFile(h);
        return file != nullptr ? FlushModelledFile(h, *file) : g_realFlushFileBuffers(h);
    }
    std::string line = "flush " + (open->kind == Kind::Disk ? DiskLabel(open->target) : VolumeLabel(open->target));
    // "The handle must have the GENERIC_WRITE access right" (FlushFileBuffers).
    if (!(open->access & WRITE_ACCESS)) return Refuse(line, ERROR_ACCESS_DENIED);
    if (open->kind == Kind::Disk && g_state.disks[open->target].model.noMedia) return Refuse(line, ERROR_NOT_READY);
    if (open->kind == Kind::Disk && g_state.disks[open->target].model.flushFails) {
        return Refuse(line, ERROR_IO_DEVICE);
    }
    Record(line);
    return TRUE;
}

// The device descriptor as a variable-length block: the fixed part, the bus data, then each text
// with its terminator, offsets counted from the start. Without media the device still answers.
std::vector<uint8_t> DescriptorBytes(const DiskModel& model) {
    const size_t fixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
    std::vector<uint8_t> bytes(fixed, 0);
    bytes.resize(fixed + model.rawPropertiesLength, 0xA5);
    STORAGE_DEVICE_DESCRIPTOR d = {};
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d.DeviceType = 0;  // direct-access block device
    d.RemovableMedia = model.removable;
    d.BusType = STORAGE_BUS_TYPE(model.busType);
    d.RawPropertiesLength = model.rawPropertiesLength;
    auto place = [&bytes](const std::string& text) -> DWORD {
        if (text.empty()) return 0;
        DWORD offset = DWORD(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return offset;
    };
    d.VendorIdOffset = place(model.vendor);
    d.ProductIdOffset = place(model.product);
    d.ProductRevisionOffset = place("1.0");
    d.SerialNumberOffset = place(model.serial);
    d.Size = DWORD(bytes.size());
    std::memcpy(bytes.data(), &d, fixed);
    return bytes;
}

// "Cast the returned structure to STORAGE_DESCRIPTOR_HEADER and check its Size member to
// determine the number of bytes the structure actually requires": a buffer too small for the
// whole descriptor gets what fits, and a length of zero asks only whether the property exists.
BOOL DeviceDescriptor(const DiskState& disk, const std::string& label, LPVOID out, DWORD outSize, LPDWORD returned) {
    std::string line = "device " + label;
    if (!disk.model.answersDevice) return Refuse(line, ERROR_NOT_SUPPORTED);
    if (outSize > 0 && (out == nullptr || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))) {
        return Refuse(line, ERROR_INSUFFICIENT_BUFFER);
    }
    std::vector<uint8_t> bytes = DescriptorBytes(disk.model);
    DWORD count = std::min<DWORD>(outSize, DWORD(bytes.size()));
    if (count > 0) std::memcpy(out, bytes.data(), count);
    *returned = count;
    Record(line);
    return TRUE;
}

BOOL DiskControl(OpenHandle* open, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                 LPDWORD returned) {
    DiskState& disk = g_state.disks[open->target];
    std::string label = DiskLabel(open->target);
    if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) {
        std::string line = "geometry " + label;
        if (!disk.model.answersGeometry) return Refuse(line, ERROR_NOT_SUPPORTED);
        if (disk.model.noMedia) return Refuse(line, ERROR_NOT_READY);
        // The geometry and the disk size; the partition and detection data after them vary.
        DWORD need = DWORD(offsetof(DISK_GEOMETRY_EX, Data));
        if (out == nullptr || outSize < need) return Refuse(line, ERROR_INSUFFICIENT_BUFFER);
        std::memset(out, 0, need);
        DISK_GEOMETRY_EX* geometry = static_cast<DISK_GEOMETRY_EX*>(out);
        geometry->Geometry.MediaType = FixedMedia;
        geometry->Geometry.TracksPerCylinder = 255;
        geometry->Geometry.SectorsPerTrack = 63;
        geometry->Geometry.BytesPerSector = disk.model.logicalSector;
        geometry->Geometry.Cylinders.QuadPart = LONGLONG(disk.model.size / (255ull * 63 * disk.model.logicalSector));
        geometry->DiskSize.QuadPart = LONGLONG(disk.model.size);
        *returned = need;
        Record(line);
        return TRUE;
    }
    if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
        std::string line = "property " + label;
        if (in == nullptr || inSize < sizeof(STORAGE_PROPERTY_QUERY)) return Refuse(line, ERROR_INVALID_PARAMETER);
        const STORAGE_PROPERTY_QUERY* query = static_cast<const STORAGE_PROPERTY_QUERY*>(in);
        if (query->QueryType == PropertyStandardQuery && query->PropertyId == StorageDeviceProperty) {
            return DeviceDescriptor(disk, label, out, outSize, returned);
        }
        if (query->PropertyId != StorageAccessAlignmentProperty || query->QueryType != PropertyStandardQuery) {
            return Refuse(line, ERROR_NOT_SUPPORTED);
        }
        line = "alignment " + label;
        if (!disk.model.answersAlignment) return Refuse(line, ERROR_NOT_SUPPORTED);
        if (disk.model.noMedia) return Refuse(line, ERROR_NOT_READY);
        if (out == nullptr || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER)) {
            return Refuse(line, ERROR_INSUFFICIENT_BUFFER);
        }
        STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR descriptor = {};
        descriptor.Version = sizeof descriptor;
        descriptor.Size = sizeof descriptor;
        descriptor.BytesPerLogicalSector = disk.model.logicalSector;
        descriptor.BytesPerPhysicalSector = 4096;
        DWORD count = std::min<DWORD>(outSize, sizeof descriptor);
        std::memcpy(out, &descriptor, count);
        *returned = count;
        Record(line);
        return TRUE;
    }
    if (code == IOCTL_DISK_GET_LENGTH_INFO) {
        std::string line = "length " + label;
        // The control code asks for read access (FILE_READ_ACCESS).
        if (!(open->access & READ_ACCESS)) return Refuse(line, ERROR_ACCESS_DENIED);
        if (!disk.model.answersLength) return Refuse(line, ERROR_NOT_SUPPORTED);
        if (disk.model.noMedia) return Refuse(line, ERROR_NOT_READY);
        if (out == nullptr || outSize < sizeof(GET_LENGTH_INFORMATION)) return Refuse(line, ERROR_INSUFFICIENT_BUFFER);
        static_cast<GET_LENGTH_INFORMATION*>(out)->Length.QuadPart = LONGLONG(disk.model.size);
        *returned = sizeof(GET_LENGTH_INFORMATION);
        Record(line);
        return TRUE;
    }
    if (code == IOCTL_DISK_UPDATE_PROPERTIES) {
        if (FailsNow("refresh", "refresh " + label)) return FALSE;
        Record("refresh " + label);
        // The volumes on their way start to arrive: the mount manager hears of them now.
        for (VolumeState& volume : g_state.volumes) {
            for (const VolumeExtent& e : volume.extents) {
                if (e.disk == open->target && !volume.present && volume.searchesLeft != ARRIVES_NEVER) {
                    volume.arriving = true;
                }
            }
        }
        return TRUE;
    }
    char line[64];
    std::snprintf(line, sizeof line, "control %s 0x%08lX", label.c_str(), static_cast<unsigned long>(code));
    return Refuse(line, ERROR_NOT_SUPPORTED);
}

bool OtherHandleOnVolume(unsigned v, HANDLE self) {
    for (const auto& entry : g_state.handles) {
        if (entry.first != self && entry.second.kind == Kind::Volume && entry.second.target == v) return true;
    }
    return false;
}

BOOL ExtentsOf(unsigned v, LPVOID out, DWORD outSize, LPDWORD returned) {
    const VolumeState& volume = g_state.volumes[v - 1];
    std::string line = "extents " + VolumeLabel(v);
    // Less than one whole VOLUME_DISK_EXTENTS: STATUS_INVALID_PARAMETER, nothing returned.
    if (out == nullptr || outSize < sizeof(VOLUME_DISK_EXTENTS)) return Refuse(line, ERROR_INVALID_PARAMETER);
    VOLUME_DISK_EXTENTS* found = static_cast<VOLUME_DISK_EXTENTS*>(out);
    DWORD count = DWORD(volume.extents.size());
    DWORD room = 1 + DWORD((outSize - sizeof(VOLUME_DISK_EXTENTS)) / sizeof(DISK_EXTENT));
    found->NumberOfDiskExtents = count;
    for (DWORD i = 0; i < count && i < room; ++i) {
        found->Extents[i].DiskNumber = volume.extents[i].disk;
        found->Extents[i].StartingOffset.QuadPart = LONGLONG(volume.extents[i].offset);
        found->Extents[i].ExtentLength.QuadPart = LONGLONG(volume.extents[i].length);
    }
    if (count > room) {
        // STATUS_BUFFER_OVERFLOW: the count and what fits, so the caller can ask again with room.
        *returned = sizeof(VOLUME_DISK_EXTENTS);
        return Refuse(line, ERROR_MORE_DATA);
    }
    *returned = DWORD(sizeof(VOLUME_DISK_EXTENTS) + (count > 0 ? count - 1 : 0) * sizeof(DISK_EXTENT));
    Record(line);
    return TRUE;
}

BOOL VolumeControl(HANDLE h, OpenHandle* open, DWORD code, LPVOID out, DWORD outSize, LPDWORD returned) {
    unsigned v = open->target;
    VolumeState& volume = g_state.volumes[v - 1];
    std::string label = VolumeLabel(v);
    if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) return ExtentsOf(v, out, outSize, returned);
    if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
        // A volume on one disk answers with that disk; one spanning several has no single number.
        std::string line = "device number " + label;
        bool oneDisk = !volume.extents.empty();
        for (const VolumeExtent& e : volume.extents) oneDisk = oneDisk && e.disk == volume.extents[0].disk;
        if (!oneDisk) return Refuse(line, ERROR_INVALID_FUNCTION);
        if (out == nullptr || outSize < sizeof(STORAGE_DEVICE_NUMBER)) return Refuse(line, ERROR_INSUFFICIENT_BUFFER);
        STORAGE_DEVICE_NUMBER* number = static_cast<STORAGE_DEVICE_NUMBER*>(out);
        number->DeviceType = FILE_DEVICE_DISK;
        number->DeviceNumber = volume.extents[0].disk;
        number->PartitionNumber = v;
        *returned = sizeof(STORAGE_DEVICE_NUMBER);
        Record(line);
        return TRUE;
    }
    if (code == FSCTL_LOCK_VOLUME) {
        // Needs a handle for reading and writing that shares both, and no other handle open.
        std::string line = "lock " + label;
        bool rightHandle = open->access == (READ_ACCESS | WRITE_ACCESS) &&
                           (open->share & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == (FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!rightHandle || volume.lockedBy != nullptr || OtherHandleOnVolume(v, h)) {
            return Refuse(line, ERROR_ACCESS_DENIED);
        }
        volume.lockedBy = h;
        Record(line);
        return TRUE;
    }
    if (code == FSCTL_DISMOUNT_VOLUME) {
        volume.mounted = false;
        Record("dismount " + label);
        return TRUE;
    }
    if (code == FSCTL_UNLOCK_VOLUME) {
        if (volume.lockedBy != h) return Refuse("unlock " + label, ERROR_NOT_LOCKED);
        volume.lockedBy = nullptr;
        Record("unlock " + label);
        return TRUE;
    }
    char line[64];
    std::snprintf(line, sizeof line, "control %s 0x%08lX", label.c_str(), static_cast<unsigned long>(code));
    return Refuse(line, ERROR_NOT_SUPPORTED);
}

BOOL WINAPI StandinDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned, LPOVERLAPPED overlapped) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) return g_realDeviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
    DWORD ignored = 0;
    if (returned == nullptr) returned = &ignored;
    *returned = 0;
    if (open->kind == Kind::Disk) return DiskControl(open, code, in, inSize, out, outSize, returned);
    if (open->kind == Kind::Volume) return VolumeControl(h, open, code, out, outSize, returned);
    return Refuse("control volume search", ERROR_INVALID_HANDLE);
}

bool CopyVolumeName(unsigned v, LPWSTR name, DWORD room) {
    std::wstring text = VolumeGuidPath(v);
    if (name == nullptr || room < text.size() + 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return true;
}

}  // namespace
bool LetterTaken(const std::wstring& root);
namespace {

// A search of the volume list: the volumes on their way that are due arrive first, with their own
// letter unless a hide deleted it (the mount manager's "no letter" entry) or it is taken.
void ArriveDueVolumes() {
    for (VolumeState& volume : g_state.volumes) {
        if (!volume.arriving) continue;
        if (volume.searchesLeft > 0) {
            --volume.searchesLeft;
            continue;
        }
        volume.arriving = false;
        volume.present = true;
        volume.roots.clear();
        if (!volume.ownLetter.empty() && !volume.noLetterEntry && !LetterTaken(volume.ownLetter)) {
            volume.roots.push_back(volume.ownLetter);
        }
    }
}

// The number of the first listed volume from v on, or 0.
unsigned ListedFrom(unsigned v) {
    for (; v <= g_state.volumes.size(); ++v) {
        if (g_state.volumes[v - 1].present) return v;
    }
    return 0;
}

// The stand-in owns the volume list: it holds its own volumes and nothing else.
HANDLE WINAPI StandinFindFirstVolumeW(LPWSTR name, DWORD room) {
    ArriveDueVolumes();
    unsigned first = ListedFrom(1);
    if (first == 0) {
        Refuse("find volumes", ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    if (!CopyVolumeName(first, name, room)) {
        Refuse("find volumes", ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    Record("find volumes");
    // position: the number of the next volume to give
    return NewHandle(OpenHandle{Kind::VolumeSearch, 0, 0, 0, first + 1});
}

BOOL WINAPI StandinFindNextVolumeW(HANDLE search, LPWSTR name, DWORD room) {
    OpenHandle* open = Owned(search);
    if (open == nullptr) return g_realFindNextVolumeW(search, name, room);
    if (open->kind != Kind::VolumeSearch) return Refuse("next volume", ERROR_INVALID_HANDLE);
    unsigned v = ListedFrom(unsigned(open->position));
    if (v == 0) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    if (!CopyVolumeName(v, name, room)) return Refuse("next volume", ERROR_FILENAME_EXCED_RANGE);
    open->position = v + 1;
    return TRUE;
}

BOOL CloseOwned(HANDLE h, const OpenHandle& open) {
    if (open.kind == Kind::Disk) {
        Record("close " + DiskLabel(open.target));
    } else if (open.kind == Kind::Volume) {
        VolumeState& volume = g_state.volumes[open.target - 1];
        // Closing the locking handle ends the lock.
        if (volume.lockedBy == h) {
            volume.lockedBy = nullptr;
            Record("unlock " + VolumeLabel(open.target));
        }
        Record("close " + VolumeLabel(open.target));
    } else {
        Record("close volume search");
    }
    g_state.handles.erase(h);
    g_realCloseHandle(h);
    return TRUE;
}

BOOL WINAPI StandinFindVolumeClose(HANDLE search) {
    OpenHandle* open = Owned(search);
    if (open == nullptr) return g_realFindVolumeClose(search);
    if (open->kind != Kind::VolumeSearch) return Refuse("close volume search", ERROR_INVALID_HANDLE);
    return CloseOwned(search, *open);
}

BOOL WINAPI StandinCloseHandle(HANDLE h) {
    OpenHandle* open = Owned(h);
    if (open == nullptr) {
        g_state.fileHandles.erase(h);
        return g_realCloseHandle(h);
    }
    if (open->kind == Kind::VolumeSearch) return Refuse("close volume search by CloseHandle", ERROR_INVALID_HANDLE);
    return CloseOwned(h, *open);
}

// The lock's retries cost no time here; the test sees how long the product would have waited.
// They come while the product holds a modelled device open; a sleep at any other time is the
// test's own waiting (for a Unix helper, say) and is real.
VOID WINAPI StandinSleep(DWORD milliseconds) {
    if (g_state.handles.empty()) {
        g_realSleep(milliseconds);
        return;
    }
    g_state.sleeps.push_back(milliseconds);
    Record("sleep " + std::to_string(milliseconds));
}

struct Replacement {
    const char* name;
    void* standin;
    void** real;  // receives the real function
};

// Writes the stand-in into every import-address slot of the running program that holds the real
// function, found by walking the PE import descriptors. Slots are compared by address, so a
// function reached through a forwarder or another DLL name is found as well.
bool PatchImportTable(const wchar_t* dll, const Replacement* replacements, size_t count) {
    uint8_t* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return false;
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return false;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;

    HMODULE module = GetModuleHandleW(dll);
    if (module == nullptr) return false;
    std::vector<ULONG_PTR> reals(count);
    for (size_t i = 0; i < count; ++i) {
        FARPROC real = GetProcAddress(module, replacements[i].name);
        if (real == nullptr) return false;
        reals[i] = reinterpret_cast<ULONG_PTR>(real);
        *replacements[i].real = reinterpret_cast<void*>(real);
    }

    const IMAGE_IMPORT_DESCRIPTOR* descriptor =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
        IMAGE_THUNK_DATA* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        for (; slot->u1.Function != 0; ++slot) {
            for (size_t i = 0; i < count; ++i) {
                if (slot->u1.Function != reals[i]) continue;
                DWORD previous = 0;
                if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &previous)) {
                    return false;
                }
                slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacements[i].standin);
                VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, previous, &previous);
                break;
            }
        }
    }
    return true;
}

template <typename Routine>
void* AsPointer(Routine routine) {
    return reinterpret_cast<void*>(routine);
}

}  // namespace

DiskModel Disk(unsigned number, std::vector<uint8_t> start, unsigned logicalSector) {
    DiskModel model{number, std::move(start), DEFAULT_DISK_SIZE, logicalSector, true, true, false, false};
    model.serial = "  STANDIN" + std::to_string(number) + "  ";
    return model;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The volume mounted at the start of path (the longest of its roots that path starts with,
// compared without case), or 0; *root is that root.
unsigned MountedUnder(const std::wstring& path, std::wstring* root = nullptr) {
    unsigned best = 0;
    size_t bestLength = 0;
    for (unsigned v = 1; v <= g_state.volumes.size(); ++v) {
        if (!g_state.volumes[v - 1].present) continue;
        for (const std::wstring& mount : g_state.volumes[v - 1].roots) {
            if (mount.empty() || path.size() < mount.size() || mount.size() <= bestLength) continue;
            if (SameText(path.substr(0, mount.size()), mount)) {
                best = v;
                bestLength = mount.size();
                if (root != nullptr) *root = mount;
            }
        }
    }
    return best;
}

bool LetterTaken(const std::wstring& root) {
    if (root.size() != 3) return false;
    wchar_t letter = wchar_t(std::towupper(root[0]));
    if (letter >= L'A' && letter <= L'Z' && (g_state.otherLetters & (1u << (letter - L'A'))) != 0) return true;
    std::wstring found;
    return MountedUnder(root, &found) != 0 && found.size() == 3;
}

bool CopyOut(const std::wstring& text, LPWSTR out, DWORD room) {
    if (out == nullptr || text.size() + 1 > room) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return true;
}

BOOL WINAPI StandinGetVolumePathNameW(LPCWSTR path, LPWSTR out, DWORD room) {
    std::wstring root;
    unsigned v = path != nullptr ? MountedUnder(path, &root) : 0;
    if (v == 0) return g_realGetVolumePathNameW(path, out, room);
    return CopyOut(root, out, room);
}

BOOL WINAPI StandinGetVolumeNameForVolumeMountPointW(LPCWSTR root, LPWSTR out, DWORD room) {
    std::wstring found;
    unsigned v = root != nullptr ? MountedUnder(root, &found) : 0;
    if (v == 0 || found.size() != std::wcslen(root)) {
        return g_realGetVolumeNameForVolumeMountPointW(root, out, room);
    }
    return CopyOut(VolumeGuidPath(v), out, room);
}

BOOL WINAPI StandinGetVolumePathNamesForVolumeNameW(LPCWSTR name, LPWCH out, DWORD room, PDWORD length) {
    bool rootFolder = false;
    unsigned v = name != nullptr ? VolumeOfPath(name, &rootFolder) : 0;
    if (v == 0 || !rootFolder) return g_realGetVolumePathNamesForVolumeNameW(name, out, room, length);
    if (FailsNow("GetVolumePathNamesForVolumeNameW", "paths " + VolumeLabel(v))) return FALSE;
    if (!g_state.volumes[v - 1].present) return Refuse("paths " + VolumeLabel(v), ERROR_FILE_NOT_FOUND);
    // A list of roots, each terminated, and one more terminator after the last.
    std::wstring list;
    for (const std::wstring& root : g_state.volumes[v - 1].roots) {
        if (root.empty()) continue;
        list += root;
        list.push_back(L'\0');
    }
    if (length != nullptr) *length = DWORD(list.size() + 1);
    if (out == nullptr || list.size() + 1 > room) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::wmemcpy(out, list.c_str(), list.size());
    out[list.size()] = L'\0';
    return TRUE;
}

DWORD WINAPI StandinGetFileAttributesW(LPCWSTR path) {
    std::wstring root;
    unsigned v = path != nullptr ? MountedUnder(path, &root) : 0;
    if (v == 0) return g_realGetFileAttributesW(path);
    const VolumeState& volume = g_state.volumes[v - 1];
    std::wstring rest = std::wstring(path).substr(root.size());
    if (rest.empty()) return FILE_ATTRIBUTE_DIRECTORY;
    if (volume.pageFile && CompareStringOrdinal(rest.c_str(), -1, L"pagefile.sys", -1, TRUE) == CSTR_EQUAL) {
        return FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? char(c) : '?');
    return narrow;
}

// A drive letter ("E:\\") or a folder on a volume of the stand-in's; the product never asks for
// another.
BOOL WINAPI StandinDeleteVolumeMountPointW(LPCWSTR mountPoint) {
    std::string line = "delete mount point " + Narrow(mountPoint != nullptr ? mountPoint : L"");
    if (FailsNow("DeleteVolumeMountPointW", line)) return FALSE;
    std::wstring root;
    unsigned v = mountPoint != nullptr ? MountedUnder(mountPoint, &root) : 0;
    if (v == 0 || root.size() != std::wcslen(mountPoint)) return Refuse(line, ERROR_INVALID_PARAMETER);
    VolumeState& volume = g_state.volumes[v - 1];
    volume.roots.erase(std::find(volume.roots.begin(), volume.roots.end(), root));
    if (root.size() == 3) volume.noLetterEntry = true;
    Record(line);
    return TRUE;
}

// A drive letter for a listed volume of the stand-in's that has none, where no volume or device
// holds it.
BOOL WINAPI StandinSetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR name) {
    bool rootFolder = false;
    unsigned v = name != nullptr ? VolumeOfPath(name, &rootFolder) : 0;
    std::wstring root = mountPoint != nullptr ? mountPoint : L"";
    std::string line = "set mount point " + Narrow(root) + " " + (v != 0 ? VolumeLabel(v) : Narrow(name ? name : L""));
    if (FailsNow("SetVolumeMountPointW", line)) return FALSE;
    if (v == 0 || !rootFolder || !g_state.volumes[v - 1].present) return Refuse(line, ERROR_INVALID_PARAMETER);
    if (root.size() != 3 || root[1] != L':' || root[2] != L'\\') return Refuse(line, ERROR_INVALID_PARAMETER);
    VolumeState& volume = g_state.volumes[v - 1];
    for (const std::wstring& held : volume.roots) {
        if (held.size() == 3) return Refuse(line, ERROR_INVALID_PARAMETER);  // a volume has at most one letter
    }
    if (LetterTaken(root)) return Refuse(line, ERROR_DIR_NOT_EMPTY);
    volume.roots.insert(volume.roots.begin(), root);
    volume.noLetterEntry = false;
    Record(line);
    return TRUE;
}

DWORD WINAPI StandinGetLogicalDrives() {
    if (FailsNow("GetLogicalDrives", "logical drives")) return 0;
    DWORD drives = g_state.otherLetters;
    for (const VolumeState& volume : g_state.volumes) {
        if (!volume.present) continue;
        for (const std::wstring& root : volume.roots) {
            if (root.size() == 3) drives |= 1u << (std::towupper(root[0]) - L'A');
        }
    }
    Record("logical drives");
    return drives;
}

bool Install() {
    static bool installed = false;
    static bool result = false;
    if (installed) return result;
    installed = true;
    const Replacement replacements[] = {
        {"CreateFileA", AsPointer(StandinCreateFileA), reinterpret_cast<void**>(&g_realCreateFileA)},
        {"CreateFileW", AsPointer(StandinCreateFileW), reinterpret_cast<void**>(&g_realCreateFileW)},
        {"ReadFile", AsPointer(StandinReadFile), reinterpret_cast<void**>(&g_realReadFile)},
        {"WriteFile", AsPointer(StandinWriteFile), reinterpret_cast<void**>(&g_realWriteFile)},
        {"SetFilePointer", AsPointer(StandinSetFilePointer), reinterpret_cast<void**>(&g_realSetFilePointer)},
        {"SetFilePointerEx", AsPointer(StandinSetFilePointerEx), reinterpret_cast<void**>(&g_realSetFilePointerEx)},
        {"DeviceIoControl", AsPointer(StandinDeviceIoControl), reinterpret_cast<void**>(&g_realDeviceIoControl)},
        {"FlushFileBuffers", AsPointer(StandinFlushFileBuffers), reinterpret_cast<void**>(&g_realFlushFileBuffers)},
        {"FindFirstVolumeW", AsPointer(StandinFindFirstVolumeW), reinterpret_cast<void**>(&g_realFindFirstVolumeW)},
        {"FindNextVolumeW", AsPointer(StandinFindNextVolumeW), reinterpret_cast<void**>(&g_realFindNextVolumeW)},
        {"FindVolumeClose", AsPointer(StandinFindVolumeClose), reinterpret_cast<void**>(&g_realFindVolumeClose)},
        {"CloseHandle", AsPointer(StandinCloseHandle), reinterpret_cast<void**>(&g_realCloseHandle)},
        {"Sleep", AsPointer(StandinSleep), reinterpret_cast<void**>(&g_realSleep)},
        {"GetVolumePathNameW", AsPointer(StandinGetVolumePathNameW), reinterpret_cast<void**>(&g_realGetVolumePathNameW)},
        {"GetVolumeNameForVolumeMountPointW", AsPointer(StandinGetVolumeNameForVolumeMountPointW),
         reinterpret_cast<void**>(&g_realGetVolumeNameForVolumeMountPointW)},
        {"GetVolumePathNamesForVolumeNameW", AsPointer(StandinGetVolumePathNamesForVolumeNameW),
         reinterpret_cast<void**>(&g_realGetVolumePathNamesForVolumeNameW)},
        {"GetFileAttributesW", AsPointer(StandinGetFileAttributesW), reinterpret_cast<void**>(&g_realGetFileAttributesW)},
        {"DeleteVolumeMountPointW", AsPointer(StandinDeleteVolumeMountPointW), &g_realDeleteVolumeMountPointW},
        {"SetVolumeMountPointW", AsPointer(StandinSetVolumeMountPointW), &g_realSetVolumeMountPointW},
        {"GetLogicalDrives", AsPointer(StandinGetLogicalDrives), &g_realGetLogicalDrives},
        {"GetFileInformationByHandle", AsPointer(StandinGetFileInformationByHandle),
         reinterpret_cast<void**>(&g_realGetFileInformationByHandle)},
        {"GetProcAddress", AsPointer(imports::GetProcAddressStandin), &imports::realGetProcAddress},
        {"MultiByteToWideChar", AsPointer(imports::MultiByteToWideCharStandin), &imports::realMultiByteToWideChar},
        {"GetTickCount", AsPointer(imports::GetTickCountStandin), &imports::realGetTickCount},
        {"CreateDirectoryW", AsPointer(imports::CreateDirectoryWStandin), &imports::realCreateDirectoryW},
    };
    const Replacement security[] = {
        {"GetSecurityInfo", AsPointer(imports::GetSecurityInfoStandin), &imports::realGetSecurityInfo},
        {"SetSecurityInfo", AsPointer(imports::SetSecurityInfoStandin), &imports::realSetSecurityInfo},
    };
    result = PatchImportTable(L"kernel32.dll", replacements, sizeof replacements / sizeof replacements[0]) &&
             PatchImportTable(L"advapi32.dll", security, sizeof security / sizeof security[0]);
    return result;
}

void Reset() {
    if (g_realCloseHandle != nullptr) {
        for (const auto& entry : g_state.handles) g_realCloseHandle(entry.first);
    }
    g_state = State();
    ResetSystem();
}

void AddDisk(const DiskModel& model) {
    DiskState& disk = g_state.disks[model.number];
    disk.model = model;
    disk.sectors.clear();
    CopyIn(disk, 0, model.start.data(), model.start.size());
}

unsigned AddVolume(const std::vector<VolumeExtent>& extents) {
    VolumeState volume;
    volume.extents = extents;
    volume.mounted = true;
    volume.lockedBy = nullptr;
    volume.pageFile = false;
    g_state.volumes.push_back(volume);
    return unsigned(g_state.volumes.size());
}

void AddMountPoint(unsigned volume, const std::wstring& root) { g_state.volumes[volume - 1].roots.push_back(root); }

std::vector<std::wstring> MountPointsOf(unsigned volume) { return g_state.volumes[volume - 1].roots; }

bool HasNoLetterEntry(unsigned volume) { return g_state.volumes[volume - 1].noLetterEntry; }

void SetArrival(unsigned volume, unsigned searches, const std::wstring& ownLetter) {
    VolumeState& state = g_state.volumes[volume - 1];
    state.present = false;
    state.arriving = false;
    state.searchesLeft = searches;
    state.ownLetter = ownLetter;
}

void SetNoLetterEntry(unsigned volume, bool held) { g_state.volumes[volume - 1].noLetterEntry = held; }

void SetOtherLetters(DWORD letters) { g_state.otherLetters = letters; }

void FailNext(const std::string& call, DWORD error, unsigned after) {
    g_state.failNext[call] = error;
    g_state.failAfter[call] = after;
}

std::wstring VolumeListName(unsigned volume) { return VolumeGuidPath(volume); }

void MountVolume(unsigned volume, const std::wstring& root, bool pageFile) {
    g_state.volumes[volume - 1].roots.clear();
    if (!root.empty()) g_state.volumes[volume - 1].roots.push_back(root);
    g_state.volumes[volume - 1].pageFile = pageFile;
}

std::wstring VolumeOpenName(unsigned volume) {
    std::wstring name = VolumeGuidPath(volume);
    name.pop_back();
    return name;
}

void ModelFile(const std::wstring& path, const FileModel& model) {
    size_t index = 0;
    FileModel* known = ModelledFile(path.c_str(), &index);
    if (known != nullptr) {
        *known = model;
    } else {
        g_state.files.emplace_back(path, model);
    }
}

bool IsVolumeLocked(unsigned volume) { return g_state.volumes[volume - 1].lockedBy != nullptr; }
bool IsVolumeMounted(unsigned volume) { return g_state.volumes[volume - 1].mounted; }

std::vector<uint8_t> DiskBytes(unsigned disk, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    CopyOut(g_state.disks[disk], offset, bytes.data(), length);
    return bytes;
}

void PutDiskBytes(unsigned disk, uint64_t offset, const std::vector<uint8_t>& bytes) {
    CopyIn(g_state.disks[disk], offset, bytes.data(), bytes.size());
}

void SetFlushFails(unsigned disk, bool fails) { g_state.disks[disk].model.flushFails = fails; }

void SetWritesTaken(unsigned disk, unsigned count) {
    g_state.disks[disk].writes = 0;
    g_state.disks[disk].writesTaken = count;
}

const std::vector<std::string>& Calls() { return g_state.calls; }
void ClearCalls() { g_state.calls.clear(); }

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : g_state.calls) {
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
}

bool CallsInclude(const std::vector<std::string>& expected) {
    size_t next = 0;
    for (const std::string& line : g_state.calls) {
        if (next < expected.size() && line == expected[next]) ++next;
    }
    return next == expected.size();
}

std::string CallsText() {
    std::string text;
    for (const std::string& line : g_state.calls) text += "  " + line + "\n";
    return text;
}

const std::vector<DWORD>& Sleeps() { return g_state.sleeps; }

unsigned OpenHandleCount() { return unsigned(g_state.handles.size()); }

}  // namespace standin
