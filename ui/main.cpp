// The Windows entry point of morvane.exe, which first narrows where DLLs may be loaded from.
#include <windows.h>

#include "ui/main_dialog.h"

namespace {

// A routine that this Windows may lack, by name; GCC accepts the cast through void (*)().
template <typename Routine>
Routine KernelRoutine(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, name)));
}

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

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    return RunMorvane();
}
