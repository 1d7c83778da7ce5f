// The BitLocker signature at the start of each partition of a disk.
#include "core/edits/bitlocker.h"

#include <cstring>

#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"

static const char SIGNATURE[] = "-FVE-FS-";
constexpr size_t SIGNATURE_AT = 3;

static bool HasSignature(const uint8_t* sector) {
    return std::memcmp(sector + SIGNATURE_AT, SIGNATURE, sizeof SIGNATURE - 1) == 0;
}

alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_first[MAX_LOGICAL_SECTOR_SIZE];

bool HoldsBitLockerVolume(unsigned n) {
    const ListedDrive& listed = ListedDriveOf(n);
    if (!listed.listed) return false;
    if (HasSignature(listed.start)) return true;  // a disk formatted as one BitLocker volume
    DriveHold drive(OpenDriveForScan(n));
    if (!drive.IsOpen()) return false;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        if (IsPbrEntry(listed.start, j)) break;
        const uint8_t* entry = listed.start + EntryOffset(j);
        uint32_t first = ReadLe32(entry + ENTRY_FIRST_SECTOR);
        if (entry[ENTRY_TYPE] == 0 || first == 0) continue;
        if (ReadDriveAt(drive.Get(), uint64_t(first) * size, g_first, size) && HasSignature(g_first)) return true;
    }
    return false;
}
