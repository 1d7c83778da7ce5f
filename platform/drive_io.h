// The drive operations: open a physical drive by number for the scan or for an edit, read its start,
// learn its logical sector size, write its first sector back durably, lock the volumes that lie over
// it, close it; and the first-sight backup files kept beside the executable.
//
// core/ sees only this header. platform/win32/ implements it for the product; the host tests link a
// fake of it with in-memory disks. The names and rules that need no system come from
// drive_rules.h: they are portable code that calls nothing declared here, and every
// implementation links them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive_rules.h"

using DriveHandle = void*;  // nullptr when no drive is open

constexpr unsigned SCAN_READ_SIZE = 4096;  // what the scan reads and the backup keeps
constexpr unsigned BACKUP_SIZE = SCAN_READ_SIZE;

DriveHandle OpenDriveForScan(unsigned n);
// Reads up to size bytes from the start of a drive just opened; gives the byte count.
unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size);
DriveHandle OpenDriveForEdit(unsigned n);
// size bytes from offset 0; true only when all of them came. Raw drives take only whole sectors
// into a buffer aligned as they require: give a logical sector size and an aligned buffer.
bool ReadSectorZero(DriveHandle drive, uint8_t* buffer, unsigned size);
// size bytes to offset 0; true only when all of them went.
bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer, unsigned size);
// True once the system says that what was written has reached the drive.
bool FlushDrive(DriveHandle drive);
// Has the system read the partition table again, so that it stops using the old layout. Whether
// it did is nobody's concern: the table on the disk is already what was asked for.
void RefreshDriveLayout(DriveHandle drive);
void CloseDrive(DriveHandle drive);

// What the drive says of its logical sector size.
SectorSizeReport ReportSectorSize(DriveHandle drive);
// The logical sector size of an open drive, as ChooseLogicalSectorSize takes it from the report;
// each implementation gives it so from its own ReportSectorSize.
unsigned DriveLogicalSectorSize(DriveHandle drive);

// The volumes held locked while sector zero is written: those over sector zero and over the
// partition whose entry changes, or every volume of the disk for a release. More than the limit
// count as a lock that cannot be had.
constexpr unsigned VOLUME_LOCK_LIMIT = 64;
struct VolumeLocks {
    void* volumes[VOLUME_LOCK_LIMIT];
    unsigned count;
};
// Locks and dismounts every volume with an extent that overlaps one of the count ranges of disk
// n, retrying a lock for a few seconds. True when all of them are locked, or there are none;
// false when one cannot be locked, and then none stays locked and count is 0.
bool LockVolumesOver(unsigned n, const DiskRange* ranges, unsigned count, VolumeLocks* locks);
// Ends the locks; the volumes mount again on their next use.
void ReleaseVolumes(VolumeLocks* locks);

// Forms the backup stem from the running executable's path. ScanDrives calls it before its first
// backup when no pattern is formed yet, so no caller has to; calling it again forms it anew.
void InitBackupNamePattern();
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
