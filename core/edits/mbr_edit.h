// The changes the program makes to sector zero (a type rewrite, a release and the undo of each),
// the rules that the type rewrite applies before any disk access, and the edit of the write cycle
// that makes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/changes/write_cycle.h"
#include "platform/drive_io.h"

bool IsSameCode(uint32_t oldCode, uint32_t newCode);
// Equal remainders of old and new divided by 16, both as signed 32-bit values.
bool IsCompatibleCode(uint32_t oldCode, uint32_t newCode);
// The row's status text begins with "A" ("Active").
bool NeedsActiveWarning(const char* statusText);

// Where a type rewrite of entry j (0 to 3) writes in this sector: the entry's type byte, or the
// media byte when the entry fails the entry test.
size_t TypeByteOffset(const uint8_t* sector, unsigned j);
// The type byte of entry j, or the media byte when entry j fails the entry test, becomes the low
// eight bits of code. Always leaves something to write for an entry 0 to 3: gives true. An entry
// index past the table changes nothing and gives false.
bool ApplyTypeCode(uint8_t* sector, unsigned j, uint32_t code);
// When entry j fails the entry test, zeros bytes 0 to 509 and gives true; otherwise (or for an
// entry index past the table) leaves the sector as it was and gives false (nothing to write).
bool ApplyRelease(uint8_t* sector, unsigned j);

// TypeCode and Release are what the user asks for on a row; Restore puts back bytes 0 to 509 of
// a boot record that a release cleared, taken from its copy (the undo of a release).
enum class EditKind { TypeCode, Release, Restore };
struct SectorEdit {
    EditKind kind;
    uint32_t code;       // TypeCode only: the new code
    uint32_t shownCode;  // the type code the list showed for the row and the user confirmed
};

// True when the sector still holds what the user confirmed at entry j: for a rewrite, the byte the
// entry test chooses holds the shown code; for a release, entry j still fails the entry test and
// the media byte holds the shown code.
bool HoldsConfirmedCode(const uint8_t* sector, unsigned j, const SectorEdit& edit);

// The byte runs of the disk whose volumes must be locked for the edit, with sectors of
// sectorSize bytes: the first logical sector; for a rewrite of a partition entry, that partition's
// extent as its entry gives it too; for a release, the whole disk. Gives the number of ranges.
constexpr unsigned EDIT_RANGE_LIMIT = 2;
unsigned EditRanges(const uint8_t* sector, unsigned j, const SectorEdit& edit, unsigned sectorSize,
                    DiskRange ranges[EDIT_RANGE_LIMIT]);

// The disk an edit expects to find: its first logical sector (size bytes, 512 or 4096, or more of
// which the first logical sector counts) and what the system said of it.
struct ExpectedDisk {
    const uint8_t* sector;
    unsigned size;
    const DiskIdentity* identity;
    bool allowNewSignature;  // a disk signature written at 0x1B8 since, from zero, still matches
};

// What the record says of a change besides its bytes: the undo's target, when it is one, and for
// a show, the drive letter to give back (the hide's).
struct ChangeNote {
    const char* undoes;  // the copy name of the change taken back, or null
    char letter = 0;     // 'A' to 'Z', or 0
};

// The types Windows mounts a volume of: FAT12, FAT16 (small and large, and with LBA), NTFS and
// exFAT, FAT32 (CHS and LBA). A rewrite from one of them to any other hides the partition; from
// any other to one of them shows it.
bool IsMountedType(uint8_t code);

// The write cycle (RunEditCycle) of the first logical sector of drive n (512 or 4096 bytes), with
// the volumes of EditRanges locked. Nothing is written unless the disk is the expected one
// (SameDiskSector, SameDiskIdentity) both when it is first read and under the locks, and that
// sector still holds the confirmed code. The write is made from the sector read under the locks.
// restore gives bytes 0 to 509 for a Restore edit.
EditOutcome EditDisk(unsigned n, unsigned j, const SectorEdit& edit, const ExpectedDisk& expected,
                     ChangeFiles* files, const ChangeNote& note, const uint8_t* restore = nullptr);

// The cycle on drive n as the last scan listed it (ListedDriveOf), without copy or record.
EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit);
