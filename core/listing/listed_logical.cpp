// The logical partitions of the last scan.
#include "core/listing/listed_logical.h"

#include <cstring>

#include "platform/drive_io.h"

static LogicalChains g_chains[DRIVE_COUNT];

const LogicalChains& ListedLogicalOf(unsigned n) {
    static LogicalChains NONE;
    return n < DRIVE_COUNT ? g_chains[n] : NONE;
}

const LogicalPartition* ListedLogicalPartition(unsigned n, unsigned number) {
    const LogicalChains& chains = ListedLogicalOf(n);
    for (unsigned i = 0; i < chains.count; ++i) {
        if (chains.parts[i].number == number) return &chains.parts[i];
    }
    return nullptr;
}

const ChainState* ListedChainOf(unsigned n, unsigned number) {
    const LogicalPartition* part = ListedLogicalPartition(n, number);
    return part != nullptr ? &ListedLogicalOf(n).chains[part->extendedEntry] : nullptr;
}

namespace {

// What the walk's reader reads through: the open drive and its logical sector size.
struct LogicalRead {
    DriveHandle drive;
    unsigned sectorSize;
};

// Raw drives take only whole sectors into a buffer aligned to them; the walk's own buffer lies on
// the stack, which 32-bit Windows aligns to 4 bytes only.
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_bounce[MAX_LOGICAL_SECTOR_SIZE];

bool ReadLogicalSector(void* context, uint64_t lba, uint8_t* buffer) {
    const LogicalRead& read = *static_cast<const LogicalRead*>(context);
    if (read.sectorSize == 0 || read.sectorSize > sizeof g_bounce || lba > UINT64_MAX / read.sectorSize) return false;
    if (!ReadDriveAt(read.drive, lba * read.sectorSize, g_bounce, read.sectorSize)) return false;
    std::memcpy(buffer, g_bounce, read.sectorSize);
    return true;
}

}  // namespace

void ForgetDriveLogical(unsigned n) {
    if (n >= DRIVE_COUNT) return;
    LogicalChains& chains = g_chains[n];
    chains.count = 0;
    for (ChainState& chain : chains.chains) chain = ChainState{};
}

void ListDriveLogical(unsigned n, DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize,
                      uint64_t diskSectors) {
    ForgetDriveLogical(n);
    if (n >= DRIVE_COUNT) return;
    LogicalRead read = {drive, sectorSize};
    WalkLogicalChains(sectorZero, sectorSize, diskSectors, ReadLogicalSector, &read, &g_chains[n]);
}

void SetListedLogical(unsigned n, const LogicalChains& chains) {
    if (n < DRIVE_COUNT) g_chains[n] = chains;
}
