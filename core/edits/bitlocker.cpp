// The BitLocker signature at the start of each partition of a disk.
#include "core/edits/bitlocker.h"

#include <cstdint>
#include <cstring>

#include "core/listing/listed_gpt.h"
#include "core/listing/listed_logical.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"

static const char SIGNATURE[] = "-FVE-FS-";
constexpr size_t SIGNATURE_AT = 3;

static bool HasSignature(const uint8_t* sector) {
    return std::memcmp(sector + SIGNATURE_AT, SIGNATURE, sizeof SIGNATURE - 1) == 0;
}

alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_first[MAX_LOGICAL_SECTOR_SIZE];

// The first sector of a partition starting at sector first, where an offset holds it.
static bool StartsWithSignature(DriveHandle drive, uint64_t first, unsigned size) {
    return first != 0 && first < UINT64_MAX / size && ReadDriveAt(drive, first * size, g_first, size) &&
           HasSignature(g_first);
}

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
        if (entry[ENTRY_TYPE] != 0 && StartsWithSignature(drive.Get(), ReadLe32(entry + ENTRY_FIRST_SECTOR), size)) {
            return true;
        }
    }
    // A GPT disk's partitions are its GPT's rows, an extended partition's its logical ones: the
    // protective and the extended entry start no volume of their own.
    const ListedGpt& gpt = ListedGptOf(n);
    for (unsigned i = 0; i < gpt.rowCount; ++i) {
        if (StartsWithSignature(drive.Get(), gpt.rows[i].firstLba, size)) return true;
    }
    const LogicalChains& chains = ListedLogicalOf(n);
    for (unsigned i = 0; i < chains.count; ++i) {
        if (StartsWithSignature(drive.Get(), chains.parts[i].firstLba, size)) return true;
    }
    return false;
}
