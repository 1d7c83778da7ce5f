// The drive operations and backups over the Win32 file and device-control API.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/drive_io.h"

static HANDLE ToWin32(DriveHandle drive) { return static_cast<HANDLE>(drive); }

static DriveHandle OpenDrive(unsigned n, DWORD access, DWORD sharing) {
    char path[DRIVE_PATH_SIZE];
    if (!DrivePath(n, path, sizeof path)) return nullptr;
    HANDLE h = CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

DriveHandle OpenDriveForScan(unsigned n) {
    return OpenDrive(n, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

DriveHandle OpenDriveForEdit(unsigned n) {
    // Direct drive access must share reading and writing: monitors and virus scanners hold read
    // handles on disks, and not sharing reading would make the open fail. The volume locks give
    // the edit what exclusivity it needs.
    return OpenDrive(n, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size) {
    DWORD got = 0;
    if (!ReadFile(ToWin32(drive), buffer, size, &got, nullptr)) return 0;
    return got;
}

static bool SeekToStart(DriveHandle drive) {
    return SetFilePointer(ToWin32(drive), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// From offset 0 every time: the edit cycle reads the sector back after writing it.
bool ReadSectorZero(DriveHandle drive, uint8_t* buffer, unsigned size) {
    DWORD got = 0;
    return SeekToStart(drive) && ReadFile(ToWin32(drive), buffer, size, &got, nullptr) && got == size;
}

bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer, unsigned size) {
    DWORD put = 0;
    return SeekToStart(drive) && WriteFile(ToWin32(drive), buffer, size, &put, nullptr) && put == size;
}

bool FlushDrive(DriveHandle drive) { return FlushFileBuffers(ToWin32(drive)) != FALSE; }

void RefreshDriveLayout(DriveHandle drive) {
    DWORD unused = 0;
    DeviceIoControl(ToWin32(drive), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &unused, nullptr);
}

SectorSizeReport ReportSectorSize(DriveHandle drive) {
    SectorSizeReport report = {0, 0};
    DWORD got = 0;

    // The geometry ends in data of variable length; room for it keeps the call from failing.
    union {
        DISK_GEOMETRY_EX geometry;
        BYTE room[256];
    } geometry;
    if (DeviceIoControl(ToWin32(drive), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                        sizeof geometry, &got, nullptr) &&
        got >= sizeof(DISK_GEOMETRY)) {
        report.geometry = geometry.geometry.Geometry.BytesPerSector;
    }

    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageAccessAlignmentProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment = {};
    if (DeviceIoControl(ToWin32(drive), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &alignment,
                        sizeof alignment, &got, nullptr) &&
        got >= offsetof(STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR, BytesPerPhysicalSector)) {
        report.alignment = alignment.BytesPerLogicalSector;
    }
    return report;
}

unsigned DriveLogicalSectorSize(DriveHandle drive) { return ChooseLogicalSectorSize(ReportSectorSize(drive)); }

void CloseDrive(DriveHandle drive) { CloseHandle(ToWin32(drive)); }

static uint32_t g_lastDriveError = 0;
uint32_t LastDriveError() { return g_lastDriveError; }
void ClearDriveError() { g_lastDriveError = 0; }

bool ReadDriveAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD got = 0;
    return SetFilePointerEx(ToWin32(drive), at, nullptr, FILE_BEGIN) &&
           ReadFile(ToWin32(drive), buffer, size, &got, nullptr) && got == size;
}

bool WriteDriveAt(DriveHandle drive, uint64_t offset, const uint8_t* buffer, unsigned size) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    DWORD put = 0;
    return SetFilePointerEx(ToWin32(drive), at, nullptr, FILE_BEGIN) &&
           WriteFile(ToWin32(drive), buffer, size, &put, nullptr) && put == size;
}

void ReportDiskIdentity(DriveHandle, DiskIdentity* identity) { *identity = DiskIdentity{}; }

// The portable names are char16_t, the system's are wchar_t: both are UTF-16 code units here.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide paths are UTF-16");

// Copies a terminated name of at most outSize units, terminator included; gives its length, or
// 0 when it is empty or does not fit.
static size_t ToWide(const char16_t* in, wchar_t* out, size_t outSize) {
    for (size_t i = 0; i < outSize; ++i) {
        out[i] = wchar_t(in[i]);
        if (in[i] == u'\0') return i;
    }
    if (outSize > 0) out[0] = L'\0';
    return 0;
}

static bool WideFileExists(const wchar_t* path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

void InitBackupNamePattern() {
    wchar_t path[MODULE_PATH_SIZE];
    DWORD length = GetModuleFileNameW(nullptr, path, MODULE_PATH_SIZE);
    // A length of the whole buffer means the system cut the path; SetBackupStem refuses it.
    char16_t units[MODULE_PATH_SIZE];
    for (DWORD i = 0; i < length && i < MODULE_PATH_SIZE; ++i) units[i] = char16_t(path[i]);
    SetBackupStem(length == 0 ? nullptr : units, length);
}

// Rename and delete through a handle came with Windows Vista; looked up at run time so that the
// program still starts where the system lacks them.
using SetInformationByHandle = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

static SetInformationByHandle FindSetInformationByHandle() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
    return reinterpret_cast<SetInformationByHandle>(reinterpret_cast<void (*)()>(found));
}

static void AppendHex(wchar_t* out, size_t* used, DWORD value) {
    static const wchar_t DIGITS[] = L"0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out[(*used)++] = DIGITS[(value >> shift) & 0xF];
}

// A name of its own for the temporary file, in the backup's folder (folderLength units of
// backup, up to and with its last backslash): "mvb", process id, tick count and a serial, in hex.
static bool TemporaryName(const wchar_t* backup, size_t folderLength, wchar_t* out, size_t outSize) {
    static DWORD serial = 0;
    static const wchar_t PREFIX[] = L"mvb";
    static const wchar_t SUFFIX[] = L".tmp";
    const size_t nameLength = 3 + 3 * 8 + 2 + 4;
    if (folderLength + nameLength + 1 > outSize) return false;
    size_t used = 0;
    std::memcpy(out, backup, folderLength * sizeof(wchar_t));
    used = folderLength;
    std::memcpy(out + used, PREFIX, 3 * sizeof(wchar_t));
    used += 3;
    AppendHex(out, &used, GetCurrentProcessId());
    out[used++] = L'-';
    AppendHex(out, &used, GetTickCount());
    out[used++] = L'-';
    AppendHex(out, &used, serial++);
    std::memcpy(out + used, SUFFIX, sizeof SUFFIX);  // with its terminator
    return true;
}

// Creates a file that did not exist before under a fresh name: CREATE_NEW fails on every name
// that is taken, a link included, so the handle never reaches a file someone else placed there.
// DELETE access lets the same handle rename the file or remove it.
static HANDLE CreateTemporary(const wchar_t* backup, size_t folderLength, wchar_t* name, size_t nameSize) {
    const int ATTEMPTS = 16;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!TemporaryName(backup, folderLength, name, nameSize)) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

static bool WriteAndFlush(HANDLE file, const uint8_t* buffer) {
    DWORD put = 0;
    bool ok = WriteFile(file, buffer, BACKUP_SIZE, &put, nullptr) && put == BACKUP_SIZE;
    return FlushFileBuffers(file) && ok;
}

// Gives the open file the backup name; fails, replacing nothing, when that name exists.
static bool RenameByHandle(SetInformationByHandle setInformation, HANDLE file, const wchar_t* backup,
                           size_t length) {
    union {
        FILE_RENAME_INFO info;
        BYTE room[sizeof(FILE_RENAME_INFO) + MODULE_PATH_SIZE * sizeof(wchar_t)];
    } rename;
    std::memset(&rename, 0, sizeof rename);
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = DWORD(length * sizeof(wchar_t));
    std::memcpy(rename.info.FileName, backup, (length + 1) * sizeof(wchar_t));
    return setInformation(file, FileRenameInfo, &rename, DWORD(sizeof rename)) != FALSE;
}

static void DeleteByHandle(SetInformationByHandle setInformation, HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    setInformation(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// The backup is written into a fresh temporary file of the same folder and only then, whole and
// flushed, given its name, so that the backup name only ever holds all 4096 bytes: a failed or
// short write leaves nothing behind and a later scan tries again. The program runs elevated and
// its folder may be writable by others, so the temporary file is never opened again by name:
// one handle creates, writes, renames and, on failure, deletes it.
void WriteFirstSightBackup(unsigned n, const uint8_t* buffer) {
    char16_t name[MODULE_PATH_SIZE];
    wchar_t backup[MODULE_PATH_SIZE];
    if (!BackupPath(n, name, MODULE_PATH_SIZE)) return;
    size_t length = ToWide(name, backup, MODULE_PATH_SIZE);
    if (length == 0 || WideFileExists(backup)) return;

    const wchar_t* lastSeparator = std::wcsrchr(backup, L'\\');
    if (lastSeparator == nullptr) return;
    size_t folderLength = size_t(lastSeparator - backup) + 1;

    wchar_t temporary[MODULE_PATH_SIZE];
    HANDLE file = CreateTemporary(backup, folderLength, temporary, MODULE_PATH_SIZE);
    if (file == INVALID_HANDLE_VALUE) return;
    bool written = WriteAndFlush(file, buffer);

    SetInformationByHandle setInformation = FindSetInformationByHandle();
    if (setInformation != nullptr) {
        if (!written || !RenameByHandle(setInformation, file, backup, length)) {
            DeleteByHandle(setInformation, file);
        }
        CloseHandle(file);
        return;
    }
    // Without rename by handle: the move by name after closing, which also never replaces. A
    // failed file stays under its temporary name rather than be deleted by a name that may no
    // longer be ours.
    bool closed = CloseHandle(file) != FALSE;
    if (written && closed) MoveFileExW(temporary, backup, MOVEFILE_WRITE_THROUGH);
}
