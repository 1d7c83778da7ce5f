// The edit lock through the real dialog over the stand-in: the mutex in the private namespace
// that only an elevated administrator can make (from Vista on) or under its Global\ name (before),
// its name taken by an event or by a mutex of another owner, held by another copy of the program
// (Retry offered), and the namespace found to exist already. Another copy is played by a thread
// that takes the lock through the same documented calls.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/one_disk_dialog.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_namespace.h"
#include "tests/win32/windows_standin_system.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr UINT ERROR_BOX = MB_ICONERROR | MB_TOPMOST;
constexpr UINT RETRY_BOX = MB_RETRYCANCEL | MB_ICONERROR | MB_TOPMOST;
const wchar_t* const REWROTE = L"Rewrote";
const wchar_t* const LOCK_TAKEN = L"Another program holds the lock on disk edits, not changed.";
const wchar_t* const DISK_IN_USE = L"The disk is in use by another program, not changed.\nPlease close it and retry.";
const wchar_t* const CONFIRM_HIDE =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?\n(64.00M)";
// Owned by Administrators, for Administrators and SYSTEM alone: as the program makes its own.
const wchar_t* const ADMINISTRATORS_ONLY = L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)";

using CreateBoundaryRoutine = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidRoutine = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryRoutine = VOID(WINAPI*)(HANDLE);
using CreateNamespaceRoutine = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespaceRoutine = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using CloseNamespaceRoutine = BOOLEAN(WINAPI*)(HANDLE, ULONG);

template <typename Routine>
Routine Kernel(const char* name) {
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Another copy of the program, elevated, in another session: it makes or opens the namespace
// (the program's alias and boundary, with the given DACL) and the lock in it, or the Global\ name
// where there are no namespaces, and holds the lock where told, until it is let go.
struct OtherCopy {
    bool namespaces = true;
    bool holds = true;
    const wchar_t* namespaceSddl = ADMINISTRATORS_ONLY;
    HANDLE ready = nullptr;
    HANDLE letGo = nullptr;
    HANDLE thread = nullptr;
    bool made = false;
};
OtherCopy* g_other = nullptr;

SECURITY_ATTRIBUTES* Attributes(const wchar_t* sddl, SECURITY_ATTRIBUTES* attributes) {
    attributes->nLength = sizeof *attributes;
    attributes->bInheritHandle = FALSE;
    attributes->lpSecurityDescriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &attributes->lpSecurityDescriptor,
                                                         nullptr);
    return attributes;
}

DWORD WINAPI RunOtherCopy(void* context) {
    OtherCopy* other = static_cast<OtherCopy*>(context);
    HANDLE boundary = nullptr;
    HANDLE space = nullptr;
    HANDLE lock = nullptr;
    SECURITY_ATTRIBUTES lockSecurity;
    Attributes(ADMINISTRATORS_ONLY, &lockSecurity);
    if (other->namespaces) {
        boundary = Kernel<CreateBoundaryRoutine>("CreateBoundaryDescriptorW")(L"Morvane", 0);
        PSID administrators = nullptr;
        ConvertStringSidToSidW(L"S-1-5-32-544", &administrators);
        Kernel<AddSidRoutine>("AddSIDToBoundaryDescriptor")(&boundary, administrators);
        LocalFree(administrators);
        SECURITY_ATTRIBUTES spaceSecurity;
        space = Kernel<CreateNamespaceRoutine>("CreatePrivateNamespaceW")(Attributes(other->namespaceSddl, &spaceSecurity),
                                                                          boundary, L"Morvane");
        LocalFree(spaceSecurity.lpSecurityDescriptor);
        if (space != nullptr) lock = CreateMutexW(&lockSecurity, FALSE, L"Morvane\\DiskEdit");
    } else {
        lock = CreateMutexW(&lockSecurity, FALSE, L"Global\\MorvaneDiskEdit");
    }
    LocalFree(lockSecurity.lpSecurityDescriptor);
    other->made = lock != nullptr && (!other->holds || WaitForSingleObject(lock, 0) == WAIT_OBJECT_0);
    SetEvent(other->ready);
    WaitForSingleObject(other->letGo, INFINITE);
    if (lock != nullptr && other->holds) ReleaseMutex(lock);
    if (lock != nullptr) CloseHandle(lock);
    if (space != nullptr) Kernel<CloseNamespaceRoutine>("ClosePrivateNamespace")(space, 0);
    if (boundary != nullptr) Kernel<DeleteBoundaryRoutine>("DeleteBoundaryDescriptor")(boundary);
    return 0;
}

// Starts the other copy and waits until it has what it takes.
bool StartOtherCopy(OtherCopy* other) {
    other->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    other->letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    other->thread = CreateThread(nullptr, 0, RunOtherCopy, other, 0, nullptr);
    g_other = other;
    return other->thread != nullptr && WaitForSingleObject(other->ready, 5000) == WAIT_OBJECT_0 && other->made;
}

// Lets the other copy end, and waits until it has: the stand-in is then this thread's alone again.
void EndOtherCopy() {
    if (g_other == nullptr) return;
    SetEvent(g_other->letGo);
    if (g_other->thread != nullptr) {
        EXPECT_EQ(WaitForSingleObject(g_other->thread, 5000), WAIT_OBJECT_0) << "the other copy ends";
        CloseHandle(g_other->thread);
    }
    CloseHandle(g_other->ready);
    CloseHandle(g_other->letGo);
    g_other = nullptr;
}

class EditLockDialog : public OneDiskDialog {
protected:
    void TearDown() override {
        EndOtherCopy();
        OneDiskDialog::TearDown();
    }
    void CheckClosed() override {
        EXPECT_EQ(standin::OpenNamespaceCount(), 0u) << "every namespace closed";
        EXPECT_EQ(standin::LiveBoundaryCount(), 0u) << "every boundary descriptor deleted";
    }
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// What the program asks of the namespace routines for one edit from Vista on, when it makes the
// namespace itself.
const std::vector<std::string> OWN_NAMESPACE = {
    "boundary Morvane", "add sid S-1-5-32-544", "create namespace Morvane", "mutex Morvane\\DiskEdit",
    "close namespace Morvane",
};

}  // namespace

// From Vista on the lock is a mutex in the namespace the program makes, whose boundary holds the
// Administrators SID; it is let go with the namespace after the edit. The Global\ name plays no
// part: an event that holds it stops nothing.
TEST_F(EditLockDialog, TheLockLivesInTheProgramsOwnNamespace) {
    HANDLE squatter = CreateEventW(nullptr, FALSE, FALSE, L"Global\\MorvaneDiskEdit");
    ASSERT_NE(squatter, nullptr);
    Hide();
    CloseHandle(squatter);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), Hidden());
    EXPECT_EQ(standin::NamespaceCalls(), OWN_NAMESPACE) << Joined(standin::NamespaceCalls());
}

// Every way the lock cannot be had refuses the edit with its own box, which offers no Retry, and
// nothing is locked or written; there is no lock of the session's own to fall back on.
TEST_F(EditLockDialog, ALockThatCannotBeHadRefusesTheEdit) {
    const struct {
        const char* name;
        bool namespaces;            // false: a Windows without them (XP)
        bool elevated;
        const wchar_t* squatterSddl;  // a mutex under the Global\ name, made first by someone else
        bool eventSquats;             // an event under the Global\ name
        const wchar_t* namespaceSddl;  // another copy made the namespace with this DACL
        std::vector<std::string> calls;
    } cases[] = {
        {"a standard user cannot make the namespace", true, false, nullptr, false, nullptr,
         {"boundary Morvane", "add sid S-1-5-32-544", "create namespace Morvane: error 5"}},
        {"a namespace that exists already keeps this copy out", true, true, nullptr, false, L"D:(A;;GA;;;SY)",
         {"boundary Morvane", "add sid S-1-5-32-544", "create namespace Morvane: error 183",
          "open namespace Morvane: error 5", "create namespace Morvane: error 183", "open namespace Morvane: error 5",
          "create namespace Morvane: error 183", "open namespace Morvane: error 5"}},
        {"without namespaces, an event holds the name", false, true, nullptr, true, nullptr,
         {"mutex Global\\MorvaneDiskEdit: error 6"}},
        {"without namespaces, a mutex of the user holds the name", false, true, L"O:BUD:(A;;GA;;;WD)", false, nullptr,
         {"mutex Global\\MorvaneDiskEdit existed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::ResetSystem();
        if (!c.namespaces) standin::ReportMissing("CreatePrivateNamespaceW");
        HANDLE squatter = nullptr;
        if (c.squatterSddl != nullptr) {
            SECURITY_ATTRIBUTES security;
            squatter = CreateMutexW(Attributes(c.squatterSddl, &security), FALSE, L"Global\\MorvaneDiskEdit");
            LocalFree(security.lpSecurityDescriptor);
        } else if (c.eventSquats) {
            squatter = CreateEventW(nullptr, FALSE, FALSE, L"Global\\MorvaneDiskEdit");
        }
        OtherCopy other;
        other.holds = false;
        if (c.namespaceSddl != nullptr) {
            other.namespaceSddl = c.namespaceSddl;
            ASSERT_TRUE(StartOtherCopy(&other));
        }
        std::vector<std::string> before = standin::NamespaceCalls();
        standin::SetElevated(c.elevated);
        ResetBoxes();
        Hide();
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, LOCK_TAKEN}));
        EXPECT_EQ(g_boxes.back().style, ERROR_BOX) << "no Retry";
        EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), before_);
        std::vector<std::string> calls(standin::NamespaceCalls().begin() + before.size(), standin::NamespaceCalls().end());
        EXPECT_EQ(calls, c.calls) << Joined(calls);
        EXPECT_EQ(standin::OpenNamespaceCount(), c.namespaceSddl != nullptr ? 1u : 0u) << "none of the program's open";
        EndOtherCopy();
        if (squatter != nullptr) CloseHandle(squatter);
        standin::SetElevated(true);
    }
    standin::ResetSystem();
    ResetBoxes();
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE})) << "the lock is free again";
}

// Another copy of the program holds the lock, in the namespace or under the Global\ name: the
// "in use" box offers Retry, which goes ahead once that copy has let go; Cancel writes nothing.
TEST_F(EditLockDialog, ALockHeldByAnotherCopyOffersRetry) {
    for (bool namespaces : {true, false}) {
        for (int answer : {IDCANCEL, IDRETRY}) {
            SCOPED_TRACE(std::string(namespaces ? "in the namespace" : "under the Global name") +
                         (answer == IDRETRY ? ", Retry" : ", Cancel"));
            standin::ResetSystem();
            standin::PutDiskBytes(1, 0, before_);
            RefreshPartitionList();
            if (!namespaces) standin::ReportMissing("CreatePrivateNamespaceW");
            OtherCopy other;
            other.namespaces = namespaces;
            ASSERT_TRUE(StartOtherCopy(&other));
            ResetBoxes();
            AnswerBoxesWith({IDOK, answer});
            WhileEachBoxIsUp([] {
                if (g_boxes.back().style == RETRY_BOX) EndOtherCopy();
            });
            Hide();
            WhileEachBoxIsUp(nullptr);
            std::vector<std::wstring> expected = {CONFIRM_HIDE, DISK_IN_USE};
            if (answer == IDRETRY) expected.push_back(REWROTE);
            EXPECT_EQ(BoxTexts(), expected);
            EXPECT_EQ(g_boxes[1].style, RETRY_BOX);
            EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), answer == IDRETRY ? Hidden() : before_);
            if (namespaces) {
                const std::vector<std::string>& calls = standin::NamespaceCalls();
                EXPECT_NE(std::find(calls.begin(), calls.end(), "create namespace Morvane: error 183"), calls.end())
                    << "the namespace existed" << Joined(calls);
                EXPECT_NE(std::find(calls.begin(), calls.end(), "mutex Morvane\\DiskEdit existed"), calls.end())
                    << "its lock was the other copy's" << Joined(calls);
            }
            EndOtherCopy();
            // Cancel left the lock's handle open for the next edit; an edit let go of it.
            if (answer == IDCANCEL) {
                ResetBoxes();
                Hide();
                EXPECT_EQ(g_boxes.back().text, REWROTE);
            }
        }
    }
}

// A namespace another copy made and keeps open, without the lock: this copy opens it and takes
// the lock in it, the same mutex.
TEST_F(EditLockDialog, ANamespaceThatExistsAlreadyIsOpened) {
    OtherCopy other;
    other.holds = false;
    ASSERT_TRUE(StartOtherCopy(&other));
    std::vector<std::string> before = standin::NamespaceCalls();
    Hide();
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE}));
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), Hidden());
    std::vector<std::string> calls(standin::NamespaceCalls().begin() + before.size(), standin::NamespaceCalls().end());
    EXPECT_EQ(calls, (std::vector<std::string>{"boundary Morvane", "add sid S-1-5-32-544",
                                               "create namespace Morvane: error 183", "open namespace Morvane",
                                               "mutex Morvane\\DiskEdit existed", "close namespace Morvane"}))
        << Joined(calls);
    EXPECT_EQ(standin::OpenNamespaceCount(), 1u) << "the other copy's";
}
