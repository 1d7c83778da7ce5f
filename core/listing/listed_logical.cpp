// The logical partitions of the last scan.
#include "core/listing/listed_logical.h"

#include "core/listing/listed_gpt.h"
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

// The walk's reader: one sector through the GPT reader's aligned buffer, which raw drives need
// and the walk's own buffer on the stack does not promise (32-bit Windows aligns it to 4 bytes).
static bool ReadEbrSector(void* drive, uint64_t lba, uint8_t* buffer) { return ReadGptSectors(drive, lba, buffer, 1); }

void ForgetDriveLogical(unsigned n) {
    if (n >= DRIVE_COUNT) return;
    LogicalChains& chains = g_chains[n];
    chains.count = 0;
    for (ChainState& chain : chains.chains) chain = ChainState{};
}

void WalkDriveChains(DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskSectors,
                     LogicalChains* chains) {
    SetGptReadSectorSize(sectorSize);
    WalkLogicalChains(sectorZero, sectorSize, diskSectors, ReadEbrSector, drive, chains);
}

void ListDriveLogical(unsigned n, DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize,
                      uint64_t diskSectors) {
    ForgetDriveLogical(n);
    if (n >= DRIVE_COUNT) return;
    WalkDriveChains(drive, sectorZero, sectorSize, diskSectors, &g_chains[n]);
}

void SetListedLogical(unsigned n, const LogicalChains& chains) {
    if (n < DRIVE_COUNT) g_chains[n] = chains;
}
