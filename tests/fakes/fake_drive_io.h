// In-memory disks standing in for the drive layer in tests of core/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive_io.h"
#include "platform/volume_mounts.h"

constexpr unsigned NO_OFFSET = ~0u;
// What LastDriveError gives for a failure on a disk whose failError is not set: the system's
// ERROR_GEN_FAILURE, and ERROR_FILE_NOT_FOUND for a disk that is not there.
constexpr uint32_t FAKE_GENERAL_FAILURE = 31;
constexpr uint32_t FAKE_NO_SUCH_DISK = 2;
constexpr uint32_t FAKE_LOCK_REFUSED = 5;  // ERROR_ACCESS_DENIED: a volume another program holds open

struct FakeDisk {
    bool present = false;
    std::vector<uint8_t> bytes;  // the whole disk
    bool failEditOpen = false;
    unsigned readLimit = ~0u;   // a read gives at most this many bytes
    unsigned writeLimit = ~0u;  // a write takes at most this many bytes
    unsigned writesTaken = ~0u; // writes after this many fail whole, as a disk pulled mid-change
    SectorSizeReport reported = {0, 0};  // what the drive says of its sector size; 0 says nothing
    unsigned sectorSize = 0;        // when set, edit reads and writes of other lengths transfer nothing
    bool failFlush = false;
    unsigned readBackLimit = ~0u;   // a read after a write gives at most this many bytes
    unsigned readBackFlip = NO_OFFSET;  // a read after a write shows this byte inverted
    std::vector<uint8_t> bytesOnLock;   // when set, what the disk holds once its volumes are locked
    bool identityChangesOnLock = false; // the system says identityOnLock of it once its volumes are locked
    DiskIdentity identityOnLock = {};
    unsigned opens = 0;
    unsigned closes = 0;
    unsigned writes = 0;
    unsigned refreshes = 0;
    unsigned lockedAtLastWrite = 0;  // volumes held locked when the last write came
    DiskIdentity identity = {};      // what the system says of it; nothing by default
    uint32_t failError = FAKE_GENERAL_FAILURE;  // what LastDriveError gives after a failure on it
};

// A volume of the fake machine, on one or more of its disks.
struct FakeVolume {
    std::vector<DiskExtent> extents;
    bool lockFails = false;  // another program holds it open, or Windows keeps it (see refusal)
    LockRefusal refusal = LockRefusal::HeldByAnother;  // why its lock fails
    bool locked = false;
    unsigned lockCount = 0;  // how often it was locked
    // Its mount points: a drive letter ('A' to 'Z', 0 for none) and folders.
    char letter = 0;
    std::vector<std::string> folders;
    bool removeFails = false;  // deleting its letter is refused
    bool pathsUnknown = false; // the system does not say where it is mounted when it is to be unmounted
    bool assignFails = false;  // setting a letter on it is refused
    // Listed by the volume list; one that is not arrives arrivesAfter lookups after a refresh of
    // its disk (FAKE_NEVER: never), and takes ownLetter by itself unless its letter was deleted
    // (the mount manager's "no letter" entry) or another volume holds it.
    bool present = true;
    unsigned arrivesAfter = 0;
    char ownLetter = 0;
    bool noLetterEntry = false;
    bool arriving = false;  // a refresh came; arrivesAfter counts down
};
constexpr unsigned FAKE_NEVER = ~0u;
// What the volume list names fake volume v (counted from 1) by.
std::string FakeVolumeName(unsigned v);

struct FakeBackup {
    unsigned drive;
    std::vector<uint8_t> bytes;
};

// A change file beside the program: a copy or the record, by its bare name (UTF-8).
struct FakeFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct FakeDrives {
    FakeDisk disks[32];  // more than the drive layer allows, to see that 16 and up are never asked for
    std::vector<FakeVolume> volumes;
    std::vector<unsigned> scanOpens;  // every number OpenDriveForScan was called with
    std::vector<FakeBackup> backups;
    // Every drive operation of an edit, in order: "open", "size", "lock", "read", "write",
    // "flush", "refresh", "release", "close"; "read@<offset>", "write@<offset>" (ReadDriveAt,
    // WriteDriveAt, decimal); and, wherever they come, "edit lock", "edit unlock", "open changes",
    // "copy" (a copy saved), "line" (a line appended), "close changes", "find volume", "remove
    // mount points", "assign <letter>".
    std::vector<std::string> editCalls;
    unsigned unalignedEditIo = 0;  // edit reads and writes through a buffer not aligned to 4096
    std::vector<DiskRange> lockedRanges;  // what the last lock was asked to cover

    // The change files in the machine's folder (FAKE_CHANGE_FOLDER), named as the product names
    // them: copies and the record (FakeRecordName()), whose bytes tests may read, write or plant.
    std::vector<FakeFile> files;
    bool changeFilesFail = false;  // OpenChangeFiles fails: a read-only or full folder, a refused record
    bool copyFails = false;        // SaveSectorCopy fails: the temporary file could not be written
    bool lineFails = false;        // AppendChangeLine fails
    bool recordFlushFails = false;  // FlushChangeRecord fails, and with it AppendChangeLine where it flushes
    size_t recordFlushed = 0;       // the record's length at its last flush
    UtcTime clock = {2026, 12, 22, 7, 15, 30};  // what CurrentUtcTime gives
    bool copiesUnprotected = false;  // ReadSectorCopy refuses every copy: others may change it
    bool editLockFails = false;    // another copy of the program holds the edit lock
    bool editLockTaken = false;    // with editLockFails: a program no administrator ran holds its name
    bool editLockHeld = false;
    bool refreshFails = false;     // the system refuses to read a table again
    uint32_t otherLetters = 0;     // letters other devices use (bit 0 for A:)
    bool lettersUnknown = false;   // the system does not say which letters are in use
    unsigned volumeLookups = 0;    // volume lists walked by FindVolumeOver and the wait
    unsigned changeFilesOpen = 0;  // ChangeFiles opened and not closed yet
};

// Clears every disk, every volume and every record.
FakeDrives& ResetFakeDrives();
FakeDrives& Fakes();
FakeDisk& InsertFakeDisk(unsigned n, const std::vector<uint8_t>& bytes);
constexpr char16_t FAKE_CHANGE_FOLDER[] = u"C:\\ProgramData\\Morvane\\";
// The record's bare name, "morvane-changes.txt".
std::string FakeRecordName();
// The change file of that name, or null.
FakeFile* FindFakeFile(const std::string& name);
