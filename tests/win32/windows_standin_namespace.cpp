// Private namespaces and the mutexes in them, modelled (see windows_standin_namespace.h).
#include "tests/win32/windows_standin_namespace.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace standin {

namespace imports {
// CreateMutexWStandin calls through this pointer without a null check, so it must hold the real
// routine before the first mutex is made, an unnamed one included.
void* realCreateMutexW = nullptr;
}  // namespace imports

namespace {

using Sid = std::vector<uint8_t>;

// These are compared byte for byte with SIDs copied at their GetLengthSid length, so each must be
// the whole binary form with nothing after it.
const Sid ADMINISTRATORS = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
const Sid USERS = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x21, 0x02, 0, 0};
const Sid EVERYONE = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
const Sid AUTHENTICATED_USERS = {1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0};

// The address of a Boundary is the handle the caller holds. SIDs stay in the order they were
// added, repeats included; KeyOf is what evens that out.
struct Boundary {
    std::wstring name;
    std::vector<Sid> sids;
};

// A namespace is its alias and its boundary, and lives while a handle to it is open.
using NamespaceKey = std::pair<std::wstring, std::pair<std::wstring, std::set<Sid>>>;
struct Namespace {
    unsigned number;           // a new one for every namespace made, so its objects are its own
    // Starts at 0 and is raised by NewHandle; the record is erased when a close brings it back to
    // 0.
    unsigned handles;
    // False for no security descriptor, no DACL or a null DACL, which all let everyone in. A DACL
    // with no entries sets it, and then nobody gets in.
    bool hasDacl;
    std::vector<uint8_t> dacl;  // as the creator gave it
};
// What a namespace handle of this process stands for.
struct NamespaceHandle {
    NamespaceKey key;
    // Tells the namespace this handle was made for from a later one under an equal key.
    unsigned number;
};

struct NamespaceState {
    bool elevated = true;
    std::vector<std::string> calls;
    // Owns its raw pointers: whatever takes one out must delete it, as AddSidStandin,
    // DeleteBoundaryStandin and ResetNamespaces do.
    std::set<Boundary*> boundaries;
    std::map<NamespaceKey, Namespace> namespaces;
    // Keyed by the address of the object it owns, so a handle can be looked up, and an unknown one
    // refused, without reading through it.
    std::map<NamespaceHandle*, std::unique_ptr<NamespaceHandle>> handles;
    unsigned made = 0;
};
NamespaceState g_namespaces;

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? char(c) : '?';
    return narrow;
}

// Needs at least the 8 bytes before the sub-authorities, and prints only the last byte of the
// authority. Each sub-authority is four bytes, lowest first: 1, 2, 0, 0 gives 1 + 2 * 256 = 513.
std::string SidText(const Sid& sid) {
    char text[96];
    std::snprintf(text, sizeof text, "S-%u-%u", sid[0], unsigned(sid[7]));
    std::string result = text;
    for (size_t at = 8; at + 4 <= sid.size(); at += 4) {
        std::snprintf(text, sizeof text, "-%u",
                      unsigned(sid[at]) | unsigned(sid[at + 1]) << 8 | unsigned(sid[at + 2]) << 16 |
                          unsigned(sid[at + 3]) << 24);
        result += text;
    }
    return result;
}

void Record(const std::string& line) { g_namespaces.calls.push_back(line); }

template <typename Result>
Result Refuse(const std::string& line, DWORD error, Result none) {
    Record(line + ": error " + std::to_string(error));
    // Set after the recording, so that nothing done there can change the error the caller reads.
    SetLastError(error);
    return none;
}

// The groups of the caller's token that are enabled.
std::vector<Sid> EnabledGroups() {
    std::vector<Sid> groups = {EVERYONE, USERS, AUTHENTICATED_USERS};
    if (g_namespaces.elevated) groups.push_back(ADMINISTRATORS);
    return groups;
}

bool Enabled(const Sid& sid) {
    for (const Sid& group : EnabledGroups()) {
        if (group == sid) return true;
    }
    return false;
}

// The access check of an open: a DACL lets the caller in where an access-allowed ACE names one of
// its enabled groups (a deny ACE for it keeps it out, in order); no DACL lets everyone in.
bool DaclAdmits(const Namespace& space) {
    if (!space.hasDacl) return true;
    const std::vector<uint8_t>& acl = space.dacl;
    size_t at = 8;
    // The ACL header is 8 bytes with the entry count in bytes 4 and 5, low byte first. Anything
    // shorter counts as no entries and so admits nobody.
    unsigned count = acl.size() >= 8 ? unsigned(acl[4] | acl[5] << 8) : 0;
    for (unsigned i = 0; i < count && at + 8 <= acl.size(); ++i) {
        size_t size = acl[at + 2] | acl[at + 3] << 8;
        // An entry too small for its own header and mask, or running past the end, stops the walk,
        // and the caller is refused.
        if (size < 8 || at + size > acl.size()) break;
        // The SID follows a 4-byte entry header and a 4-byte access mask, so an entry of 24 bytes
        // holds a 16-byte SID. The mask plays no part in the decision.
        Sid sid(acl.begin() + at + 8, acl.begin() + at + size);
        // The first entry naming an enabled group decides, whatever follows it: a deny ahead of an
        // allow refuses, and an allow ahead of a deny admits.
        if (Enabled(sid)) return acl[at] == ACCESS_ALLOWED_ACE_TYPE;
        at += size;
    }
    return false;
}

// The handle is only compared with the live addresses, never read through, so a foreign or deleted
// one gives null.
Boundary* BoundaryOf(HANDLE handle) {
    Boundary* boundary = static_cast<Boundary*>(handle);
    return g_namespaces.boundaries.count(boundary) != 0 ? boundary : nullptr;
}

// Putting the SIDs in a set makes their order and repeats irrelevant: a boundary given A, B, A has
// the same key as one given B, A. The alias must not be null.
NamespaceKey KeyOf(const Boundary& boundary, const wchar_t* alias) {
    return NamespaceKey(alias, std::make_pair(boundary.name, std::set<Sid>(boundary.sids.begin(), boundary.sids.end())));
}

// The namespace must already be in the map under key, since the lookup that raises its count would
// otherwise create an empty record.
HANDLE NewHandle(const NamespaceKey& key, unsigned number) {
    std::unique_ptr<NamespaceHandle> handle(new NamespaceHandle{key, number});
    NamespaceHandle* raw = handle.get();
    g_namespaces.handles[raw] = std::move(handle);
    ++g_namespaces.namespaces[key].handles;
    return raw;
}

HANDLE WINAPI CreateBoundaryStandin(LPCWSTR name, ULONG flags) {
    std::string line = "boundary " + Narrow(name != nullptr ? name : L"");
    if (name == nullptr || flags != 0) return Refuse(line, ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    Boundary* boundary = new Boundary{name, {}};
    g_namespaces.boundaries.insert(boundary);
    Record(line);
    return boundary;
}

BOOL WINAPI AddSidStandin(HANDLE* handle, PSID sid) {
    Boundary* boundary = handle != nullptr ? BoundaryOf(*handle) : nullptr;
    if (boundary == nullptr || sid == nullptr || !IsValidSid(sid)) {
        return Refuse("add sid", ERROR_INVALID_PARAMETER, FALSE);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(sid);
    Sid added(bytes, bytes + GetLengthSid(sid));
    // The descriptor grows: the caller's handle is replaced by the new one.
    Boundary* grown = new Boundary(*boundary);
    grown->sids.push_back(added);
    // The copy was allocated while the old boundary still existed, so the caller's handle value
    // always changes here. A caller that kept the earlier value can no longer use it.
    g_namespaces.boundaries.erase(boundary);
    delete boundary;
    g_namespaces.boundaries.insert(grown);
    *handle = grown;
    Record("add sid " + SidText(added));
    return TRUE;
}

VOID WINAPI DeleteBoundaryStandin(HANDLE handle) {
    Boundary* boundary = BoundaryOf(handle);
    if (boundary == nullptr) return;
    g_namespaces.boundaries.erase(boundary);
    delete boundary;
}

HANDLE WINAPI CreateNamespaceStandin(LPSECURITY_ATTRIBUTES security, LPVOID boundaryHandle, LPCWSTR alias) {
    Boundary* boundary = BoundaryOf(boundaryHandle);
    std::string line = "create namespace " + Narrow(alias != nullptr ? alias : L"");
    // A boundary without SIDs is refused here because the membership loop below would have nothing
    // to check and would let it pass.
    if (boundary == nullptr || alias == nullptr || boundary->sids.empty()) {
        return Refuse(line, ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    }
    // The caller must be within the boundary.
    for (const Sid& sid : boundary->sids) {
        if (!Enabled(sid)) return Refuse(line, ERROR_ACCESS_DENIED, HANDLE(nullptr));
    }
    NamespaceKey key = KeyOf(*boundary, alias);
    // Looked up with count, because indexing the map would insert the very entry being tested for.
    // A caller outside the boundary has been refused by now, so it gets access denied even where
    // the namespace exists.
    if (g_namespaces.namespaces.count(key) != 0) return Refuse(line, ERROR_ALREADY_EXISTS, HANDLE(nullptr));
    Namespace& space = g_namespaces.namespaces[key];
    // The handle count begins at 0 because NewHandle below adds the creator's own.
    space = Namespace{++g_namespaces.made, 0, false, {}};
    PSECURITY_DESCRIPTOR given = security != nullptr ? security->lpSecurityDescriptor : nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (given != nullptr && GetSecurityDescriptorDacl(given, &present, &dacl, &defaulted) && present && dacl != nullptr) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dacl);
        space.hasDacl = true;
        // The whole ACL is copied, so the caller may free its descriptor once the call returns.
        space.dacl.assign(bytes, bytes + dacl->AclSize);
    }
    Record(line);
    return NewHandle(key, space.number);
}

HANDLE WINAPI OpenNamespaceStandin(LPVOID boundaryHandle, LPCWSTR alias) {
    Boundary* boundary = BoundaryOf(boundaryHandle);
    std::string line = "open namespace " + Narrow(alias != nullptr ? alias : L"");
    if (boundary == nullptr || alias == nullptr) return Refuse(line, ERROR_INVALID_PARAMETER, HANDLE(nullptr));
    NamespaceKey key = KeyOf(*boundary, alias);
    auto found = g_namespaces.namespaces.find(key);
    if (found == g_namespaces.namespaces.end()) return Refuse(line, ERROR_FILE_NOT_FOUND, HANDLE(nullptr));
    if (!DaclAdmits(found->second)) return Refuse(line, ERROR_ACCESS_DENIED, HANDLE(nullptr));
    Record(line);
    // Every opener gets a handle of its own with the same number, which is what leads them all to
    // the same mutexes.
    return NewHandle(key, found->second.number);
}

BOOLEAN WINAPI CloseNamespaceStandin(HANDLE handle, ULONG flags) {
    auto found = g_namespaces.handles.find(static_cast<NamespaceHandle*>(handle));
    if (found == g_namespaces.handles.end()) return Refuse("close namespace", ERROR_INVALID_HANDLE, BOOLEAN(FALSE));
    // Key and number are copied out first, because erasing the entry destroys the object they live
    // in.
    NamespaceKey key = found->second->key;
    unsigned number = found->second->number;
    g_namespaces.handles.erase(found);
    // The number guards a successor. If namespace 1 was destroyed while a second handle was open
    // and number 2 was then made under the same key, closing that old handle must not lower the
    // count of number 2. The close still succeeds.
    auto space = g_namespaces.namespaces.find(key);
    // PRIVATE_NAMESPACE_FLAG_DESTROY ends it at once; else its last handle does.
    if (space != g_namespaces.namespaces.end() && space->second.number == number &&
        (--space->second.handles == 0 || (flags & 1) != 0)) {
        g_namespaces.namespaces.erase(space);
    }
    Record("close namespace " + Narrow(key.first));
    return TRUE;
}

template <typename Routine>
FARPROC AsFarProc(Routine routine) {
    // The step through a plain function pointer keeps compilers from warning about a cast between
    // unlike function types. The caller must cast back to the routine's true signature before
    // calling.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(routine));
}

}  // namespace

namespace imports {

FARPROC NamespaceRoutineStandin(const std::string& name) {
    if (name == "CreateBoundaryDescriptorW") return AsFarProc(CreateBoundaryStandin);
    if (name == "AddSIDToBoundaryDescriptor") return AsFarProc(AddSidStandin);
    if (name == "DeleteBoundaryDescriptor") return AsFarProc(DeleteBoundaryStandin);
    if (name == "CreatePrivateNamespaceW") return AsFarProc(CreateNamespaceStandin);
    if (name == "OpenPrivateNamespaceW") return AsFarProc(OpenNamespaceStandin);
    if (name == "ClosePrivateNamespace") return AsFarProc(CloseNamespaceStandin);
    return nullptr;
}

HANDLE WINAPI CreateMutexWStandin(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name) {
    auto real = reinterpret_cast<decltype(&CreateMutexWStandin)>(realCreateMutexW);
    if (name == nullptr) return real(security, initialOwner, name);
    std::wstring passed = name;
    const wchar_t* separator = std::wcschr(name, L'\\');
    // With a handle open on namespace 3 of alias "Morvane", the name "Morvane\DiskEdit" becomes
    // "Local\MorvaneStandinNamespace3-DiskEdit". The alias must match exactly, case included;
    // without a match the name goes through as given.
    for (const auto& entry : g_namespaces.handles) {
        if (separator == nullptr || entry.second->key.first != std::wstring(name, separator)) continue;
        // The namespace's own object: a name no other namespace, nor the session's, shares.
        passed = L"Local\\MorvaneStandinNamespace" + std::to_wstring(entry.second->number) + L"-";
        // Further backslashes become dashes, since an object name may not hold one after its
        // "Local\" prefix.
        for (const wchar_t* p = separator + 1; *p != L'\0'; ++p) passed += *p == L'\\' ? L'-' : *p;
        break;
    }
    HANDLE mutex = real(security, initialOwner, passed.c_str());
    // Read at once and on success too, because a valid handle with ERROR_ALREADY_EXISTS means the
    // mutex was opened, not created. It is put back after the recording, which may change it.
    DWORD error = GetLastError();
    Record("mutex " + Narrow(name) + (mutex == nullptr                 ? ": error " + std::to_string(error)
                                      : error == ERROR_ALREADY_EXISTS ? " existed"
                                                                      : ""));
    SetLastError(error);
    return mutex;
}

}  // namespace imports

// Counts for later creates and opens only; handles already given out keep working.
void SetElevated(bool elevated) { g_namespaces.elevated = elevated; }
const std::vector<std::string>& NamespaceCalls() { return g_namespaces.calls; }
unsigned OpenNamespaceCount() { return unsigned(g_namespaces.handles.size()); }
unsigned LiveBoundaryCount() { return unsigned(g_namespaces.boundaries.size()); }

void ResetNamespaces() {
    // The set holds raw pointers, so the boundaries must be deleted before the state is replaced;
    // namespace handles free themselves. The fresh state is elevated again, and handles from
    // before the reset are no longer recognised.
    for (Boundary* boundary : g_namespaces.boundaries) delete boundary;
    unsigned made = g_namespaces.made;
    g_namespaces = NamespaceState();
    g_namespaces.made = made;  // objects of namespaces forgotten stay apart from new ones
}

}  // namespace standin
