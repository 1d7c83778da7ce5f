// The two changes the program makes to a disk, both confined to sector zero, and the rules that
// the type rewrite applies before any disk access.
#pragma once

#include <cstdint>

#include "platform/drive_rules.h"

enum class EditResult {
    AccessFailed,    // the drive did not open, or sector zero could not be read
    Written,         // the sector was written, flushed and read back the same
    WriteFailed,     // the write, its flush or its read-back failed, or the read-back differed
    DiskInUse,       // a volume the edit affects could not be locked; nothing was written
    DiskChanged,     // the disk no longer holds what the user confirmed (or the entry named is not
                     // one of the four); nothing was written
};

bool IsSameCode(uint32_t oldCode, uint32_t newCode);
// Equal remainders of old and new divided by 16, both as signed 32-bit values.
bool IsCompatibleCode(uint32_t oldCode, uint32_t newCode);
// The row's status text begins with "A" ("Active").
bool NeedsActiveWarning(const char* statusText);

// The type byte of entry j, or the media byte when entry j fails the entry test, becomes the low
// eight bits of code. Always leaves something to write for an entry 0 to 3: gives true. An entry
// index past the table changes nothing and gives false.
bool ApplyTypeCode(uint8_t* sector, unsigned j, uint32_t code);
// When entry j fails the entry test, zeros bytes 0 to 509 and gives true; otherwise (or for an
// entry index past the table) leaves the sector as it was and gives false (nothing to write).
bool ApplyRelease(uint8_t* sector, unsigned j);

enum class EditKind { TypeCode, Release };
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

// One read-modify-write cycle of the first logical sector of drive n (512 or 4096 bytes), with the
// volumes it affects locked; the drive is closed before it returns. The byte to change is chosen
// by the entry test on the sector as read in this cycle, and nothing is written unless that
// sector still holds the confirmed code.
EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit);
