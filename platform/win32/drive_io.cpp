// The drive operations and backups over the Win32 file and device-control API.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/drive_io.h"
#include "platform/win32/drive_error.h"
#include "platform/win32/file_by_handle.h"

static uint32_t g_lastDriveError = 0;
uint32_t LastDriveError() { return g_lastDriveError; }
void ClearDriveError() { g_lastDriveError = 0; }

// A failure must never read as none, even where a call failed without setting the error.
void NoteDriveError(uint32_t error) { g_lastDriveError = error != 0 ? error : ERROR_GEN_FAILURE; }
void NoteLastDriveError() { NoteDriveError(GetLastError()); }

static HANDLE ToWin32(DriveHandle drive) { return static_cast<HANDLE>(drive); }

static DriveHandle OpenDrive(unsigned n, DWORD access, DWORD sharing) {
    char path[DRIVE_PATH_SIZE];
    if (!DrivePath(n, path, sizeof path)) {
        NoteDriveError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        NoteLastDriveError();
        return nullptr;
    }
    return h;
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

// A short start is no failure: small images and disks shorter than the read give what they have.
unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size) {
    DWORD got = 0;
    if (!ReadFile(ToWin32(drive), buffer, size, &got, nullptr)) {
        NoteLastDriveError();
        return 0;
    }
    return got;
}

static bool SeekTo(DriveHandle drive, uint64_t offset) {
    if (offset > uint64_t(INT64_MAX)) {
        NoteDriveError(ERROR_NEGATIVE_SEEK);
        return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(ToWin32(drive), at, nullptr, FILE_BEGIN)) {
        NoteLastDriveError();
        return false;
    }
    return true;
}

// All size bytes at the file pointer, or false with the error noted; a transfer that the system
// calls done but that came short is noted as the end of the disk.
static bool ReadWhole(DriveHandle drive, uint8_t* buffer, unsigned size) {
    DWORD got = 0;
    if (!ReadFile(ToWin32(drive), buffer, size, &got, nullptr)) {
        NoteLastDriveError();
        return false;
    }
    if (got != size) NoteDriveError(ERROR_HANDLE_EOF);
    return got == size;
}

static bool WriteWhole(DriveHandle drive, const uint8_t* buffer, unsigned size) {
    DWORD put = 0;
    if (!WriteFile(ToWin32(drive), buffer, size, &put, nullptr)) {
        NoteLastDriveError();
        return false;
    }
    if (put != size) NoteDriveError(ERROR_HANDLE_EOF);
    return put == size;
}

// From offset 0 every time: the edit cycle reads the sector back after writing it.
bool ReadSectorZero(DriveHandle drive, uint8_t* buffer, unsigned size) {
    return SeekTo(drive, 0) && ReadWhole(drive, buffer, size);
}

bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer, unsigned size) {
    return SeekTo(drive, 0) && WriteWhole(drive, buffer, size);
}

bool ReadDriveAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size) {
    return SeekTo(drive, offset) && ReadWhole(drive, buffer, size);
}

bool WriteDriveAt(DriveHandle drive, uint64_t offset, const uint8_t* buffer, unsigned size) {
    return SeekTo(drive, offset) && WriteWhole(drive, buffer, size);
}

bool FlushDrive(DriveHandle drive) {
    if (FlushFileBuffers(ToWin32(drive))) return true;
    NoteLastDriveError();
    return false;
}

bool RefreshDriveLayout(DriveHandle drive) {
    DWORD unused = 0;
    return DeviceIoControl(ToWin32(drive), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &unused, nullptr) !=
           FALSE;
}

// The geometry ends in data of variable length; room for it keeps the call from failing.
union GeometryRoom {
    DISK_GEOMETRY_EX geometry;
    BYTE room[256];
};

SectorSizeReport ReportSectorSize(DriveHandle drive) {
    SectorSizeReport report = {0, 0};
    DWORD got = 0;

    GeometryRoom geometry;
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

// Room for the device descriptor and the strings after it; a descriptor that does not fit comes
// cut, and a string cut with it is left out.
constexpr DWORD DEVICE_DESCRIPTOR_ROOM = 1024;

// The text at offset of the got bytes of a descriptor, as DiskIdentity keeps texts: printable
// ASCII, trimmed of spaces. False for no offset, an offset into the fixed part or past the bytes
// returned, a text without its terminator within them, or one that is empty once trimmed.
static bool DescriptorText(const BYTE* bytes, DWORD got, DWORD offset, char* out, size_t outSize) {
    out[0] = '\0';
    if (offset < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) || offset >= got) return false;
    const BYTE* end = static_cast<const BYTE*>(std::memchr(bytes + offset, 0, got - offset));
    if (end == nullptr) return false;
    size_t used = 0;
    for (const BYTE* p = bytes + offset; p < end && used + 1 < outSize; ++p) {
        if (*p < 0x20 || *p > 0x7E) continue;
        if (*p == ' ' && used == 0) continue;  // leading spaces
        out[used++] = char(*p);
    }
    while (used > 0 && out[used - 1] == ' ') --used;
    out[used] = '\0';
    return used > 0;
}

void ReportDiskIdentity(DriveHandle drive, DiskIdentity* identity) {
    *identity = DiskIdentity{};
    HANDLE h = ToWin32(drive);
    DWORD got = 0;

    GET_LENGTH_INFORMATION length = {};
    GeometryRoom geometry;
    if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr) &&
        got >= sizeof length) {
        identity->hasLength = true;
        identity->length = uint64_t(length.Length.QuadPart);
    } else if (DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &got,
                               nullptr) &&
               got >= offsetof(DISK_GEOMETRY_EX, Data)) {
        identity->hasLength = true;
        identity->length = uint64_t(geometry.geometry.DiskSize.QuadPart);
    }

    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    union {
        STORAGE_DEVICE_DESCRIPTOR descriptor;
        BYTE bytes[DEVICE_DESCRIPTOR_ROOM];
    } device;
    if (!DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &device, sizeof device, &got,
                         nullptr) ||
        got < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength)) {
        return;
    }
    if (got > sizeof device) got = sizeof device;
    const STORAGE_DEVICE_DESCRIPTOR& d = device.descriptor;
    identity->hasBus = true;
    identity->bus = unsigned(d.BusType);
    identity->removable = d.RemovableMedia != FALSE;

    char vendor[DISK_TEXT_SIZE];
    char product[DISK_TEXT_SIZE];
    bool hasVendor = DescriptorText(device.bytes, got, d.VendorIdOffset, vendor, sizeof vendor);
    bool hasProduct = DescriptorText(device.bytes, got, d.ProductIdOffset, product, sizeof product);
    if (hasVendor || hasProduct) {
        // Vendor, one space, product; cut to the room there is, as both parts already are.
        size_t used = 0;
        auto append = [&](const char* part) {
            for (; *part != '\0' && used + 1 < sizeof identity->model; ++part) identity->model[used++] = *part;
        };
        if (hasVendor) append(vendor);
        if (hasVendor && hasProduct) append(" ");
        if (hasProduct) append(product);
        while (used > 0 && identity->model[used - 1] == ' ') --used;
        identity->model[used] = '\0';
        identity->hasModel = true;
    }
    identity->hasSerial = DescriptorText(device.bytes, got, d.SerialNumberOffset, identity->serial,
                                         sizeof identity->serial);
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

    size_t folderLength = FolderLength(backup);
    if (folderLength == 0) return;

    wchar_t temporary[MODULE_PATH_SIZE];
    HANDLE file = CreateTemporary(backup, folderLength, temporary, MODULE_PATH_SIZE);
    if (file == INVALID_HANDLE_VALUE) return;
    bool written = WriteAndFlush(file, buffer, BACKUP_SIZE);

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
