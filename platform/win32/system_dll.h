// A DLL of the system folder loaded by its full path, and a routine looked up in it: for what the
// program calls only where the system has it, or loads only when a command needs it. Never a DLL
// lying beside the program or in the current folder.
#pragma once

#include <windows.h>

#include <cstring>
#include <cwchar>

// The DLL name (as "comdlg32.dll") from the system folder, or null. It stays loaded.
inline HMODULE SystemDll(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    size_t nameLength = std::wcslen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length++] = L'\\';
    std::memcpy(path + length, name, (nameLength + 1) * sizeof(wchar_t));
    return LoadLibraryExW(path, nullptr, 0);
}

// The routine name of module as a Routine, or null where the module or the routine is missing.
template <typename Routine>
Routine Lookup(HMODULE module, const char* name) {
    FARPROC found = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(found));
}
