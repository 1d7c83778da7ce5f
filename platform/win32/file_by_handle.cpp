// New files written through one handle: temporary names, creation, the write, rename and delete.
#include "platform/win32/file_by_handle.h"

#include <cstring>
#include <cwchar>

#include "platform/drive_rules.h"

size_t ToWide(const char16_t* in, wchar_t* out, size_t outSize) {
    for (size_t i = 0; i < outSize; ++i) {
        out[i] = wchar_t(in[i]);
        if (in[i] == u'\0') return i;
    }
    if (outSize > 0) out[0] = L'\0';
    return 0;
}

size_t FolderLength(const wchar_t* path) {
    const wchar_t* lastSeparator = std::wcsrchr(path, L'\\');
    return lastSeparator == nullptr ? 0 : size_t(lastSeparator - path) + 1;
}

SetInformationByHandle FindSetInformationByHandle() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
    return reinterpret_cast<SetInformationByHandle>(reinterpret_cast<void (*)()>(found));
}

static void AppendHex(wchar_t* out, size_t* used, DWORD value) {
    static const wchar_t DIGITS[] = L"0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) out[(*used)++] = DIGITS[(value >> shift) & 0xF];
}

// A name of its own for the temporary file, in the folder (folderLength units of pathInFolder, up
// to and with its last backslash): "mvb", process id, tick count and a serial, in hex.
static bool TemporaryName(const wchar_t* pathInFolder, size_t folderLength, wchar_t* out, size_t outSize) {
    static DWORD serial = 0;
    static const wchar_t PREFIX[] = L"mvb";
    static const wchar_t SUFFIX[] = L".tmp";
    const size_t nameLength = 3 + 3 * 8 + 2 + 4;
    if (folderLength + nameLength + 1 > outSize) return false;
    size_t used = 0;
    std::memcpy(out, pathInFolder, folderLength * sizeof(wchar_t));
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

HANDLE CreateTemporary(const wchar_t* pathInFolder, size_t folderLength, wchar_t* name, size_t nameSize,
                       SECURITY_ATTRIBUTES* security) {
    const int ATTEMPTS = 16;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (!TemporaryName(pathInFolder, folderLength, name, nameSize)) return INVALID_HANDLE_VALUE;
        // DELETE access lets the same handle rename the file or remove it.
        HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, security, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteAndFlush(HANDLE file, const uint8_t* buffer, DWORD size) {
    DWORD put = 0;
    bool ok = WriteFile(file, buffer, size, &put, nullptr) && put == size;
    return FlushFileBuffers(file) && ok;
}

bool RenameByHandle(SetInformationByHandle setInformation, HANDLE file, const wchar_t* path, size_t length) {
    union {
        FILE_RENAME_INFO info;
        BYTE room[sizeof(FILE_RENAME_INFO) + MODULE_PATH_SIZE * sizeof(wchar_t)];
    } rename;
    if (length >= MODULE_PATH_SIZE) return false;
    std::memset(&rename, 0, sizeof rename);
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = nullptr;
    rename.info.FileNameLength = DWORD(length * sizeof(wchar_t));
    std::memcpy(rename.info.FileName, path, (length + 1) * sizeof(wchar_t));
    return setInformation(file, FileRenameInfo, &rename, DWORD(sizeof rename)) != FALSE;
}

void DeleteByHandle(SetInformationByHandle setInformation, HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    setInformation(file, FileDispositionInfo, &disposition, sizeof disposition);
}
