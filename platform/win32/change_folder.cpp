// The machine's folder for the change files: found through the shell, created with a protected
// descriptor, and checked on its handle before every use, as every record and copy is.
//
// The program runs elevated, and what it writes back to a disk on Ctrl+Z comes from these files:
// a folder beside the executable is often one every program of the user may write. Administrators
// and SYSTEM alone may change the machine's folder once the program has made it; a folder someone
// else made first, or one whose rights were widened since, is not used. One that someone else
// made can be moved aside, unread, at the user's word, so that the program makes its own again.
#include "platform/win32/change_folder.h"

#include <sddl.h>

#include <cstring>
#include <cwchar>

#include "platform/access_rules.h"
#include "platform/win32/file_by_handle.h"
#include "platform/win32/system_dll.h"

namespace {

// {62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}: FOLDERID_ProgramData, declared here so that the shell's
// headers and their libraries stay out of the build.
const GUID PROGRAM_DATA_FOLDER = {0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
constexpr int COMMON_APPDATA_FOLDER = 0x0023;  // CSIDL_COMMON_APPDATA, for Windows XP
using KnownFolderRoutine = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using FolderPathRoutine = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
using TaskMemFreeRoutine = void(WINAPI*)(void*);
const wchar_t FOLDER_NAME[] = L"\\Morvane";

ChangeFilesReport g_report;
// Loaded at the first lookup and kept; plain globals, since a guarded local static would bring in
// the thread library's machinery and double the program's size.
HMODULE g_shell = nullptr;
HMODULE g_ole = nullptr;
wchar_t g_machineFolder[MODULE_PATH_SIZE];  // as found for the present use
SECURITY_ATTRIBUTES g_owned;
uint8_t g_ownedDescriptor[DESCRIPTOR_ROOM];

// The folder last found to be someone else's, as it was then: which file it is and who owns it.
// Only that folder is ever moved aside.
struct ForeignFolder {
    bool found;
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    uint8_t owner[SECURITY_MAX_SID_SIZE];
};
ForeignFolder g_foreign;

bool CopyFolder(const wchar_t* found) {
    size_t length = found != nullptr ? std::wcslen(found) : 0;
    while (length > 0 && found[length - 1] == L'\\') --length;
    if (length == 0 || length + sizeof FOLDER_NAME / sizeof(wchar_t) >= MODULE_PATH_SIZE) return false;
    std::memcpy(g_machineFolder, found, length * sizeof(wchar_t));
    std::memcpy(g_machineFolder + length, FOLDER_NAME, sizeof FOLDER_NAME);
    return true;
}

// The common application data folder with "\Morvane", asked for at every use: a folder the shell
// could not give once may come the next time. The DLLs stay loaded once loaded.
bool FindMachineFolder() {
    if (g_shell == nullptr) g_shell = SystemDll(L"shell32.dll");
    HMODULE shell = g_shell;
    bool found = false;
    if (auto known = Lookup<KnownFolderRoutine>(shell, "SHGetKnownFolderPath")) {
        PWSTR path = nullptr;
        found = SUCCEEDED(known(PROGRAM_DATA_FOLDER, 0, nullptr, &path)) && CopyFolder(path);
        if (g_ole == nullptr) g_ole = SystemDll(L"ole32.dll");
        auto taskMemFree = Lookup<TaskMemFreeRoutine>(g_ole, "CoTaskMemFree");
        if (taskMemFree != nullptr) taskMemFree(path);
    } else if (auto folderPath = Lookup<FolderPathRoutine>(shell, "SHGetFolderPathW")) {
        wchar_t path[MAX_PATH] = {};
        found = SUCCEEDED(folderPath(nullptr, COMMON_APPDATA_FOLDER, nullptr, 0, path)) && CopyFolder(path);
    }
    if (!found) g_machineFolder[0] = L'\0';
    return found;
}

// True where the owner of what stands under the folder's name (the folder, or a link or file in
// its place, never what a link reaches) is neither Administrators nor SYSTEM: someone else made
// it. Its SID is kept in owner (room bytes).
bool ForeignOwner(HANDLE folder, uint8_t* owner, size_t room) {
    PSID found = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &found, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool foreign = found != nullptr && IsValidSid(found) && GetLengthSid(found) <= room &&
                   !IsAdministratorsOrSystem(static_cast<const uint8_t*>(found), GetLengthSid(found));
    if (foreign) std::memcpy(owner, found, GetLengthSid(found));
    LocalFree(descriptor);
    return foreign;
}

// The owner as the boxes name them: "DOMAIN\name" (or the name alone) where the system knows the
// SID, else the SID's text.
void NameOwner(PSID owner, char16_t* out, size_t room) {
    wchar_t name[OWNER_NAME_SIZE];
    wchar_t domain[OWNER_NAME_SIZE];
    DWORD nameLength = OWNER_NAME_SIZE;
    DWORD domainLength = OWNER_NAME_SIZE;
    SID_NAME_USE use;
    wchar_t text[OWNER_NAME_SIZE] = L"";
    if (LookupAccountSidW(nullptr, owner, name, &nameLength, domain, &domainLength, &use) &&
        domainLength + 1 + nameLength < OWNER_NAME_SIZE) {
        size_t at = 0;
        if (domainLength > 0) {
            std::memcpy(text, domain, domainLength * sizeof(wchar_t));
            text[domainLength] = L'\\';
            at = domainLength + 1;
        }
        std::memcpy(text + at, name, (nameLength + 1) * sizeof(wchar_t));
    } else {
        LPWSTR sidText = nullptr;
        if (ConvertSidToStringSidW(owner, &sidText) && std::wcslen(sidText) < OWNER_NAME_SIZE) {
            std::memcpy(text, sidText, (std::wcslen(sidText) + 1) * sizeof(wchar_t));
        }
        if (sidText != nullptr) LocalFree(sidText);
    }
    size_t i = 0;
    for (; text[i] != L'\0' && i + 1 < room; ++i) out[i] = char16_t(text[i]);
    out[i] = u'\0';
}

}  // namespace

const ChangeFilesReport& LastChangeFilesReport() { return g_report; }

void ClearChangeFilesProblem() {
    g_report.problem = ChangeFilesProblem::None;
    g_report.error = 0;
    g_report.path[0] = u'\0';
    g_report.owner[0] = u'\0';
}

void NoteChangeFilesProblem(ChangeFilesProblem problem, uint32_t error, const wchar_t* path) {
    g_report.problem = problem;
    g_report.error = error;
    g_report.owner[0] = u'\0';
    size_t i = 0;
    for (; path != nullptr && path[i] != L'\0' && i + 1 < MODULE_PATH_SIZE; ++i) g_report.path[i] = char16_t(path[i]);
    g_report.path[i] = u'\0';
}

bool IsProtectedObject(HANDLE object, SE_OBJECT_TYPE type) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // The system's own structures: their lengths are what they say.
    const uint8_t* ownerBytes = static_cast<const uint8_t*>(owner);
    const uint8_t* aclBytes = reinterpret_cast<const uint8_t*>(dacl);
    bool protectedObject = ownerBytes != nullptr && IsAdministratorsOrSystem(ownerBytes, 8 + 4 * size_t(ownerBytes[1])) &&
                           aclBytes != nullptr && OnlyAdministratorsMayChange(aclBytes, dacl->AclSize);
    LocalFree(descriptor);
    return protectedObject;
}

SECURITY_ATTRIBUTES* OwnedByAdministrators() {
    if (g_owned.nLength == 0 && MakeDescriptor(nullptr, g_ownedDescriptor, sizeof g_ownedDescriptor) != 0) {
        g_owned = SECURITY_ATTRIBUTES{sizeof g_owned, g_ownedDescriptor, FALSE};
    }
    return g_owned.nLength != 0 ? &g_owned : nullptr;
}

bool UseChangeFolder() {
    ForgetChangeFolder();
    g_foreign.found = false;
    if (!FindMachineFolder()) {
        NoteChangeFilesProblem(ChangeFilesProblem::NoFolder, 0, nullptr);
        return false;
    }
    static const Protection FOLDER = {FOLDER_FULL_ACCESS, FOLDER_READ_ACCESS, true};
    uint8_t descriptor[DESCRIPTOR_ROOM];
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    if (MakeDescriptor(&FOLDER, descriptor, sizeof descriptor) == 0 ||
        (!CreateDirectoryW(g_machineFolder, &security) && GetLastError() != ERROR_ALREADY_EXISTS)) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, GetLastError(), g_machineFolder);
        return false;
    }
    // The folder itself, not what a link or junction in its place would reach.
    HANDLE folder = CreateFileW(g_machineFolder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        NoteChangeFilesProblem(ChangeFilesProblem::Failed, GetLastError(), g_machineFolder);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool answered = GetFileInformationByHandle(folder, &info) != FALSE;
    bool usable = answered &&
                  (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ==
                      FILE_ATTRIBUTE_DIRECTORY &&
                  IsProtectedObject(folder, SE_FILE_OBJECT);
    // Someone else's: kept as it is now, the only folder MoveChangeFolderAside will move.
    g_foreign.found = !usable && answered && ForeignOwner(folder, g_foreign.owner, sizeof g_foreign.owner);
    bool foreign = g_foreign.found;
    if (foreign) {
        g_foreign.volume = info.dwVolumeSerialNumber;
        g_foreign.indexHigh = info.nFileIndexHigh;
        g_foreign.indexLow = info.nFileIndexLow;
    }
    CloseHandle(folder);
    if (!usable) {
        NoteChangeFilesProblem(foreign ? ChangeFilesProblem::FolderForeign : ChangeFilesProblem::FolderUnprotected, 0,
                               g_machineFolder);
        if (foreign) NameOwner(g_foreign.owner, g_report.owner, OWNER_NAME_SIZE);
        return false;
    }
    size_t length = std::wcslen(g_machineFolder);
    char16_t folderPath[MODULE_PATH_SIZE];
    for (size_t i = 0; i <= length; ++i) folderPath[i] = char16_t(g_machineFolder[i]);
    SetChangeFolder(folderPath, length);
    return true;
}

bool MoveChangeFolderAside(const UtcTime& when) {
    ClearChangeFilesProblem();
    char16_t name[UNTRUSTED_FOLDER_NAME_SIZE];
    size_t parent = 0;
    if (!g_foreign.found || !FindMachineFolder() || !UntrustedFolderName(when, name, UNTRUSTED_FOLDER_NAME_SIZE) ||
        (parent = FolderLength(g_machineFolder)) + UNTRUSTED_FOLDER_NAME_SIZE > MODULE_PATH_SIZE) {
        NoteChangeFilesProblem(ChangeFilesProblem::FolderNotMoved, 0, g_machineFolder);
        return false;
    }
    wchar_t aside[MODULE_PATH_SIZE];
    std::memcpy(aside, g_machineFolder, parent * sizeof(wchar_t));
    size_t length = parent;
    for (size_t i = 0; name[i] != u'\0'; ++i) aside[length++] = wchar_t(name[i]);
    aside[length] = L'\0';
    // What stands under the name itself, never what a link reaches; DELETE lets the handle rename it.
    HANDLE folder =
        CreateFileW(g_machineFolder, DELETE | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        NoteChangeFilesProblem(ChangeFilesProblem::FolderNotMoved, GetLastError(), g_machineFolder);
        return false;
    }
    // The folder the user was told of, still that owner's: not one put in its place meanwhile.
    BY_HANDLE_FILE_INFORMATION info;
    uint8_t owner[SECURITY_MAX_SID_SIZE];
    bool same = GetFileInformationByHandle(folder, &info) && info.dwVolumeSerialNumber == g_foreign.volume &&
                info.nFileIndexHigh == g_foreign.indexHigh && info.nFileIndexLow == g_foreign.indexLow &&
                ForeignOwner(folder, owner, sizeof owner) && EqualSid(owner, g_foreign.owner);
    bool moved = false;
    DWORD error = 0;
    SetInformationByHandle setInformation = FindSetInformationByHandle();
    if (same && setInformation != nullptr) {
        moved = RenameByHandle(setInformation, folder, aside, length);
        error = moved ? 0 : GetLastError();
    }
    CloseHandle(folder);
    // Before Vista, by name: the check above and the move are then two steps.
    if (same && setInformation == nullptr) {
        moved = MoveFileExW(g_machineFolder, aside, 0) != FALSE;
        error = moved ? 0 : GetLastError();
    }
    if (!moved) {
        NoteChangeFilesProblem(ChangeFilesProblem::FolderNotMoved, error, g_machineFolder);
        return false;
    }
    g_foreign.found = false;
    return true;
}

// Whether the machine's folder is there, found as UseChangeFolder finds it but never made: what
// only reads the record on its own, as a start does, must leave the machine as it found it.
bool ChangeFolderExists() {
    if (!FindMachineFolder()) return false;
    DWORD attributes = GetFileAttributesW(g_machineFolder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
