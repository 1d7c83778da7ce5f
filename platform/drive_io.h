// The drive operations: open a physical drive by number for the scan or for an edit, read its start,
// learn its logical sector size, write its first sector back durably, lock the volumes that lie over
// it, close it; and the first-sight backup files kept beside the executable.
//
// core/ sees only this header. platform/win32/ implements it for the product; the host tests link a
// fake of it with in-memory disks. The names and rules that need no system (DrivePath, the backup
// stem and paths, ChooseLogicalSectorSize, ExtentOverlaps) are portable code of their own
// (drive_names.cpp, drive_rules.cpp): they call nothing else declared here, and every
// implementation links them.
#pragma once

#include <cstddef>
#include <cstdint>

using DriveHandle = void*;  // nullptr when no drive is open

constexpr unsigned DRIVE_COUNT = 16;       // drives 0 to 15; no other number is ever opened
constexpr unsigned SCAN_READ_SIZE = 4096;  // what the scan reads and the backup keeps
constexpr unsigned BACKUP_SIZE = SCAN_READ_SIZE;
constexpr size_t DRIVE_PATH_SIZE = 32;
// Paths of the program and of its backups are UTF-16, as the system's wide calls take them, so
// that a folder or a name outside the ANSI code page still names one file. Sizes and lengths of
// these paths count UTF-16 code units.
constexpr size_t MODULE_PATH_SIZE = 512;  // also bounds every backup path
constexpr size_t BACKUP_STEM_CUT = 5;      // ".exe" and the last character of the name before it

// Device path "\\.\PHYSICALDRIVE<n>". False, and nothing written, when n is not 0 to 15 or the
// buffer is too small.
bool DrivePath(unsigned n, char* out, size_t outSize);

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

// Logical sectors: the smallest is the size assumed when a drive does not tell; the edit cycle
// handles up to the largest, in buffers aligned to it.
constexpr unsigned MIN_LOGICAL_SECTOR_SIZE = 512;
constexpr unsigned MAX_LOGICAL_SECTOR_SIZE = 4096;

// What a drive reports of its logical sector size by each of two queries; 0 where it did not.
struct SectorSizeReport {
    unsigned geometry;   // bytes per sector of the drive geometry
    unsigned alignment;  // bytes per logical sector of the storage access-alignment property
};
SectorSizeReport ReportSectorSize(DriveHandle drive);
// The first reported size that is a power of two from 512 to 4096, geometry before alignment;
// 512 when there is none.
unsigned ChooseLogicalSectorSize(const SectorSizeReport& report);
// The logical sector size of an open drive, as ChooseLogicalSectorSize takes it from the report;
// each implementation gives it so from its own ReportSectorSize.
unsigned DriveLogicalSectorSize(DriveHandle drive);

// A run of bytes of one disk that an edit affects. A length of WHOLE_DISK reaches to its end.
struct DiskRange {
    uint64_t offset;
    uint64_t length;
};
constexpr uint64_t WHOLE_DISK = ~uint64_t(0);

// One run of bytes of a disk that a volume occupies.
struct DiskExtent {
    unsigned disk;  // the n of PHYSICALDRIVE<n>
    uint64_t offset;
    uint64_t length;
};
// True when the extent lies on that disk and shares at least one byte with the length bytes from
// offset.
bool ExtentOverlaps(const DiskExtent& extent, unsigned disk, uint64_t offset, uint64_t length);
// True when the extent lies on that disk and shares a byte with any of the count ranges.
bool ExtentOverlapsAny(const DiskExtent& extent, unsigned disk, const DiskRange* ranges, unsigned count);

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

bool FileExists(const char16_t* path);

// Forms the backup stem from the running executable's path; called once at start.
void InitBackupNamePattern();
// The stem rule on a given module path of the given length in code units, as read into a buffer
// of MODULE_PATH_SIZE units: the last five units go. When that would leave the first half of a
// surrogate pair at the end, it goes too, so the stem always ends in a whole character. A path of
// five units or fewer, one that would leave an empty stem, or one that filled the whole buffer
// (so was cut by the system) gives no stem.
void SetBackupStem(const char16_t* modulePath, size_t length);
bool HasBackupStem();
// Stem, n in decimal, ".dat", terminated. False when there is no stem, n is not 0 to 15 or the
// name does not fit outSize code units (never a cut name).
bool BackupPath(unsigned n, char16_t* out, size_t outSize);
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
