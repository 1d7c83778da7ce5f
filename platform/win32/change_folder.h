// The machine's folder for the change files, and the check that only administrators can change
// what the program reads back from it; MoveChangeFolderAside (drive_io.h) moves one that someone
// else made out of the way.
#pragma once

#include <windows.h>

#include <aclapi.h>

#include "platform/drive_io.h"

// Finds the folder (Morvane in the common application data folder), creates it protected where it
// is missing, and checks it on a handle; on success the change folder of drive_rules.h is set.
// False, with the reason noted for LastChangeFilesReport, otherwise.
bool UseChangeFolder();
// True when the object's owner is Administrators or SYSTEM and its DACL gives no one else a right
// to change it (OnlyAdministratorsMayChange). The handle needs READ_CONTROL.
bool IsProtectedObject(HANDLE object, SE_OBJECT_TYPE type);
// Notes why the change files cannot be used, and the path concerned (may be null).
void NoteChangeFilesProblem(ChangeFilesProblem problem, uint32_t error, const wchar_t* path);
void ClearChangeFilesProblem();
// What files created in the folder are given: owner Administrators, the folder's DACL inherited.
SECURITY_ATTRIBUTES* OwnedByAdministrators();
