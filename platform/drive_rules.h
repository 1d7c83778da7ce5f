// The drive layer's own rules, which need no system: device paths, the backup stem and names, the
// logical sector size to trust among what a drive reports, and the volume extents that lie over
// the bytes an edit writes. Portable code (drive_names.cpp, drive_rules.cpp) that calls nothing of
// the drive operations, so the product's drive layer, the fakes and the host tests share it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned DRIVE_COUNT = 16;       // drives 0 to 15; no other number is ever opened
constexpr size_t DRIVE_PATH_SIZE = 32;
// Paths of the program and of its backups are UTF-16, as the system's wide calls take them, so
// that a folder or a name outside the ANSI code page still names one file. Sizes and lengths of
// these paths count UTF-16 code units.
constexpr size_t MODULE_PATH_SIZE = 512;  // also bounds every backup path
constexpr size_t BACKUP_STEM_CUT = 5;      // ".exe" and the last character of the name before it

// Device path "\\.\PHYSICALDRIVE<n>". False, and nothing written, when n is not 0 to 15 or the
// buffer is too small.
bool DrivePath(unsigned n, char* out, size_t outSize);

// Logical sectors: the smallest is the size assumed when a drive does not tell; the edit cycle
// handles up to the largest, in buffers aligned to it.
constexpr unsigned MIN_LOGICAL_SECTOR_SIZE = 512;
constexpr unsigned MAX_LOGICAL_SECTOR_SIZE = 4096;

// What a drive reports of its logical sector size by each of two queries; 0 where it did not.
struct SectorSizeReport {
    unsigned geometry;   // bytes per sector of the drive geometry
    unsigned alignment;  // bytes per logical sector of the storage access-alignment property
};
// The first reported size that is a power of two from 512 to 4096, geometry before alignment;
// 512 when there is none.
unsigned ChooseLogicalSectorSize(const SectorSizeReport& report);

// What the system says of a disk: its length, vendor and product, serial number, bus and whether
// its media can be removed. Each part is there only where its query answered (Wine answers none);
// a part that is missing takes no part in a comparison. Texts are printable ASCII, trimmed of
// spaces, always terminated.
constexpr size_t DISK_TEXT_SIZE = 64;
struct DiskIdentity {
    bool hasLength;
    uint64_t length;  // bytes: IOCTL_DISK_GET_LENGTH_INFO, else the geometry's DiskSize
    bool hasModel;
    char model[DISK_TEXT_SIZE];  // vendor and product, one space between where both are given
    bool hasSerial;
    char serial[DISK_TEXT_SIZE];
    bool hasBus;       // the device descriptor answered: bus and removable are known
    unsigned bus;      // a STORAGE_BUS_TYPE value
    bool removable;
};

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

// The backup names: a stem taken from the executable's path (InitBackupNamePattern of
// drive_io.h reads the path), then the drive number and ".dat".

// The stem rule on a given module path of the given length in code units, as read into a buffer
// of MODULE_PATH_SIZE units: the last five units go. When that would leave the first half of a
// surrogate pair at the end, it goes too, so the stem always ends in a whole character. A path of
// five units or fewer, one that would leave an empty stem, or one that filled the whole buffer
// (so was cut by the system) gives no stem. Either way the pattern counts as formed.
void SetBackupStem(const char16_t* modulePath, size_t length);
bool HasBackupStem();
// True once the stem rule has run, whether or not it gave a stem: a path that gives no name keeps
// the program without backups instead of being asked again at every scan.
bool BackupNamePatternFormed();
// Back to the state at start: no pattern formed, no stem.
void ForgetBackupNamePattern();
// The stem's last path component (the program's own name without its last character and
// ".exe") in UTF-8, terminated: what the change record names its copies with. False when there is
// no stem or it does not fit.
bool BackupStemName(char* out, size_t outSize);
// Stem, n in decimal, ".dat", terminated. False when there is no stem, n is not 0 to 15 or the
// name does not fit outSize code units (never a cut name).
bool BackupPath(unsigned n, char16_t* out, size_t outSize);

// The change files (see drive_io.h, which defines UtcTime) live in a folder of the machine's, so
// that every copy of the program there shares them, under a stem of their own whatever the
// executable is called: the copy of drive n made at a time is "morvane<n>-<yyyymmdd>-<hhmmss>.dat",
// its later namesakes of the same second "-2", "-3", ... before ".dat"; the record is
// "morvane-changes.txt". Every path is formed from the bare UTF-8 name, so that the name a copy is
// saved under opens that very file again.
struct UtcTime;
constexpr char CHANGE_STEM[] = "morvane";
constexpr unsigned COPY_SERIAL_LIMIT = 100;  // names tried for one copy: serial 1 (no suffix) to 100
// The folder of the change files, length units with or without its trailing separator; a null,
// empty or too long one is none. ForgetChangeFolder: none again.
void SetChangeFolder(const char16_t* folder, size_t length);
void ForgetChangeFolder();
bool HasChangeFolder();
// The bare name (UTF-8) and the path (UTF-16) of copy serial (1 to COPY_SERIAL_LIMIT) of drive n
// at when, both terminated. False, both empty, when there is no change folder, n is not 0 to 15,
// serial or a field of when is out of range (years 0 to 9999), or either does not fit. The copy of
// a sector other than sector zero names it after the drive:
// "morvane<n>-s<sector>-<yyyymmdd>-<hhmmss>.dat".
bool ChangeCopyPath(unsigned n, const UtcTime& when, unsigned serial, char* name, size_t nameSize,
                    char16_t* path, size_t pathSize, uint64_t sector = 0);
// The record's path "<folder>morvane-changes.txt", terminated; false, and empty, without a change
// folder or room.
bool ChangeRecordPath(char16_t* out, size_t outSize);
// The name a machine folder that someone else made is moved aside to, in the same parent:
// "Morvane.untrusted-<yyyymmdd>-<hhmmss>" (UTF-16, terminated). False, and empty, when a field of
// when is out of range or it does not fit.
constexpr size_t UNTRUSTED_FOLDER_NAME_SIZE = 40;
bool UntrustedFolderName(const UtcTime& when, char16_t* out, size_t outSize);
// The change folder and then a bare name given in UTF-8, terminated. False, and empty, without a
// folder, for a name that is empty, not valid UTF-8, holds a separator, ':', "..", a control
// character or another character no file name may hold, ends in a dot or a space (which the
// system would drop, naming another file), or does not fit.
bool PathInChangeFolder(const char* name, char16_t* out, size_t outSize);
