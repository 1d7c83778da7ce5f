// The drive operations and backups over the Win32 file and device-control API.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>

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

void CloseDrive(DriveHandle drive) { CloseHandle(ToWin32(drive)); }

bool FileExists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

void InitBackupNamePattern() {
    char path[MODULE_PATH_SIZE];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length of the whole buffer means the system cut the path; SetBackupStem refuses it.
    SetBackupStem(length == 0 ? nullptr : path, length);
}

// Writes the backup into a fresh temporary file of the same folder, so that the backup name only
// ever holds all 4096 bytes: a failed or short write leaves nothing behind and a later scan tries
// again.
static bool WriteWholeFile(const char* path, const uint8_t* buffer) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(file, buffer, BACKUP_SIZE, &put, nullptr) && put == BACKUP_SIZE;
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    return ok;
}

void WriteFirstSightBackup(unsigned n, const uint8_t* buffer) {
    char path[MODULE_PATH_SIZE];
    if (!BackupPath(n, path, sizeof path) || FileExists(path)) return;

    char folder[MODULE_PATH_SIZE];
    std::memcpy(folder, path, sizeof folder);
    char* lastSeparator = std::strrchr(folder, '\\');
    if (lastSeparator == nullptr) return;
    lastSeparator[1] = '\0';

    char temporary[MAX_PATH + 1];
    if (std::strlen(folder) > MAX_PATH - 14) return;  // GetTempFileNameA's own limit
    if (GetTempFileNameA(folder, "mvb", 0, temporary) == 0) return;  // creates the file

    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists, so a backup that
    // appeared meanwhile is never replaced.
    if (!WriteWholeFile(temporary, buffer) || !MoveFileExA(temporary, path, MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary);
    }
}
