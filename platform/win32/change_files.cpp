// The copies of sectors before they are written and the change record, in the machine's folder
// for them (change_folder.cpp).
//
// The program runs elevated, and an undo writes what these files say. The folder is used only
// while administrators alone may change it, and so is each file: its owner and DACL are checked
// on the handle that reads it. Beyond that, the copy, like the first-sight backups, is written
// into a fresh file of its own making and named by its handle, never replacing a name; the record
// and the copies are opened without following a reparse point and refused when the handle reached
// a file with more than one name, since a link would let the program write or read a file named
// elsewhere; and each file is opened once per use, so its name cannot be swapped between two opens.
#include <windows.h>

#include <cstring>

#include "platform/access_rules.h"
#include "platform/drive_io.h"
#include "platform/win32/change_folder.h"
#include "platform/win32/file_by_handle.h"

UtcTime CurrentUtcTime() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return UtcTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

static const uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};
// Long enough for every line the program writes; a longer one still goes, in two writes.
constexpr size_t LINE_ROOM = 1024;

static HANDLE ToWin32(void* handle) { return static_cast<HANDLE>(handle); }

// Opens one of the change files (created owned by Administrators, where the disposition creates
// it) and checks, on the handle, that it is an ordinary file with one name that only
// administrators may change; gives its size. INVALID_HANDLE_VALUE, nothing left open and the
// problem noted (unprotected for a file others may change, else Failed), otherwise.
static HANDLE OpenOwnFile(const char16_t* path, DWORD access, DWORD share, DWORD disposition, uint64_t* size,
                          ChangeFilesProblem unprotected) {
    wchar_t wide[MODULE_PATH_SIZE];
    if (ToWide(path, wide, MODULE_PATH_SIZE) == 0) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, 0, nullptr);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(wide, access | READ_CONTROL, share, OwnedByAdministrators(), disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, GetLastError(), wide);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    ChangeFilesProblem problem = ChangeFilesProblem::None;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        info.nNumberOfLinks > 1) {
        problem = ChangeFilesProblem::Failed;
    } else if (!IsProtectedObject(file, SE_FILE_OBJECT)) {
        problem = unprotected;
    }
    if (problem != ChangeFilesProblem::None) {
        CloseHandle(file);
        NoteChangeFilesProblem(problem, 0, unprotected == ChangeFilesProblem::CopyUnprotected ? nullptr : wide);
        return INVALID_HANDLE_VALUE;
    }
    *size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    return file;
}

// Appends at the end whatever the file pointer says: the record is only ever added to.
static bool AppendBytes(HANDLE file, const void* bytes, size_t count) {
    LARGE_INTEGER none = {};
    DWORD put = 0;
    return SetFilePointerEx(file, none, nullptr, FILE_END) && WriteFile(file, bytes, DWORD(count), &put, nullptr) &&
           put == count;
}

// Up to count bytes from offset; gives how many came (fewer where the file ends), or false.
static bool ReadFrom(HANDLE file, uint64_t offset, void* buffer, size_t count, size_t* got) {
    *got = 0;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (*got < count) {
        DWORD part = 0;
        if (!ReadFile(file, out + *got, DWORD(count - *got), &part, nullptr)) return false;
        if (part == 0) break;
        *got += part;
    }
    return true;
}

bool OpenChangeFiles(ChangeFiles* files) {
    files->record = nullptr;
    files->temporary = nullptr;
    files->temporaryPath[0] = u'\0';
    ClearChangeFilesProblem();
    char16_t recordPath[MODULE_PATH_SIZE];
    wchar_t wideRecord[MODULE_PATH_SIZE];
    if (!UseChangeFolder()) return false;
    if (!ChangeRecordPath(recordPath, MODULE_PATH_SIZE) || ToWide(recordPath, wideRecord, MODULE_PATH_SIZE) == 0) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, 0, nullptr);
        return false;
    }
    // Reading is shared, so that the record can be shown while it is open; writing is not.
    uint64_t size = 0;
    HANDLE record = OpenOwnFile(recordPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, &size,
                                ChangeFilesProblem::RecordUnprotected);
    if (record == INVALID_HANDLE_VALUE) return false;
    if (size == 0 && (!AppendBytes(record, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) || !FlushFileBuffers(record))) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, GetLastError(), wideRecord);
        CloseHandle(record);
        return false;
    }
    wchar_t temporary[MODULE_PATH_SIZE];
    HANDLE copy = CreateTemporary(wideRecord, FolderLength(wideRecord), temporary, MODULE_PATH_SIZE,
                                  OwnedByAdministrators());
    if (copy == INVALID_HANDLE_VALUE) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, GetLastError(), wideRecord);
        CloseHandle(record);
        return false;
    }
    files->record = record;
    files->temporary = copy;
    for (size_t i = 0; i < MODULE_PATH_SIZE; ++i) {
        files->temporaryPath[i] = char16_t(temporary[i]);
        if (temporary[i] == L'\0') break;
    }
    return true;
}

// Ends the temporary file without a name: deleted by its handle where the system can.
static void DropTemporary(ChangeFiles* files) {
    if (files->temporary == nullptr) return;
    SetInformationByHandle setInformation = FindSetInformationByHandle();
    if (setInformation != nullptr) DeleteByHandle(setInformation, ToWin32(files->temporary));
    CloseHandle(ToWin32(files->temporary));
    files->temporary = nullptr;
}

// Without rename by handle (before Vista): the temporary file is closed and moved by name, which
// never replaces either. One that cannot be named stays under its temporary name rather than be
// deleted by a name that may no longer be ours.
static bool NameByMove(ChangeFiles* files, unsigned n, const UtcTime& when, char* name, size_t nameSize,
                       uint64_t sectorNumber) {
    CloseHandle(ToWin32(files->temporary));
    files->temporary = nullptr;
    wchar_t from[MODULE_PATH_SIZE];
    if (ToWide(files->temporaryPath, from, MODULE_PATH_SIZE) == 0) return false;
    for (unsigned serial = 1; serial <= COPY_SERIAL_LIMIT; ++serial) {
        char16_t path[MODULE_PATH_SIZE];
        wchar_t to[MODULE_PATH_SIZE];
        if (!ChangeCopyPath(n, when, serial, name, nameSize, path, MODULE_PATH_SIZE, sectorNumber) ||
            ToWide(path, to, MODULE_PATH_SIZE) == 0) {
            break;
        }
        if (MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    name[0] = '\0';
    return false;
}

bool PrepareNextCopy(ChangeFiles* files) {
    if (files->record == nullptr) return false;
    if (files->temporary != nullptr) return true;
    char16_t recordPath[MODULE_PATH_SIZE];
    wchar_t wideRecord[MODULE_PATH_SIZE];
    if (!ChangeRecordPath(recordPath, MODULE_PATH_SIZE) || ToWide(recordPath, wideRecord, MODULE_PATH_SIZE) == 0) {
        return false;
    }
    wchar_t temporary[MODULE_PATH_SIZE];
    HANDLE copy = CreateTemporary(wideRecord, FolderLength(wideRecord), temporary, MODULE_PATH_SIZE,
                                  OwnedByAdministrators());
    if (copy == INVALID_HANDLE_VALUE) return false;
    files->temporary = copy;
    for (size_t i = 0; i < MODULE_PATH_SIZE; ++i) {
        files->temporaryPath[i] = char16_t(temporary[i]);
        if (temporary[i] == L'\0') break;
    }
    return true;
}

bool SaveSectorCopy(ChangeFiles* files, unsigned n, const UtcTime& when, const uint8_t* sector, unsigned size,
                    char* name, size_t nameSize, uint64_t sectorNumber) {
    if (name == nullptr || nameSize == 0) return false;
    name[0] = '\0';
    if (files->temporary == nullptr || sector == nullptr || size == 0) return false;
    // A copy that cannot be whole is no copy: its file goes at once, so no later call can add to it.
    if (!WriteAndFlush(ToWin32(files->temporary), sector, size)) {
        DropTemporary(files);
        return false;
    }
    SetInformationByHandle setInformation = FindSetInformationByHandle();
    if (setInformation == nullptr) return NameByMove(files, n, when, name, nameSize, sectorNumber);

    for (unsigned serial = 1; serial <= COPY_SERIAL_LIMIT; ++serial) {
        char16_t path[MODULE_PATH_SIZE];
        wchar_t wide[MODULE_PATH_SIZE];
        size_t length = 0;
        if (!ChangeCopyPath(n, when, serial, name, nameSize, path, MODULE_PATH_SIZE, sectorNumber) ||
            (length = ToWide(path, wide, MODULE_PATH_SIZE)) == 0) {
            break;
        }
        if (RenameByHandle(setInformation, ToWin32(files->temporary), wide, length)) {
            CloseHandle(ToWin32(files->temporary));
            files->temporary = nullptr;
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
    name[0] = '\0';
    DropTemporary(files);
    return false;
}

bool AppendChangeLine(ChangeFiles* files, const char* line, bool flush) {
    if (files->record == nullptr || line == nullptr) return false;
    size_t length = std::strlen(line);
    // A line end inside would let a text that reached the line (a disk's model, say) add a line.
    if (std::memchr(line, '\r', length) != nullptr || std::memchr(line, '\n', length) != nullptr) return false;
    HANDLE record = ToWin32(files->record);
    bool written = false;
    if (length + 2 <= LINE_ROOM) {
        char buffer[LINE_ROOM];
        std::memcpy(buffer, line, length);
        std::memcpy(buffer + length, "\r\n", 2);
        written = AppendBytes(record, buffer, length + 2);
    } else {
        written = AppendBytes(record, line, length) && AppendBytes(record, "\r\n", 2);
    }
    return (!flush || FlushFileBuffers(record)) && written;
}

bool FlushChangeRecord(ChangeFiles* files) {
    return files->record != nullptr && FlushFileBuffers(ToWin32(files->record));
}

void CloseChangeFiles(ChangeFiles* files) {
    DropTemporary(files);
    if (files->record != nullptr) CloseHandle(ToWin32(files->record));
    files->record = nullptr;
}

bool ReadChangeRecord(char* buffer, size_t size, size_t* length, bool* cut) {
    *length = 0;
    *cut = false;
    ClearChangeFilesProblem();
    char16_t path[MODULE_PATH_SIZE];
    if (buffer == nullptr || !UseChangeFolder() || !ChangeRecordPath(path, MODULE_PATH_SIZE)) return false;
    // Writing is shared: the program's own record handle may be open meanwhile.
    uint64_t fileSize = 0;
    HANDLE file = OpenOwnFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &fileSize,
                              ChangeFilesProblem::RecordUnprotected);
    if (file == INVALID_HANDLE_VALUE) return false;

    uint8_t head[sizeof BYTE_ORDER_MARK];
    size_t got = 0;
    bool ok = ReadFrom(file, 0, head, sizeof head, &got);
    uint64_t start = ok && got == sizeof head && std::memcmp(head, BYTE_ORDER_MARK, sizeof head) == 0 ? sizeof head : 0;
    uint64_t count = fileSize > start ? fileSize - start : 0;
    if (count > size) {
        start = fileSize - size;
        count = size;
        *cut = true;
    }
    ok = ok && ReadFrom(file, start, buffer, size_t(count), &got);
    CloseHandle(file);
    if (!ok) {
        *cut = false;
        return false;
    }
    *length = got;
    return true;
}

bool ReadSectorCopy(const char* name, uint8_t* buffer, unsigned size, uint64_t* length) {
    *length = 0;
    // The caller has checked the name against the copy pattern; this is the second line of defence
    // against a name that would leave the folder.
    if (name == nullptr || buffer == nullptr || std::strpbrk(name, "\\/:") != nullptr ||
        std::strstr(name, "..") != nullptr) {
        return false;
    }
    ClearChangeFilesProblem();
    char16_t path[MODULE_PATH_SIZE];
    if (!UseChangeFolder() || !PathInChangeFolder(name, path, MODULE_PATH_SIZE)) return false;
    uint64_t fileSize = 0;
    HANDLE file = OpenOwnFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &fileSize,
                              ChangeFilesProblem::CopyUnprotected);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t wanted = fileSize < size ? size_t(fileSize) : size;
    size_t got = 0;
    bool ok = ReadFrom(file, 0, buffer, wanted, &got) && got == wanted;
    CloseHandle(file);
    if (ok) *length = fileSize;
    return ok;
}
