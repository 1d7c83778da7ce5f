// The rewrite rules, the two byte changes of sector zero and the read-modify-write cycle.
#include "core/sector_edit.h"

#include <cstring>

#include "core/sector_zero.h"
#include "platform/drive_io.h"

// Bytes 0 to 509 of sector zero, everything before the boot signature.
constexpr size_t RELEASED_BYTES = BOOT_SIGNATURE;

bool IsSameCode(uint32_t oldCode, uint32_t newCode) { return oldCode == newCode; }

// The value a code has when its 32 bits are read as a two's-complement number, computed in 64
// bits so that no conversion or negation can overflow.
static int64_t AsSigned32(uint32_t code) {
    return code < 0x80000000u ? int64_t(code) : int64_t(code) - (int64_t(1) << 32);
}

bool IsCompatibleCode(uint32_t oldCode, uint32_t newCode) {
    // Division truncates towards zero, so a code at or above 0x80000000 keeps a negative
    // remainder: 0x80000007 gives -9 and is not compatible with 0x07.
    return AsSigned32(oldCode) % 16 == AsSigned32(newCode) % 16;
}

bool NeedsActiveWarning(const char* statusText) { return statusText != nullptr && statusText[0] == 'A'; }

bool ApplyTypeCode(uint8_t* sector, unsigned j, uint32_t code) {
    // An entry index past the table would place the type byte outside the partition table.
    if (j >= PARTITION_ENTRY_COUNT) return false;
    size_t at = IsPbrEntry(sector, j) ? BOOT_MEDIA_BYTE : EntryOffset(j) + ENTRY_TYPE;
    sector[at] = uint8_t(code & 0xFF);
    return true;
}

bool ApplyRelease(uint8_t* sector, unsigned j) {
    if (j >= PARTITION_ENTRY_COUNT || !IsPbrEntry(sector, j)) return false;
    std::memset(sector, 0, RELEASED_BYTES);
    return true;
}

static bool ApplyEdit(uint8_t* sector, unsigned j, const SectorEdit& edit) {
    return edit.kind == EditKind::TypeCode ? ApplyTypeCode(sector, j, edit.code) : ApplyRelease(sector, j);
}

// The cycle on a drive already open; the caller closes it.
static EditResult ReadModifyWrite(DriveHandle drive, unsigned j, const SectorEdit& edit) {
    uint8_t sector[SECTOR_ZERO_SIZE];
    if (!ReadSectorZero(drive, sector)) return EditResult::AccessFailed;
    // The entry test runs on this fresh sector, not on the row the list showed: the disk may have
    // been repartitioned since.
    if (!ApplyEdit(sector, j, edit)) return EditResult::NothingWritten;
    return WriteSectorZero(drive, sector) ? EditResult::Written : EditResult::WriteFailed;
}

EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit) {
    if (j >= PARTITION_ENTRY_COUNT) return EditResult::NothingWritten;  // no such entry: no disk access
    DriveHold drive(OpenDriveForEdit(n));
    if (!drive.IsOpen()) return EditResult::AccessFailed;
    EditResult result = ReadModifyWrite(drive.Get(), j, edit);
    drive.Close();
    return result;
}
