// A stand-in for private namespaces (Windows Vista on), which Wine does not have: boundary
// descriptors, CreatePrivateNamespaceW, OpenPrivateNamespaceW and ClosePrivateNamespace as
// GetProcAddress hands them out, and CreateMutexW of a name in such a namespace; installed with
// the disk stand-in (Install), and forgotten by Reset.
//
// They behave as Microsoft documents them. A boundary descriptor is a name and the SIDs added to
// it; AddSIDToBoundaryDescriptor hands back a new handle, as it may. A namespace is known by its
// alias and its boundary: CreatePrivateNamespaceW fails with ERROR_ACCESS_DENIED unless the
// caller's token holds every SID of the boundary enabled, and with ERROR_ALREADY_EXISTS while one
// of that alias and boundary is open; OpenPrivateNamespaceW opens one that is open (else
// ERROR_FILE_NOT_FOUND) where its DACL lets the caller in (else ERROR_ACCESS_DENIED). A
// namespace is gone once its last handle is closed, and a later one of the same alias and
// boundary is a new namespace with new objects. CreateMutexW of "<alias>\<name>", where this
// process holds a namespace of that alias, is a real mutex of that namespace alone (Wine keeps its
// owner and DACL); every other name goes to the real function unchanged, and is recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

// The caller's token: an elevated administrator's (Administrators enabled), the default, or a
// standard user's, as a filtered administrator's is too (Administrators for deny only). Either
// holds Everyone, Users and Authenticated Users enabled.
void SetElevated(bool elevated);

// Every call of the routines above, in order: "boundary Morvane", "add sid S-1-5-32-544",
// "create namespace Morvane", "open namespace Morvane", "close namespace Morvane", and of
// CreateMutexW with a name, "mutex Morvane\DiskEdit" or "mutex Global\MorvaneDiskEdit" (with
// " existed" where it was opened); each refused one with ": error <n>".
const std::vector<std::string>& NamespaceCalls();
// Namespace handles not closed yet, and boundary descriptors not deleted yet.
unsigned OpenNamespaceCount();
unsigned LiveBoundaryCount();

// For the other stand-ins: forget everything above (ResetSystem), and the routines that go into
// the import table or come from GetProcAddress.
void ResetNamespaces();
namespace imports {
// The stand-in of that routine name, or null for a name that is not one of them.
FARPROC NamespaceRoutineStandin(const std::string& name);
HANDLE WINAPI CreateMutexWStandin(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
extern void* realCreateMutexW;
}  // namespace imports

}  // namespace standin
