// Stand-ins for the system services the program finds or converts at run time: the lookup of
// functions a Windows may lack, the code page 932 conversion, the DLL search, rename by handle and
// the tick count; put into the test program's import table with the disk stand-in (Install).
//
// They let a test give the program a Windows without GetDpiForWindow or SetDefaultDllDirectories,
// one whose 932 table fails, and a file that appears between the program's temporary file and its
// rename, so that the fallbacks and refusals the real systems here never reach run. What a test
// does not ask for goes to the real function unchanged, except the DLL search calls, which are
// only recorded: the test program keeps its own search path.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace standin {

// Forgets everything below; Reset calls it too.
void ResetSystem();

// GetProcAddress gives NULL with ERROR_PROC_NOT_FOUND for that name, in any module, as on a
// Windows that lacks the function.
void ReportMissing(const std::string& name);
// Every function name looked up through GetProcAddress, in order.
const std::vector<std::string>& LookedUp();

// MultiByteToWideChar fails for code page 932 with ERROR_INVALID_PARAMETER, as for a code page
// the system does not have; other code pages convert as ever.
void FailCodePage932(bool fails);
// How many conversions it failed so.
unsigned RefusedConversions();

// SetDefaultDllDirectories and SetDllDirectoryW as GetProcAddress hands them out: each call is
// recorded ("SetDefaultDllDirectories 0x00000800", "SetDllDirectoryW \"\"", "SetDllDirectoryW
// null"); flags outside the four documented ones are refused with ERROR_INVALID_PARAMETER.
void FailSetDefaultDllDirectories(bool fails);
const std::vector<std::string>& DllSearchCalls();

// SetFileInformationByHandle as GetProcAddress hands it out. A rename (FileRenameInfo) takes
// exactly FileNameLength bytes of the name, which is in bytes and need not be terminated; a length
// that is odd or runs past the buffer is refused with ERROR_INVALID_PARAMETER. The action, when
// there is one, runs just before the rename is handed to the real function with that name.
void BeforeRename(std::function<void()> action);
// The names every rename asked for, as FileNameLength gives them.
const std::vector<std::wstring>& Renames();

// GetTickCount gives this value until ResetSystem.
void FixTickCount(DWORD ticks);
// A wait the disk stand-in skips (see Sleeps in windows_standin.h): while the program holds a
// device of the stand-in, GetTickCount stands still, moving on only by what each skipped wait
// would have taken, until ReleaseTicks (the last such handle closed) lets it run with the real
// clock again.
void AdvanceTicks(DWORD milliseconds);
void ReleaseTicks();

// For Install: the stand-ins that go into the import table, and where the real functions go.
namespace imports {
FARPROC WINAPI GetProcAddressStandin(HMODULE module, LPCSTR name);
int WINAPI MultiByteToWideCharStandin(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR out, int room);
DWORD WINAPI GetTickCountStandin();
extern void* realGetProcAddress;
extern void* realMultiByteToWideChar;
extern void* realGetTickCount;
}  // namespace imports

}  // namespace standin
