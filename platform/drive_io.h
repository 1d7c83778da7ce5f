// The drive operations: open a physical drive by number for the scan or for an edit, read its start,
// write sector zero back, close it; and the first-sight backup files kept beside the executable.
//
// core/ sees only this header. platform/win32/ implements it for the product; the host tests link a
// fake of it with in-memory disks.
#pragma once

#include <cstddef>
#include <cstdint>

using DriveHandle = void*;  // nullptr when no drive is open

constexpr unsigned DRIVE_COUNT = 16;       // drives 0 to 15; no other number is ever opened
constexpr unsigned SCAN_READ_SIZE = 4096;  // what the scan reads and the backup keeps
constexpr unsigned BACKUP_SIZE = SCAN_READ_SIZE;
constexpr size_t DRIVE_PATH_SIZE = 32;
constexpr size_t MODULE_PATH_SIZE = 512;  // also bounds every backup path
constexpr size_t BACKUP_STEM_CUT = 5;      // ".exe" and the last character of the name before it

// Device path "\\.\PHYSICALDRIVE<n>". False, and nothing written, when n is not 0 to 15 or the
// buffer is too small.
bool DrivePath(unsigned n, char* out, size_t outSize);

DriveHandle OpenDriveForScan(unsigned n);
// Reads up to size bytes from the start of a drive just opened; gives the byte count.
unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size);
DriveHandle OpenDriveForEdit(unsigned n);
// 512 bytes from offset 0 of a drive just opened; true only when all 512 came.
bool ReadSectorZero(DriveHandle drive, uint8_t* buffer);
// 512 bytes to offset 0; true only when all 512 went.
bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer);
void CloseDrive(DriveHandle drive);

bool FileExists(const char* path);

// Forms the backup stem from the running executable's path; called once at start.
void InitBackupNamePattern();
// The stem rule on a given module path of the given length, as read into a buffer of
// MODULE_PATH_SIZE bytes. A path of five characters or fewer, or one that filled the whole
// buffer (so was cut by the system), gives no stem.
void SetBackupStem(const char* modulePath, size_t length);
bool HasBackupStem();
// Stem, n in decimal, ".dat". False when there is no stem, n is not 0 to 15 or the name does not
// fit outSize (never a cut name).
bool BackupPath(unsigned n, char* out, size_t outSize);
// Saves the 4096 bytes of drive n once: never replaces a file, never leaves a short one under
// the backup name. Every failure is silent.
void WriteFirstSightBackup(unsigned n, const uint8_t* buffer);

// Closes its drive when it goes out of scope, unless closed before.
class DriveHold {
public:
    explicit DriveHold(DriveHandle drive) : drive_(drive) {}
    ~DriveHold() { Close(); }
    DriveHold(const DriveHold&) = delete;
    DriveHold& operator=(const DriveHold&) = delete;

    DriveHandle Get() const { return drive_; }
    bool IsOpen() const { return drive_ != nullptr; }
    void Close() {
        if (drive_) CloseDrive(drive_);
        drive_ = nullptr;
    }

private:
    DriveHandle drive_;
};
