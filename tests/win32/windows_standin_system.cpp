// The stand-ins for run-time lookups, the 932 conversion, the DLL search, rename by handle and the
// tick count (see windows_standin_system.h).
#include "tests/win32/windows_standin_system.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_namespace.h"
#include "tests/win32/windows_standin_security.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>

namespace standin {

namespace imports {
void* realGetProcAddress = nullptr;
void* realMultiByteToWideChar = nullptr;
void* realGetTickCount = nullptr;
}  // namespace imports

namespace {

using GetProcAddressRoutine = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using MultiByteToWideCharRoutine = int(WINAPI*)(UINT, DWORD, LPCCH, int, LPWSTR, int);
using GetTickCountRoutine = DWORD(WINAPI*)();
using SetFileInformationRoutine = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

struct SystemState {
    std::set<std::string> missing;
    std::vector<std::string> lookedUp;
    bool fail932 = false;
    unsigned refused = 0;
    bool failDefaultDirectories = false;
    std::vector<std::string> dllSearchCalls;
    std::function<void()> beforeRename;
    std::vector<std::wstring> renames;
    bool ticksFixed = false;
    bool ticksHeldForWaits = false;  // fixed by AdvanceTicks, not by a test
    DWORD ticks = 0;
};
SystemState g_system;

// The routines of the system behind the stand-ins: never the import slots, which lead back here.
GetProcAddressRoutine RealGetProcAddress() {
    return reinterpret_cast<GetProcAddressRoutine>(imports::realGetProcAddress);
}

template <typename Routine>
Routine KernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? RealGetProcAddress()(kernel, name) : nullptr;
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(found));
}

template <typename Routine>
FARPROC AsFarProc(Routine routine) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(routine));
}

BOOL RefuseDllSearch(const std::string& line) {
    g_system.dllSearchCalls.push_back(line + ": error " + std::to_string(ERROR_INVALID_PARAMETER));
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI SetDefaultDllDirectoriesStandin(DWORD flags) {
    const DWORD DOCUMENTED = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                             LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    char line[64];
    std::snprintf(line, sizeof line, "SetDefaultDllDirectories 0x%08lX", static_cast<unsigned long>(flags));
    if (g_system.failDefaultDirectories || (flags & ~DOCUMENTED) != 0) return RefuseDllSearch(line);
    g_system.dllSearchCalls.push_back(line);
    return TRUE;
}

// An empty name takes the current folder out of the search path, a null one gives back the
// default order with it (SetDllDirectoryW): the record tells the two apart.
BOOL WINAPI SetDllDirectoryWStandin(LPCWSTR path) {
    std::string line = "SetDllDirectoryW ";
    if (path == nullptr) {
        line += "null";
    } else {
        line += "\"";
        for (const wchar_t* p = path; *p != L'\0'; ++p) line += *p < 0x80 ? char(*p) : '?';
        line += "\"";
    }
    g_system.dllSearchCalls.push_back(line);
    return TRUE;
}

BOOL RefuseRename() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI SetFileInformationByHandleStandin(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                              DWORD size) {
    auto real = KernelFunction<SetFileInformationRoutine>("SetFileInformationByHandle");
    if (real == nullptr) return RefuseRename();
    if (kind != FileRenameInfo) return real(file, kind, info, size);

    // FileNameLength is "the size of FileName in bytes"; a terminator is not required, so the
    // name is those bytes and nothing up to a terminator that may follow them.
    const DWORD nameAt = DWORD(offsetof(FILE_RENAME_INFO, FileName));
    if (info == nullptr || size < nameAt) return RefuseRename();
    const FILE_RENAME_INFO* asked = static_cast<const FILE_RENAME_INFO*>(info);
    DWORD bytes = asked->FileNameLength;
    if (bytes % sizeof(WCHAR) != 0 || bytes > size - nameAt) return RefuseRename();
    std::wstring name(bytes / sizeof(WCHAR), L'\0');
    std::memcpy(&name[0], reinterpret_cast<const BYTE*>(info) + nameAt, bytes);
    g_system.renames.push_back(name);
    if (g_system.beforeRename) g_system.beforeRename();

    // Handed on terminated, so that the real function sees the same name whichever rule it follows.
    std::vector<BYTE> buffer(nameAt + bytes + sizeof(WCHAR), 0);
    FILE_RENAME_INFO* passed = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    passed->ReplaceIfExists = asked->ReplaceIfExists;
    passed->RootDirectory = asked->RootDirectory;
    passed->FileNameLength = bytes;
    std::memcpy(buffer.data() + nameAt, name.data(), bytes);
    return real(file, FileRenameInfo, passed, DWORD(buffer.size()));
}

}  // namespace

namespace imports {

FARPROC WINAPI GetProcAddressStandin(HMODULE module, LPCSTR name) {
    // A value below 0x10000 is an ordinal, not a name.
    if (reinterpret_cast<ULONG_PTR>(name) >> 16 == 0) return RealGetProcAddress()(module, name);
    g_system.lookedUp.push_back(name);
    if (g_system.missing.count(name) != 0) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Private namespaces, which Wine lacks, are the stand-in's own whatever Wine exports.
    if (FARPROC routine = NamespaceRoutineStandin(name)) return routine;
    FARPROC found = RealGetProcAddress()(module, name);
    if (found == nullptr) return nullptr;
    std::string wanted = name;
    if (wanted == "SetFileInformationByHandle") return AsFarProc(SetFileInformationByHandleStandin);
    if (wanted == "SetDefaultDllDirectories") return AsFarProc(SetDefaultDllDirectoriesStandin);
    if (wanted == "SetDllDirectoryW") return AsFarProc(SetDllDirectoryWStandin);
    if (FARPROC lookup = FolderLookupStandin(wanted)) {
        KeepRealFolderLookup(wanted, found);
        return lookup;
    }
    return found;
}

int WINAPI MultiByteToWideCharStandin(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR out, int room) {
    if (g_system.fail932 && codePage == 932) {
        ++g_system.refused;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return reinterpret_cast<MultiByteToWideCharRoutine>(realMultiByteToWideChar)(codePage, flags, text, length,
                                                                                  out, room);
}

DWORD WINAPI GetTickCountStandin() {
    // While the program holds a modelled device, its waits are skipped: its clock is theirs.
    if (!g_system.ticksFixed && OpenHandleCount() > 0) AdvanceTicks(0);
    if (g_system.ticksFixed) return g_system.ticks;
    return reinterpret_cast<GetTickCountRoutine>(realGetTickCount)();
}

}  // namespace imports

void ResetSystem() {
    g_system = SystemState();
    ResetSecurityLookups();
    ResetNamespaces();
}

void ReportMissing(const std::string& name) { g_system.missing.insert(name); }
const std::vector<std::string>& LookedUp() { return g_system.lookedUp; }

void FailCodePage932(bool fails) { g_system.fail932 = fails; }
unsigned RefusedConversions() { return g_system.refused; }

void FailSetDefaultDllDirectories(bool fails) { g_system.failDefaultDirectories = fails; }
const std::vector<std::string>& DllSearchCalls() { return g_system.dllSearchCalls; }

void BeforeRename(std::function<void()> action) { g_system.beforeRename = std::move(action); }
const std::vector<std::wstring>& Renames() { return g_system.renames; }

void AdvanceTicks(DWORD milliseconds) {
    if (!g_system.ticksFixed) {
        g_system.ticksFixed = true;
        g_system.ticksHeldForWaits = true;
        g_system.ticks = reinterpret_cast<GetTickCountRoutine>(imports::realGetTickCount)();
    }
    g_system.ticks += milliseconds;
}

void ReleaseTicks() {
    if (!g_system.ticksHeldForWaits) return;
    g_system.ticksHeldForWaits = false;
    g_system.ticksFixed = false;
}

void FixTickCount(DWORD ticks) {
    g_system.ticksFixed = true;
    g_system.ticks = ticks;
}

}  // namespace standin
