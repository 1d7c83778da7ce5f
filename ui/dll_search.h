// Where the program lets DLLs be loaded from: narrowed to the system folder before anything loads.
#pragma once

// Called first by the entry point, before common controls are loaded. Uses SetDefaultDllDirectories
// with the system folder alone where this Windows has it and it succeeds; otherwise takes at least
// the current folder out of the search path with SetDllDirectoryW(L""). Both are looked up at run
// time, so the program starts on systems that lack either.
void RestrictDllSearch();
