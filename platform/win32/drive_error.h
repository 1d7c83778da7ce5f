// The last drive error (LastDriveError of drive_io.h), noted by every file of the drive layer where
// an operation fails.
#pragma once

#include <cstdint>

// Notes GetLastError(): call it right where the system call failed, before anything that may change
// the thread's error, a CloseHandle included.
void NoteLastDriveError();
// Notes a failure that the system did not report as one, such as a transfer that came short.
void NoteDriveError(uint32_t error);
