// New files written through one handle in a folder that others may write: created under a fresh
// temporary name, filled, flushed, then renamed or deleted by that same handle. Shared by the
// first-sight backups and the change files.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The portable names are char16_t, the system's are wchar_t: both are UTF-16 code units here.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide paths are UTF-16");

// Copies a terminated name of at most outSize units, terminator included; gives its length, or
// 0 (and out empty) when it is empty or does not fit.
size_t ToWide(const char16_t* in, wchar_t* out, size_t outSize);
// The units of path up to and with its last backslash; 0 when it has none.
size_t FolderLength(const wchar_t* path);

// Rename and delete through a handle came with Windows Vista; looked up at run time so that the
// program still starts where the system lacks them. Null where it does.
using SetInformationByHandle = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
SetInformationByHandle FindSetInformationByHandle();

// Creates a file that did not exist before under a fresh name in the folder of pathInFolder
// (its first folderLength units), writing that name into name. CREATE_NEW fails on every name
// that is taken, a link included, so the handle never reaches a file someone else placed there.
// The handle may rename and delete the file; security, where given, is what it is created with.
// INVALID_HANDLE_VALUE when none can be made.
HANDLE CreateTemporary(const wchar_t* pathInFolder, size_t folderLength, wchar_t* name, size_t nameSize,
                       SECURITY_ATTRIBUTES* security = nullptr);
// True when all size bytes went and the system says they reached the file.
bool WriteAndFlush(HANDLE file, const uint8_t* buffer, DWORD size);
// Gives the open file the name path of length units; fails, replacing nothing, when that name
// exists. Paths up to MODULE_PATH_SIZE units.
bool RenameByHandle(SetInformationByHandle setInformation, HANDLE file, const wchar_t* path, size_t length);
void DeleteByHandle(SetInformationByHandle setInformation, HANDLE file);
