// The rewrite rules, the two byte changes of sector zero and the read-modify-write cycle.
#include "core/edits/mbr_edit.h"

#include <cstring>

#include <cstdio>

#include "core/changes/change_record.h"
#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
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

size_t TypeByteOffset(const uint8_t* sector, unsigned j) {
    return IsPbrEntry(sector, j) ? BOOT_MEDIA_BYTE : EntryOffset(j) + ENTRY_TYPE;
}

bool ApplyTypeCode(uint8_t* sector, unsigned j, uint32_t code) {
    // An entry index past the table would place the type byte outside the partition table.
    if (j >= PARTITION_ENTRY_COUNT) return false;
    sector[TypeByteOffset(sector, j)] = uint8_t(code & 0xFF);
    return true;
}

bool ApplyRelease(uint8_t* sector, unsigned j) {
    if (j >= PARTITION_ENTRY_COUNT || !IsPbrEntry(sector, j)) return false;
    std::memset(sector, 0, RELEASED_BYTES);
    return true;
}

static bool ApplyEdit(uint8_t* sector, unsigned j, const SectorEdit& edit, const uint8_t* restore) {
    switch (edit.kind) {
        case EditKind::TypeCode: return ApplyTypeCode(sector, j, edit.code);
        case EditKind::Release: return ApplyRelease(sector, j);
        case EditKind::Restore: break;
    }
    if (restore == nullptr) return false;
    std::memcpy(sector, restore, RELEASED_BYTES);
    return true;
}

bool HoldsConfirmedCode(const uint8_t* sector, unsigned j, const SectorEdit& edit) {
    if (j >= PARTITION_ENTRY_COUNT) return false;
    // A cleared boot record holds no code; what it must hold is checked against its copy.
    if (edit.kind == EditKind::Restore) return true;
    bool bootRecord = IsPbrEntry(sector, j);
    // A release clears a whole boot record: the entry must still fail the test.
    if (edit.kind == EditKind::Release && !bootRecord) return false;
    return sector[TypeByteOffset(sector, j)] == edit.shownCode;
}

unsigned EditRanges(const uint8_t* sector, unsigned j, const SectorEdit& edit, unsigned sectorSize,
                    DiskRange ranges[EDIT_RANGE_LIMIT]) {
    // A release takes away every volume of the disk, and its undo brings them back.
    if (edit.kind != EditKind::TypeCode) {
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

// The first logical sector as first read, as read under the locks (and saved as the copy), as
// changed, and as read back. Static: the program edits one disk at a time on one thread, and raw
// drives need buffers aligned to their sector, which no stack frame promises.
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_checked[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_locked[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_changed[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_readBack[MAX_LOGICAL_SECTOR_SIZE];

EditOutcome DriveOutcome(EditResult result) {
    // Only a failed drive operation has a reason to give; a refusal of ours has none.
    bool failedCall = result == EditResult::AccessFailed || result == EditResult::WriteFailed ||
                      result == EditResult::DiskInUse;
    return EditOutcome{result, failedCall ? LastDriveError() : 0,
                       result == EditResult::DiskInUse ? LastLockRefusal() : LockRefusal::None};
}

// The disk is the expected one when the system says the same of it and its first logical sector
// is the same but for what its own file system changes by itself.
static bool IsExpectedDisk(const uint8_t* sector, unsigned size, const DiskIdentity& fresh, const ExpectedDisk& expected) {
    return expected.sector != nullptr && expected.size >= size && SameDiskIdentity(*expected.identity, fresh) &&
           SameDiskSector(expected.sector, sector, size, expected.allowNewSignature);
}

// The pending line of this change: what it changes, on which disk, and its copy.
static void DescribeChange(unsigned n, unsigned j, const SectorEdit& edit, const DiskIdentity& identity,
                           const ChangeNote& note, const char* copy, unsigned size, ChangeLine* line) {
    *line = ChangeLine{};
    line->event = ChangeEvent::Pending;
    line->when = CurrentUtcTime();
    std::snprintf(line->copy, sizeof line->copy, "%s", copy);
    line->drive = n;
    line->identity = identity;
    line->kind = edit.kind == EditKind::TypeCode ? ChangeKind::Rewrite : ChangeKind::Release;
    line->entry = j;
    if (edit.kind == EditKind::TypeCode) {
        line->oldCode = g_locked[TypeByteOffset(g_locked, j)];
        line->newCode = uint8_t(edit.code & 0xFF);
    }
    if (note.undoes != nullptr) std::snprintf(line->undoes, sizeof line->undoes, "%s", note.undoes);
    line->copySize = size;
    line->copyCrc = Crc32(g_locked, size);
}

bool RecordChangeLine(ChangeFiles* files, const ChangeLine& line) {
    static char text[CHANGE_LINE_SIZE];  // every line the record can hold fits
    return FormatChangeLine(line, text, sizeof text) != 0 && AppendChangeLine(files, text);
}

// Under the locks, just before the write: the sector as read now is saved, and the change is
// recorded as pending, so that a stop between here and the outcome still leaves a way back.
static bool KeepWayBack(unsigned n, unsigned j, const SectorEdit& edit, const DiskIdentity& identity,
                        ChangeFiles* files, const ChangeNote& note, unsigned size, ChangeLine* line) {
    char copy[COPY_NAME_SIZE];
    if (!SaveSectorCopy(files, n, CurrentUtcTime(), g_locked, size, copy, sizeof copy)) return false;
    DescribeChange(n, j, edit, identity, note, copy, size, line);
    return RecordChangeLine(files, *line);
}

// A write counts only once it is flushed to the drive and reads back the same.
static EditResult WriteAndVerify(DriveHandle drive, unsigned size) {
    if (!WriteSectorZero(drive, g_changed, size)) return EditResult::WriteFailed;
    if (!FlushDrive(drive)) return EditResult::WriteFailed;
    if (!ReadSectorZero(drive, g_readBack, size)) return EditResult::WriteFailed;
    return std::memcmp(g_changed, g_readBack, size) == 0 ? EditResult::Written : EditResult::WriteFailed;
}

// Under the locks: the sector is read again, so that no other program changed it since it was
// checked; a file system's own flags may have changed as its volume was locked, and the write is
// made from this read, so they stay as the file system left them. Only the bytes the edit names
// change; all others go back as read.
static EditOutcome ModifyWrite(unsigned n, DriveHandle drive, unsigned size, unsigned j, const SectorEdit& edit,
                               const ExpectedDisk& expected, const DiskIdentity& identity, ChangeFiles* files,
                               const ChangeNote& note, const uint8_t* restore) {
    if (!ReadSectorZero(drive, g_locked, size)) return DriveOutcome(EditResult::AccessFailed);
    if (!IsExpectedDisk(g_locked, size, identity, expected) || !HoldsConfirmedCode(g_locked, j, edit)) {
        return DriveOutcome(EditResult::DiskChanged);
    }
    ChangeLine line;
    if (files != nullptr && !KeepWayBack(n, j, edit, identity, files, note, size, &line)) {
        return DriveOutcome(EditResult::CopyFailed);
    }
    std::memcpy(g_changed, g_locked, size);
    ApplyEdit(g_changed, j, edit, restore);
    EditOutcome outcome = DriveOutcome(WriteAndVerify(drive, size));
    // Even a failed write may have changed part of the table, so the system reads it again either way.
    RefreshDriveLayout(drive);
    if (files != nullptr) RecordOutcome(files, line.copy, outcome.result == EditResult::Written);
    return outcome;
}

void RecordOutcome(ChangeFiles* files, const char* copy, bool written) {
    ChangeLine result = ChangeLine{};
    result.event = written ? ChangeEvent::Written : ChangeEvent::Failed;
    result.when = CurrentUtcTime();
    std::snprintf(result.copy, sizeof result.copy, "%s", copy);
    RecordChangeLine(files, result);  // a missing outcome line reads as a stop before it; the disk tells
}

// The whole first logical sector is read and written: a drive takes nothing smaller. The fresh
// sector decides what to lock, and the edit goes ahead only on the disk that was listed: the same
// length, model and serial where the system names them, the same first sector but for a file
// system's own flags, and the confirmed code still in place. Two cloned cards in one reader still
// match: nothing on them tells them apart.
static EditOutcome Cycle(unsigned n, DriveHandle drive, unsigned j, const SectorEdit& edit,
                         const ExpectedDisk& expected, ChangeFiles* files, const ChangeNote& note,
                         const uint8_t* restore) {
    unsigned size = DriveLogicalSectorSize(drive);
    if (!ReadSectorZero(drive, g_checked, size)) return DriveOutcome(EditResult::AccessFailed);
    DiskIdentity identity;
    ReportDiskIdentity(drive, &identity);
    if (!IsExpectedDisk(g_checked, size, identity, expected) || !HoldsConfirmedCode(g_checked, j, edit)) {
        return DriveOutcome(EditResult::DiskChanged);
    }
    DiskRange ranges[EDIT_RANGE_LIMIT];
    unsigned rangeCount = EditRanges(g_checked, j, edit, size, ranges);
    VolumeLocks volumes;
    if (!LockVolumesOver(n, ranges, rangeCount, &volumes)) return DriveOutcome(EditResult::DiskInUse);
    EditOutcome outcome = ModifyWrite(n, drive, size, j, edit, expected, identity, files, note, restore);
    ReleaseVolumes(&volumes);
    return outcome;
}

EditOutcome EditDisk(unsigned n, unsigned j, const SectorEdit& edit, const ExpectedDisk& expected,
                     ChangeFiles* files, const ChangeNote& note, const uint8_t* restore) {
    // No such entry holds anything the user could have confirmed: no disk access.
    if (j >= PARTITION_ENTRY_COUNT) return EditOutcome{EditResult::DiskChanged, 0, LockRefusal::None};
    if (edit.kind == EditKind::Restore && restore == nullptr) {
        return EditOutcome{EditResult::DiskChanged, 0, LockRefusal::None};
    }
    return WithEditDrive(n, [&](DriveHandle drive) { return Cycle(n, drive, j, edit, expected, files, note, restore); });
}

EditResult EditSectorZero(unsigned n, unsigned j, const SectorEdit& edit) {
    const ListedDrive& listed = ListedDriveOf(n);
    ExpectedDisk expected = {listed.listed ? listed.start : nullptr, SCAN_READ_SIZE, &listed.identity, false};
    return EditDisk(n, j, edit, expected, nullptr, ChangeNote{nullptr}).result;
}
