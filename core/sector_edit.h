// The two changes the program makes to a disk, both confined to sector zero, and the rules that
// the type rewrite applies before any disk access.
#pragma once

#include <cstdint>

enum class EditResult {
    AccessFailed,    // the drive did not open, or sector zero could not be read
    Written,         // the sector was written, flushed and read back the same
    WriteFailed,     // the write, its flush or its read-back failed, or the read-back differed
    NothingWritten,  // the release found nothing to clear
    DiskInUse,       // a volume over sector zero could not be locked; nothing was written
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
    uint32_t code;  // TypeCode only
};

// One read-modify-write cycle of the first logical sector of drive n (512 or 4096 bytes), with the
// volumes over it locked; the drive is closed before it returns. The byte to change is chosen by
// the entry test on the sector as read in this cycle.
EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit);
