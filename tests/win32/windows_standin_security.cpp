// What Windows keeps of files' and folders' security, modelled by file identity, and the lookup
// of the common application data folder.
#include "tests/win32/windows_standin_security.h"

#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace standin {
namespace {

// Bytes of the SID that becomes the owner where a record would otherwise have none; LearnNew and
// SetSecurityInfoStandin copy it as it stands, so its length has to match the sub-authority count
// it carries.
const uint8_t ADMINISTRATORS[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
// These five are the flag bits in the second byte of an ACE. Inherited tests them on the folder's
// ACE and writes them into the copy.
constexpr uint8_t INHERIT_TO_FILES = 0x01;
constexpr uint8_t INHERIT_TO_FOLDERS = 0x02;
constexpr uint8_t INHERIT_ONE_LEVEL = 0x04;
constexpr uint8_t ONLY_INHERITED_ON = 0x08;
constexpr uint8_t WAS_INHERITED = 0x10;

// One file's or folder's record. Owner and DACL are held as flat copies of the SID and ACL bytes,
// so nothing here points into a caller's descriptor. When hasDacl is false, dacl is empty and
// GetSecurityInfo hands out a null DACL, which is not the same as a DACL with no ACEs.
struct Security {
    std::vector<uint8_t> owner;
    bool hasDacl = false;
    std::vector<uint8_t> dacl;
    bool protectedDacl = false;
};

using FileKey = std::pair<DWORD, uint64_t>;  // volume serial, file index
// Keyed by identity rather than path, so a record follows a file through a rename and is reached
// by any handle or spelling of its path. An identity missing here means that GetSecurityInfo goes
// to the real function.
std::map<FileKey, Security> g_known;
// Both folder lookups share this countdown and the counter below it, whichever of the two is
// called.
unsigned g_failLookups = 0;
unsigned g_lookups = 0;
std::wstring g_programData;

// Joins the two halves of the file index into one number: high 1 and low 2 give 0x100000002. The
// key is left untouched on failure.
bool KeyOf(HANDLE h, FileKey* key) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    *key = FileKey{info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

// Asks for no access rights and shares everything, so it does not clash with handles already open
// on the file. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. OPEN_EXISTING
// matters too: AfterCreateFile does not count it as a creation, so this open cannot lead back into
// LearnNew.
bool KeyOfPath(const std::wstring& path, FileKey* key) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool found = KeyOf(h, key);
    CloseHandle(h);
    return found;
}

// The SID must be valid, as its length is read from its own header.
std::vector<uint8_t> SidBytes(PSID sid) {
    const uint8_t* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// AclSize covers the header, the ACEs and any unused room after them, so the copy keeps the size
// its own header states.
std::vector<uint8_t> AclBytes(PACL acl) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(acl);
    return std::vector<uint8_t>(bytes, bytes + acl->AclSize);
}

// The ACEs a folder's DACL passes on to what is created in it, as Windows's inheritance rules say.
std::vector<uint8_t> Inherited(const Security& parent, bool folder) {
    // Starts with an empty 8-byte ACL header; size and ACE count are filled in at the end, once
    // they are known.
    std::vector<uint8_t> acl(8, 0);
    acl[0] = ACL_REVISION;
    unsigned count = 0;
    const std::vector<uint8_t>& from = parent.dacl;
    size_t at = 8;
    // The ACE count is the little-endian word at bytes 4 and 5 of the ACL. A folder without a DACL
    // has no bytes here, which counts as no ACEs. The second condition keeps the 4-byte ACE header
    // inside the buffer.
    for (unsigned i = 0, aces = from.size() >= 8 ? from[4] | from[5] << 8 : 0; i < aces && at + 4 <= from.size(); ++i) {
        size_t size = from[at + 2] | from[at + 3] << 8;
        uint8_t flags = from[at + 1];
        // A folder also takes ACEs meant for files only, since it has to hand them on to files
        // created in it later.
        bool passes = folder ? (flags & INHERIT_TO_FOLDERS) != 0 || (flags & INHERIT_TO_FILES) != 0
                             : (flags & INHERIT_TO_FILES) != 0;
        if (passes && size >= 8 && at + size <= from.size()) {
            std::vector<uint8_t> ace(from.begin() + at, from.begin() + at + size);
            // Only the bits gathered in kept survive, plus the mark of inheritance. Flags 0x03
            // become 0x13 on a new folder and 0x10 on a new file; flags 0x01 become 0x19 on a
            // folder, which holds the ACE for its files without being subject to it.
            uint8_t kept = 0;
            if (folder && (flags & INHERIT_ONE_LEVEL) == 0) {
                kept = flags & (INHERIT_TO_FILES | INHERIT_TO_FOLDERS);
                // An ACE for files only stays on a folder for them, without applying to it.
                if ((flags & INHERIT_TO_FOLDERS) == 0) kept |= ONLY_INHERITED_ON;
            }
            ace[1] = uint8_t(kept | WAS_INHERITED);
            acl.insert(acl.end(), ace.begin(), ace.end());
            ++count;
        }
        // An ACE of size 0 would keep the loop on the same spot, so it moves past the end and
        // stops the walk instead.
        at += size == 0 ? from.size() : size;
    }
    acl[2] = uint8_t(acl.size());
    acl[3] = uint8_t(acl.size() >> 8);
    acl[4] = uint8_t(count);
    return acl;
}

// Trailing separators are skipped first, so "C:\a\b\" gives "C:\a" and not "C:\a\b". A path
// without a separator gives an empty string, which KeyOfPath cannot open, and the parent then
// counts as unknown.
std::wstring ParentOf(const std::wstring& path) {
    size_t end = path.find_last_not_of(L"\\/");
    if (end == std::wstring::npos) return std::wstring();
    size_t separator = path.find_last_of(L"\\/", end);
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// What a new file or folder at path gets, when it was given a descriptor or its folder is known;
// otherwise the system's answer (Wine's) stands, and what was known of a file once at that
// identity is forgotten.
void LearnNew(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes, bool folder) {
    // The new file must exist already, since its key comes from opening it. If that fails, nothing
    // is recorded.
    FileKey key;
    if (!KeyOfPath(path, &key)) return;
    FileKey parentKey;
    auto parent = KeyOfPath(ParentOf(path), &parentKey) ? g_known.find(parentKey) : g_known.end();
    PSECURITY_DESCRIPTOR given = attributes != nullptr ? attributes->lpSecurityDescriptor : nullptr;
    if (given == nullptr && parent == g_known.end()) {
        g_known.erase(key);
        return;
    }
    // Built from scratch and stored whole at the end, so nothing remains of an earlier file that
    // had the same identity.
    Security security;
    security.owner.assign(ADMINISTRATORS, ADMINISTRATORS + sizeof ADMINISTRATORS);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (given != nullptr && GetSecurityDescriptorOwner(given, &owner, &defaulted) && owner != nullptr) {
        security.owner = SidBytes(owner);
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // A DACL in the descriptor is taken alone, without the folder's ACEs. One that is present but
    // null also counts as given: the record then has no DACL, and the folder's is not used in its
    // place. Only a missing DACL leads to inheritance.
    if (given != nullptr && GetSecurityDescriptorDacl(given, &present, &dacl, &defaulted) && present) {
        security.hasDacl = dacl != nullptr;
        if (dacl != nullptr) security.dacl = AclBytes(dacl);
        GetSecurityDescriptorControl(given, &control, &revision);
        security.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    } else if (parent != g_known.end() && parent->second.hasDacl) {
        security.hasDacl = true;
        security.dacl = Inherited(parent->second, folder);
    }
    g_known[key] = security;
}

// The descriptor GetSecurityInfo hands out: self-relative, in memory the caller frees with LocalFree.
PSECURITY_DESCRIPTOR Describe(const Security& security, SECURITY_INFORMATION wanted, PSID* owner, PACL* dacl) {
    bool withOwner = (wanted & OWNER_SECURITY_INFORMATION) != 0;
    bool withDacl = (wanted & DACL_SECURITY_INFORMATION) != 0 && security.hasDacl;
    size_t size = 20 + (withOwner ? security.owner.size() : 0) + (withDacl ? security.dacl.size() : 0);
    // The zeroed memory matters: the group and SACL offsets stay 0, which means absent, and so do
    // the upper bytes of the offsets set below.
    uint8_t* bytes = static_cast<uint8_t*>(LocalAlloc(LMEM_ZEROINIT, size));
    if (bytes == nullptr) return nullptr;
    bytes[0] = 1;
    // With a protected DACL this is 0x8000 | 0x0004 | 0x1000 = 0x9004, stored low byte first as 04
    // 90.
    unsigned control = SE_SELF_RELATIVE | ((wanted & DACL_SECURITY_INFORMATION) != 0 && security.hasDacl ? SE_DACL_PRESENT : 0) |
                       (security.protectedDacl ? SE_DACL_PROTECTED : 0);
    bytes[2] = uint8_t(control);
    bytes[3] = uint8_t(control >> 8);
    size_t at = 20;
    if (withOwner) {
        std::memcpy(bytes + at, security.owner.data(), security.owner.size());
        // One byte is enough for either offset. The owner starts at 20, and a SID has at most 68
        // bytes, so the DACL starts at 88 or lower; after a 16-byte owner it starts at 36.
        bytes[4] = uint8_t(at);
        if (owner != nullptr) *owner = bytes + at;
        at += security.owner.size();
    } else if (owner != nullptr) {
        *owner = nullptr;
    }
    if (withDacl) {
        std::memcpy(bytes + at, security.dacl.data(), security.dacl.size());
        bytes[16] = uint8_t(at);
        if (dacl != nullptr) *dacl = reinterpret_cast<PACL>(bytes + at);
    } else if (dacl != nullptr) {
        *dacl = nullptr;
    }
    return bytes;
}

// Gives a kept address its type back. The cast checks nothing, so the caller has to name the exact
// signature and calling convention.
template <typename Routine>
Routine Real(void* routine) {
    return reinterpret_cast<Routine>(routine);
}

HRESULT WINAPI KnownFolderStandin(const GUID& id, DWORD flags, HANDLE token, PWSTR* path);
HRESULT WINAPI FolderPathStandin(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path);
using KnownFolderRoutine = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using FolderPathRoutine = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
KnownFolderRoutine g_realKnownFolder = nullptr;
FolderPathRoutine g_realFolderPath = nullptr;

HRESULT WINAPI KnownFolderStandin(const GUID& id, DWORD flags, HANDLE token, PWSTR* path) {
    // Counted before the failure check, so refused lookups show in FolderLookups as well.
    ++g_lookups;
    *path = nullptr;
    // Each refusal uses up one of the count. With a count of 1, a caller that tries the other
    // routine next gets its folder; with 2, both attempts fail.
    if (g_failLookups > 0) {
        --g_failLookups;
        return E_FAIL;
    }
    if (g_programData.empty()) return g_realKnownFolder(id, flags, token, path);
    // Includes the terminator. The memory comes from CoTaskMemAlloc because callers of
    // SHGetKnownFolderPath release the result with CoTaskMemFree.
    size_t bytes = (g_programData.size() + 1) * sizeof(wchar_t);
    *path = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(*path, g_programData.c_str(), bytes);
    return S_OK;
}

HRESULT WINAPI FolderPathStandin(HWND window, int folder, HANDLE token, DWORD flags, LPWSTR path) {
    ++g_lookups;
    if (g_failLookups > 0) {
        --g_failLookups;
        return E_FAIL;
    }
    if (g_programData.empty()) return g_realFolderPath(window, folder, token, flags, path);
    std::memcpy(path, g_programData.c_str(), (g_programData.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

}  // namespace

bool SetSecurityBySddl(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &given, nullptr)) return false;
    // READ_CONTROL is enough although security is being set, since only the record changes and the
    // file on disk does not.
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool set = false;
    if (h != INVALID_HANDLE_VALUE) {
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        BOOL present = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorOwner(given, &owner, &defaulted);
        GetSecurityDescriptorDacl(given, &present, &dacl, &defaulted);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(given, &control, &revision);
        // Names just the parts the text held, so "O:BU" changes the owner and leaves a known DACL
        // alone. SetSecurityInfoStandin is called directly, so this works without going through
        // the import table.
        SECURITY_INFORMATION what = (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0) |
                                    (present ? DACL_SECURITY_INFORMATION : 0) |
                                    ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : 0);
        set = imports::SetSecurityInfoStandin(h, SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
        CloseHandle(h);
    }
    // owner and dacl point into this block, so it is freed only after SetSecurityInfoStandin has
    // copied them.
    LocalFree(given);
    return set;
}

// The record is made by CreateDirectoryWStandin, which this call reaches through the import table,
// so Install has to come first. A path that exists already gives false and keeps the record it
// had.
bool MakeProtectedFolder(const std::wstring& path) {
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &given, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, given, FALSE};
    bool made = CreateDirectoryW(path.c_str(), &security) != FALSE;
    LocalFree(given);
    return made;
}

bool KnowsSecurityOf(const std::wstring& path) {
    FileKey key;
    return KeyOfPath(path, &key) && g_known.count(key) != 0;
}

// Replaces what is left of an earlier count and does not add to it; 0 ends the failures.
void FailFolderLookups(unsigned count) { g_failLookups = count; }
void UseProgramDataFolder(const std::wstring& folder) { g_programData = folder; }
unsigned FolderLookups() { return g_lookups; }

// Leaves the kept real routines in place, as lookups go back to them once the folder is cleared.
void ResetSecurityLookups() {
    g_failLookups = 0;
    g_lookups = 0;
    g_programData.clear();
}

namespace imports {

void* realCreateDirectoryW = nullptr;
void* realGetSecurityInfo = nullptr;
void* realSetSecurityInfo = nullptr;

// To be called straight after the real CreateFileW, while its last error still stands.
// CREATE_ALWAYS and OPEN_ALWAYS succeed whether or not the file was there, and only
// ERROR_ALREADY_EXISTS tells the two apart; a file that was there keeps its record. LearnNew makes
// system calls of its own, so the error is put back for the caller.
HANDLE AfterCreateFile(LPCWSTR path, LPSECURITY_ATTRIBUTES security, DWORD disposition, HANDLE created) {
    if (created == INVALID_HANDLE_VALUE || path == nullptr) return created;
    DWORD error = GetLastError();
    bool made = disposition == CREATE_NEW ||
                ((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && error != ERROR_ALREADY_EXISTS);
    if (made) LearnNew(path, security, false);
    SetLastError(error);
    return created;
}

BOOL WINAPI CreateDirectoryWStandin(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    // The real call gets no descriptor: the one the caller gave lives only in the record that
    // LearnNew makes, and the folder on disk gets default security.
    BOOL made = Real<BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES)>(realCreateDirectoryW)(path, nullptr);
    DWORD error = GetLastError();
    if (made && path != nullptr) LearnNew(path, security, true);
    SetLastError(error);
    return made;
}

DWORD WINAPI GetSecurityInfoStandin(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION wanted, PSID* owner,
                                    PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
    FileKey key;
    // The type is checked first, so a handle to something else, such as a mutex, is never asked
    // for a file identity.
    auto known = type == SE_FILE_OBJECT && KeyOf(h, &key) ? g_known.find(key) : g_known.end();
    if (known == g_known.end()) {
        return Real<decltype(&GetSecurityInfoStandin)>(realGetSecurityInfo)(h, type, wanted, owner, group, dacl, sacl,
                                                                           descriptor);
    }
    // Records hold no group or SACL, so both come back null even when they were asked for.
    if (group != nullptr) *group = nullptr;
    if (sacl != nullptr) *sacl = nullptr;
    *descriptor = Describe(known->second, wanted, owner, dacl);
    return *descriptor != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD WINAPI SetSecurityInfoStandin(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID owner, PSID group,
                                    PACL dacl, PACL sacl) {
    FileKey key;
    if (type != SE_FILE_OBJECT || !KeyOf(h, &key)) {
        return Real<decltype(&SetSecurityInfoStandin)>(realSetSecurityInfo)(h, type, what, owner, group, dacl, sacl);
    }
    // Creates the record if there is none. From then on GetSecurityInfo answers for this file from
    // here, and the real function is not told of the change.
    Security& security = g_known[key];
    // An empty owner marks a record just created, as LearnNew stores one with every record it
    // makes.
    if (security.owner.empty()) security.owner.assign(ADMINISTRATORS, ADMINISTRATORS + sizeof ADMINISTRATORS);
    if ((what & OWNER_SECURITY_INFORMATION) != 0 && owner != nullptr) security.owner = SidBytes(owner);
    // Protection is set along with the DACL: a new DACL without the protected flag ends it, while
    // a call that changes the owner alone leaves it as it was.
    if ((what & DACL_SECURITY_INFORMATION) != 0) {
        security.hasDacl = dacl != nullptr;
        security.dacl = dacl != nullptr ? AclBytes(dacl) : std::vector<uint8_t>();
        security.protectedDacl = (what & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
    }
    return ERROR_SUCCESS;
}

FARPROC FolderLookupStandin(const std::string& name) {
    if (name == "SHGetKnownFolderPath") return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(KnownFolderStandin));
    if (name == "SHGetFolderPathW") return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(FolderPathStandin));
    return nullptr;
}

}  // namespace imports

// The real lookups, kept where GetProcAddress found them.
void KeepRealFolderLookup(const std::string& name, FARPROC found) {
    if (name == "SHGetKnownFolderPath") g_realKnownFolder = reinterpret_cast<KnownFolderRoutine>(reinterpret_cast<void (*)()>(found));
    if (name == "SHGetFolderPathW") g_realFolderPath = reinterpret_cast<FolderPathRoutine>(reinterpret_cast<void (*)()>(found));
}

}  // namespace standin
