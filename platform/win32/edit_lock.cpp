// The edit lock: one mutex for every copy of the program on the machine, whatever its session,
// so that two copies never edit at once (each could check a disk and then write over the other's
// change).
//
// Its name must be one that no program without administrator rights can take first: whoever
// holds the name decides whether edits wait, and learns when one runs. From Vista on the mutex
// lives in a private namespace whose boundary holds the Administrators SID: only a process with
// that SID enabled in its token (an elevated administrator) can create the namespace, and its
// DACL lets only Administrators and SYSTEM open it. Before Vista, where the namespace routines do
// not exist, it is a Global\ name whose holder must be owned by Administrators or SYSTEM. Every
// other failure refuses the edit: a lock of the session's own would let two administrators in two
// sessions edit one disk at once.
#include <windows.h>

#include <aclapi.h>

#include <cstring>

#include "platform/access_rules.h"
#include "platform/drive_io.h"

namespace {

// About three seconds for another copy of the program to end its edit.
constexpr DWORD EDIT_LOCK_WAIT_MS = 3000;
const wchar_t EDIT_NAMESPACE[] = L"Morvane";  // the boundary's name and the namespace's alias
const wchar_t NAMESPACE_LOCK_NAME[] = L"Morvane\\DiskEdit";
const wchar_t GLOBAL_LOCK_NAME[] = L"Global\\MorvaneDiskEdit";
constexpr uint32_t NAMESPACE_FULL_ACCESS = 0xF000F;  // DIRECTORY_ALL_ACCESS
// A namespace found to exist may be closed by its last holder before it is opened: made anew then.
constexpr int NAMESPACE_ATTEMPTS = 3;

using CreateBoundaryRoutine = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidRoutine = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryRoutine = VOID(WINAPI*)(HANDLE);
using CreateNamespaceRoutine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespaceRoutine = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using CloseNamespaceRoutine = BOOLEAN(WINAPI*)(HANDLE, ULONG);

// The private namespace routines of kernel32 (Vista on); the namespace is used only where all are
// there.
struct NamespaceRoutines {
    CreateBoundaryRoutine createBoundary;
    AddSidRoutine addSid;
    DeleteBoundaryRoutine deleteBoundary;
    CreateNamespaceRoutine create;
    OpenNamespaceRoutine open;
    CloseNamespaceRoutine close;
};

template <typename Routine>
Routine KernelRoutine(HMODULE kernel, const char* name) {
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(found));
}

// Looked up at every edit that opens the lock, as the other routines Windows may lack are.
bool FindNamespaceRoutines(NamespaceRoutines* routines) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    routines->createBoundary = KernelRoutine<CreateBoundaryRoutine>(kernel, "CreateBoundaryDescriptorW");
    routines->addSid = KernelRoutine<AddSidRoutine>(kernel, "AddSIDToBoundaryDescriptor");
    routines->deleteBoundary = KernelRoutine<DeleteBoundaryRoutine>(kernel, "DeleteBoundaryDescriptor");
    routines->create = KernelRoutine<CreateNamespaceRoutine>(kernel, "CreatePrivateNamespaceW");
    routines->open = KernelRoutine<OpenNamespaceRoutine>(kernel, "OpenPrivateNamespaceW");
    routines->close = KernelRoutine<CloseNamespaceRoutine>(kernel, "ClosePrivateNamespace");
    return routines->createBoundary != nullptr && routines->addSid != nullptr && routines->deleteBoundary != nullptr &&
           routines->create != nullptr && routines->open != nullptr && routines->close != nullptr;
}

// Open while this copy of the program holds the lock, or waited for it in vain: once nobody has
// the mutex open, it is gone, and the next edit makes it anew. The namespace stays open exactly
// as long as the mutex: a private namespace can be found only while a handle to it is open, so
// each copy holding the mutex keeps it findable for the next, which would otherwise make a
// namespace, and a mutex, of its own.
HANDLE g_editLock = nullptr;
HANDLE g_editNamespace = nullptr;
CloseNamespaceRoutine g_closeNamespace = nullptr;
LockRefusal g_editLockRefusal = LockRefusal::None;

// The namespace of the lock, made or, where another copy made it, opened; null where neither can
// be had (the program is not elevated, say).
HANDLE OpenEditNamespace(const NamespaceRoutines& routines) {
    static const Protection NAMESPACE = {NAMESPACE_FULL_ACCESS, 0, false};
    uint8_t descriptor[DESCRIPTOR_ROOM];
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    if (MakeDescriptor(&NAMESPACE, descriptor, sizeof descriptor) == 0) return nullptr;
    HANDLE boundary = routines.createBoundary(EDIT_NAMESPACE, 0);
    if (boundary == nullptr) return nullptr;
    uint8_t administrators[sizeof ADMINISTRATORS_SID];
    std::memcpy(administrators, ADMINISTRATORS_SID, sizeof administrators);
    HANDLE found = nullptr;
    // The handle may change as the SID is added: it is in and out.
    if (routines.addSid(&boundary, administrators)) {
        for (int attempt = 0; attempt < NAMESPACE_ATTEMPTS && found == nullptr; ++attempt) {
            found = routines.create(&security, boundary, EDIT_NAMESPACE);
            // One of that name and boundary exists: only an elevated administrator can have made it.
            if (found == nullptr && GetLastError() != ERROR_ALREADY_EXISTS) break;
            if (found == nullptr) found = routines.open(boundary, EDIT_NAMESPACE);
        }
    }
    routines.deleteBoundary(boundary);
    return found;
}

void CloseEditNamespace() {
    if (g_editNamespace != nullptr && g_closeNamespace != nullptr) g_closeNamespace(g_editNamespace, 0);
    g_editNamespace = nullptr;
    g_closeNamespace = nullptr;
}

void CloseEditLock() {
    if (g_editLock != nullptr) CloseHandle(g_editLock);
    g_editLock = nullptr;
    CloseEditNamespace();
}

// The mutex under that name, made so that only Administrators and SYSTEM may use it; one that
// existed already must be owned by either. Null otherwise: the name held by an event, a semaphore
// or a section (ERROR_INVALID_HANDLE), by an object whose DACL keeps administrators out
// (ERROR_ACCESS_DENIED), or by a mutex of another owner.
HANDLE OpenEditLock(const wchar_t* name) {
    static const Protection LOCK = {MUTEX_FULL_ACCESS, 0, false};
    uint8_t descriptor[DESCRIPTOR_ROOM];
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    if (MakeDescriptor(&LOCK, descriptor, sizeof descriptor) == 0) return nullptr;
    HANDLE lock = CreateMutexW(&security, FALSE, name);
    if (lock == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return lock;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR found = nullptr;
    bool ours = GetSecurityInfo(lock, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                &found) == ERROR_SUCCESS &&
                owner != nullptr &&
                IsAdministratorsOrSystem(static_cast<const uint8_t*>(owner),
                                         8 + 4 * size_t(static_cast<const uint8_t*>(owner)[1]));
    if (found != nullptr) LocalFree(found);
    if (ours) return lock;
    CloseHandle(lock);
    return nullptr;
}

}  // namespace

bool AcquireEditLock() {
    if (g_editLock == nullptr) {
        NamespaceRoutines routines;
        const wchar_t* name = GLOBAL_LOCK_NAME;
        if (FindNamespaceRoutines(&routines)) {
            g_editNamespace = OpenEditNamespace(routines);
            g_closeNamespace = routines.close;
            name = NAMESPACE_LOCK_NAME;
        }
        if (name == GLOBAL_LOCK_NAME || g_editNamespace != nullptr) g_editLock = OpenEditLock(name);
        if (g_editLock == nullptr) {
            CloseEditNamespace();
            g_editLockRefusal = LockRefusal::EditLockTaken;
            return false;
        }
    }
    // Abandoned: a copy ended while it held the lock. Its edit is over; the lock is ours now.
    DWORD waited = WaitForSingleObject(g_editLock, EDIT_LOCK_WAIT_MS);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        g_editLockRefusal = LockRefusal::None;
        return true;
    }
    // Still held by another copy: Retry may find it free. A wait that failed is no lock at all.
    g_editLockRefusal = waited == WAIT_TIMEOUT ? LockRefusal::HeldByAnother : LockRefusal::EditLockTaken;
    if (waited != WAIT_TIMEOUT) CloseEditLock();
    return false;
}

void ReleaseEditLock() {
    if (g_editLock == nullptr) return;
    ReleaseMutex(g_editLock);
    CloseEditLock();
}

LockRefusal EditLockRefusal() { return g_editLockRefusal; }
