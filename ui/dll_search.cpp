// The narrowing of the DLL search path, looked up at run time where the system may lack it.
#include "ui/dll_search.h"

#include <windows.h>

namespace {

// A routine that this Windows may lack, by name; GCC accepts the cast through void (*)().
template <typename Routine>
Routine KernelRoutine(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

}  // namespace

// The program runs elevated and is often started from a Downloads folder: a DLL placed beside it
// or in the current folder must never be loaded by name. SetDefaultDllDirectories exists from
// Windows 8, and on Vista and 7 only with KB2533623; importing it would stop the program from
// starting at all there, so it is looked up. Without it, the current folder at least leaves the
// search path. The executable's own imports are resolved before this runs, so they are kept to
// known DLLs, which always come from the system folder; common controls are loaded afterwards.
void RestrictDllSearch() {
    using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryRoutine = BOOL(WINAPI*)(LPCWSTR);
    auto setDefault = KernelRoutine<SetDefaultDllDirectoriesRoutine>("SetDefaultDllDirectories");
    if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    auto setDirectory = KernelRoutine<SetDllDirectoryRoutine>("SetDllDirectoryW");
    if (setDirectory != nullptr) setDirectory(L"");
}
