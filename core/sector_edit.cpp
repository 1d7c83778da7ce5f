// The rewrite rules, the two byte changes of sector zero and the read-modify-write cycle.
#include "core/sector_edit.h"

#include <cstring>

#include "core/sector_zero.h"
#include "platform/drive_io.h"

static_assert(SECTOR_ZERO_SIZE <= MIN_LOGICAL_SECTOR_SIZE,
              "every byte an edit names lies in the first logical sector");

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
    // remainder: 0x80000007 gives -9 and is not compatible with 0x07. Kept on purpose, as the
    // warning has always behaved; comparing the low four bits would change which codes warn.
    return AsSigned32(oldCode) % 16 == AsSigned32(newCode) % 16;
}

// Any status text that begins with a capital A warns, not only "Active": kept on purpose.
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

bool HoldsConfirmedCode(const uint8_t* sector, unsigned j, const SectorEdit& edit) {
    if (j >= PARTITION_ENTRY_COUNT) return false;
    bool bootRecord = IsPbrEntry(sector, j);
    // A release clears a whole boot record: the entry must still fail the test.
    if (edit.kind == EditKind::Release && !bootRecord) return false;
    uint8_t held = bootRecord ? sector[BOOT_MEDIA_BYTE] : sector[EntryOffset(j) + ENTRY_TYPE];
    return held == edit.shownCode;
}

unsigned EditRanges(const uint8_t* sector, unsigned j, const SectorEdit& edit, unsigned sectorSize,
                    DiskRange ranges[EDIT_RANGE_LIMIT]) {
    // A release takes away every volume of the disk.
    if (edit.kind == EditKind::Release) {
        ranges[0] = DiskRange{0, WHOLE_DISK};
        return 1;
    }
    // Sector zero itself: on a disk formatted as one volume it is that volume's boot sector.
    ranges[0] = DiskRange{0, sectorSize};
    if (j >= PARTITION_ENTRY_COUNT || IsPbrEntry(sector, j)) return 1;
    // A new type makes the system drop or remount the partition's volume once it reads the table
    // again, so that volume must let go of its files first.
    const uint8_t* entry = sector + EntryOffset(j);
    ranges[1] = DiskRange{uint64_t(ReadLe32(entry + ENTRY_FIRST_SECTOR)) * sectorSize,
                          uint64_t(ReadLe32(entry + ENTRY_SECTOR_COUNT)) * sectorSize};
    return 2;
}

// The first logical sector as read, then changed, and the same sector as read again under the
// locks and after the write. Static: the program edits one disk at a time on one thread, and raw
// drives need buffers aligned to their sector, which no stack frame promises.
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_sector[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_readBack[MAX_LOGICAL_SECTOR_SIZE];

// A write counts only once it is flushed to the drive and reads back the same.
static EditResult WriteAndVerify(DriveHandle drive, unsigned size) {
    if (!WriteSectorZero(drive, g_sector, size)) return EditResult::WriteFailed;
    if (!FlushDrive(drive)) return EditResult::WriteFailed;
    if (!ReadSectorZero(drive, g_readBack, size)) return EditResult::WriteFailed;
    return std::memcmp(g_sector, g_readBack, size) == 0 ? EditResult::Written : EditResult::WriteFailed;
}

// Under the locks: the sector is read again, so that no file system or other program changed it
// since it was checked, then changed and written. Only the bytes the edit names change; all others
// go back as read.
static EditResult ModifyWrite(DriveHandle drive, unsigned size, unsigned j, const SectorEdit& edit) {
    if (!ReadSectorZero(drive, g_readBack, size)) return EditResult::AccessFailed;
    if (std::memcmp(g_sector, g_readBack, size) != 0) return EditResult::DiskChanged;
    // The checked sector holds the confirmed code, so the edit has something to change.
    ApplyEdit(g_sector, j, edit);
    EditResult result = WriteAndVerify(drive, size);
    // Even a failed write may have changed part of the table, so the system reads it again either way.
    RefreshDriveLayout(drive);
    return result;
}

// The whole first logical sector is read and written: a drive takes nothing smaller. The fresh
// sector decides what to lock, and the edit goes ahead only where it still holds the confirmed
// code: a disk unplugged, replaced by another under the same number or repartitioned since the
// listing mostly holds another code there. The list keeps no more of the sector than its texts,
// so a disk holding the same code at the same place is not told apart.
static EditResult Cycle(unsigned n, DriveHandle drive, unsigned j, const SectorEdit& edit) {
    unsigned size = DriveLogicalSectorSize(drive);
    if (!ReadSectorZero(drive, g_sector, size)) return EditResult::AccessFailed;
    if (!HoldsConfirmedCode(g_sector, j, edit)) return EditResult::DiskChanged;
    DiskRange ranges[EDIT_RANGE_LIMIT];
    unsigned rangeCount = EditRanges(g_sector, j, edit, size, ranges);
    VolumeLocks volumes;
    if (!LockVolumesOver(n, ranges, rangeCount, &volumes)) return EditResult::DiskInUse;
    EditResult result = ModifyWrite(drive, size, j, edit);
    ReleaseVolumes(&volumes);
    return result;
}

EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit) {
    // No such entry holds anything the user could have confirmed: no disk access.
    if (j >= PARTITION_ENTRY_COUNT) return EditResult::DiskChanged;
    DriveHold drive(OpenDriveForEdit(n));
    if (!drive.IsOpen()) return EditResult::AccessFailed;
    EditResult result = Cycle(n, drive.Get(), j, edit);
    drive.Close();
    return result;
}
