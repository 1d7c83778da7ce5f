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
// Has the system read the partition table again, so that it stops using the old layout. False
// where it refused: the table on the disk is already what was asked for, but Windows goes on with
// the old one until the disk comes again or it restarts.
bool RefreshDriveLayout(DriveHandle drive);
void CloseDrive(DriveHandle drive);

// Reads or writes size bytes at a byte offset, both whole logical sectors; true only when all of
// them came or went. The buffer is aligned to MAX_LOGICAL_SECTOR_SIZE.
bool ReadDriveAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size);
bool WriteDriveAt(DriveHandle drive, uint64_t offset, const uint8_t* buffer, unsigned size);

// The system's error code of the last drive operation of this file that failed (open, read, write,
// flush, lock), taken where it failed, before any handle was closed; 0 when none has failed since
// the last ClearDriveError.
uint32_t LastDriveError();
void ClearDriveError();

// What the system says of an open drive: its length, model, serial, bus (see DiskIdentity). Parts
// whose query fails are left out.
void ReportDiskIdentity(DriveHandle drive, DiskIdentity* identity);

// True when the volume of the Windows folder lies on drive n, as IOCTL_STORAGE_GET_DEVICE_NUMBER
// of that volume says; false when it lies elsewhere or the system does not say.
bool DiskHoldsRunningWindows(unsigned n);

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
// Why the last LockVolumesOver that failed could not lock a volume: the volume the program itself
// runs from (its image is an open file there), the running system's volume or one with a page
// file (neither can be locked while Windows runs), more volumes than the limit, or, for any other
// volume, another program holding it open.
// EditLockTaken: the edit lock could not be made or opened: its name is held by an object that is
// no mutex or that neither Administrators nor SYSTEM own, or the system refused it (see
// AcquireEditLock).
enum class LockRefusal { None, HeldByAnother, ProgramVolume, SystemVolume, TooMany, EditLockTaken };
LockRefusal LastLockRefusal();

// Ends the locks; the volumes mount again on their next use.
void ReleaseVolumes(VolumeLocks* locks);

// Forms the backup stem from the running executable's path. ScanDrives calls it before its first
// backup when no pattern is formed yet, so no caller has to; calling it again forms it anew.
void InitBackupNamePattern();
// Saves the 4096 bytes of drive n once: never replaces a file, never leaves a short one under
// the backup name. Every failure is silent.
void WriteFirstSightBackup(unsigned n, const uint8_t* buffer);

// The change files in the machine's folder for them (Morvane in the common application data
// folder, which the program creates so that only Administrators and SYSTEM may change it): a copy
// of every sector before it is written, named "morvane<n>-<yyyymmdd>-<hhmmss>.dat" (then "-2",
// "-3", ... within one second), and the change record "morvane-changes.txt", UTF-8 with a
// byte-order mark, one line per event. Every copy of the program on the machine shares them. The
// folder, the record and each copy are used only where their owner is Administrators or SYSTEM and
// their DACL lets no one else change them; what an undo writes comes from these files.
struct UtcTime {
    unsigned year, month, day, hour, minute, second;
};
UtcTime CurrentUtcTime();

constexpr size_t COPY_NAME_SIZE = 160;  // a bare copy name in UTF-8, terminated
struct ChangeFiles {
    void* record;      // the record, open for appending; null when not open
    void* temporary;   // the new file that becomes the copy; null once named or when not open
    char16_t temporaryPath[MODULE_PATH_SIZE];
};
// Opens the record (creating it, with its byte-order mark) and creates the temporary file of the
// copy: the proof, asked for before anything is locked, that the change can be kept. False, with
// nothing left open and the reason in LastChangeFilesReport, where either cannot be had: no folder,
// one that others may change, a read-only or full folder, a record that others may change, is a
// reparse point or has more than one link.
bool OpenChangeFiles(ChangeFiles* files);
// Writes size bytes into the temporary file, flushes it and gives it the first free copy name of
// drive n at time when, never replacing a file; the bare name chosen, UTF-8, in name. A copy of a
// sector other than sector zero carries that sector's number in its name (ChangeCopyPath).
bool SaveSectorCopy(ChangeFiles* files, unsigned n, const UtcTime& when, const uint8_t* sector,
                    unsigned size, char* name, size_t nameSize, uint64_t sectorNumber = 0);
// Creates the temporary file of the next copy where the last one has been named, for a change that
// saves several sectors; true when one is ready. The record stays open as it was.
bool PrepareNextCopy(ChangeFiles* files);
// Appends one line (UTF-8, without its line end) to the record, and flushes it unless told not
// to: several lines that must all be on the disk before a write are flushed once, after the last.
bool AppendChangeLine(ChangeFiles* files, const char* line, bool flush = true);
// Flushes what was appended to the record.
bool FlushChangeRecord(ChangeFiles* files);
// Closes both; a temporary file never named is deleted.
void CloseChangeFiles(ChangeFiles* files);
// The record as it is now, read afresh with the same refusals as OpenChangeFiles, byte-order mark
// dropped. Where it is longer than size, its last size bytes. False when there is none.
bool ReadChangeRecord(char* buffer, size_t size, size_t* length, bool* cut);
// Whether the machine's folder for the change files is there. ReadChangeRecord and
// OpenChangeFiles make it where it is missing; what reads the record unasked asks this first.
bool ChangeFolderExists();
// Up to size bytes of the copy of that bare name in the folder, and its length (which may be more
// than size). False when it cannot be opened or read, or others may change it (CopyUnprotected in
// LastChangeFilesReport). The caller checks the name.
bool ReadSectorCopy(const char* name, uint8_t* buffer, unsigned size, uint64_t* length);

// Why the last OpenChangeFiles, ReadChangeRecord, ReadSectorCopy or MoveChangeFolderAside could
// not use the change files: the folder could not be found (NoFolder), others may change the
// folder, the record or the copy, the folder belongs to someone who is neither Administrators nor
// SYSTEM (FolderForeign: any user may make a folder in the common application data folder before
// the program does, so that it is theirs; owner names them), the folder could not be moved aside
// (FolderNotMoved, with the system's error where it gave one), or a system call failed (Failed,
// with its error where it gave one; 0 for a record that is a link, say). path names the folder or
// the record (UTF-16, terminated; empty for NoFolder and a copy).
enum class ChangeFilesProblem {
    None,
    NoFolder,
    FolderUnprotected,
    FolderForeign,
    FolderNotMoved,
    RecordUnprotected,
    CopyUnprotected,
    Failed
};
constexpr size_t OWNER_NAME_SIZE = 280;  // "DOMAIN\name" as the system gives it, or the SID's text
struct ChangeFilesReport {
    ChangeFilesProblem problem;
    uint32_t error;
    char16_t path[MODULE_PATH_SIZE];
    char16_t owner[OWNER_NAME_SIZE];  // FolderForeign: the folder's owner, UTF-16, terminated
};
const ChangeFilesReport& LastChangeFilesReport();

// Moves the machine's folder aside where the last use found it to be someone else's
// (FolderForeign): the very folder found then, still that owner's, is renamed in its own parent
// to UntrustedFolderName of when, replacing nothing; nothing in it is opened or read. The next
// OpenChangeFiles then makes a new protected folder. False, with FolderNotMoved noted, where there
// was no such folder, another stands in its place, or the system refused.
bool MoveChangeFolderAside(const UtcTime& when);

// Held around every edit cycle, so that two running copies of the program, in any sessions, never
// edit at once: a mutex that only Administrators and SYSTEM may use, in a private namespace that
// only an elevated administrator can create (from Vista on), or under a Global\ name (before).
// False when another copy holds it for more than a few seconds (HeldByAnother), or when it cannot
// be made or opened at all (EditLockTaken: any user could have taken its name to keep every edit
// waiting, or to learn when one runs); EditLockRefusal says which. There is no lock of the
// session's own to fall back on.
bool AcquireEditLock();
void ReleaseEditLock();
LockRefusal EditLockRefusal();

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
