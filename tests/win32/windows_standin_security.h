// A stand-in for what Windows keeps of the security of files and folders, and for the lookup of
// the common application data folder; put into the test program's import table by Install.
//
// Wine keeps no security descriptor of a file or folder: it reports every one as owned by the
// user who runs it, with a DACL made from the Unix mode bits, whatever it was created with (it
// keeps a mutex's whole). Under this stand-in a folder created with a descriptor keeps its owner
// and DACL, as on Windows; a file or folder created in a folder it knows takes the owner it was
// created with (else Administrators, as for an elevated administrator) and the ACEs its folder
// passes on; GetSecurityInfo and SetSecurityInfo read and change what it knows. Everything else
// goes to the real functions. What it learns stays with the files (Reset keeps it), as the files
// themselves stay between tests.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include <string>

namespace standin {

// Gives the file or folder at path the owner and DACL of an SDDL text ("O:BUD:(A;;FA;;;BU)"), the
// parts it holds; a DACL is taken as protected when the text says so ("D:P"). False when the path
// cannot be opened or the text not read.
bool SetSecurityBySddl(const std::wstring& path, const wchar_t* sddl);
// Creates the folder at path as the program makes its change folder: owned by Administrators, its
// protected DACL giving Administrators and SYSTEM full control and Users read, passed on within.
bool MakeProtectedFolder(const std::wstring& path);
// True when the stand-in knows the owner and DACL of the file or folder at path.
bool KnowsSecurityOf(const std::wstring& path);

// SHGetKnownFolderPath and SHGetFolderPathW as GetProcAddress hands them out: the next count
// lookups fail (E_FAIL); a folder set here is given in place of the system's, an empty one is the
// system's again. ResetSystem gives both back.
void FailFolderLookups(unsigned count);
void UseProgramDataFolder(const std::wstring& folder);
// How many lookups of the folder were asked.
unsigned FolderLookups();

// For the other stand-ins: forget the lookups' settings (ResetSystem), keep the real lookup.
void ResetSecurityLookups();
void KeepRealFolderLookup(const std::string& name, FARPROC found);

namespace imports {
HANDLE AfterCreateFile(LPCWSTR path, LPSECURITY_ATTRIBUTES security, DWORD disposition, HANDLE created);
BOOL WINAPI CreateDirectoryWStandin(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
DWORD WINAPI GetSecurityInfoStandin(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                    PSECURITY_DESCRIPTOR*);
DWORD WINAPI SetSecurityInfoStandin(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
FARPROC FolderLookupStandin(const std::string& name);
extern void* realCreateDirectoryW;
extern void* realGetSecurityInfo;
extern void* realSetSecurityInfo;
}  // namespace imports

}  // namespace standin
