// The walk of the extended boot records' chains.
#include "core/mbr/ebr_chain.h"

#include <cstring>

#include "platform/drive_rules.h"

bool IsExtendedType(uint8_t code) { return code == 0x05 || code == 0x0F || code == 0x85; }

namespace {

// Every EBR a disk's chains can read, and sector zero: what a link back to any of them is caught
// by.
constexpr unsigned PASSED_LIMIT = PARTITION_ENTRY_COUNT * (LOGICAL_PARTITION_LIMIT + 1) + 1;

// An entry with no sectors or of type 00 holds nothing: Linux passes over an entry without
// sectors, sfdisk over one of type 00 too. Such an entry is neither a data entry nor a link, so
// an EBR whose only link has no sectors ends its chain.
bool IsEmptyEntry(const uint8_t* entry) {
    return ReadLe32(entry + ENTRY_SECTOR_COUNT) == 0 || entry[ENTRY_TYPE] == 0;
}

bool IsTakenSectorSize(unsigned size) {
    return size >= MIN_LOGICAL_SECTOR_SIZE && size <= MAX_LOGICAL_SECTOR_SIZE && (size & (size - 1)) == 0;
}

// The walk's room: the reader fills the first sectorSize bytes of sector.
struct Walk {
    uint64_t diskSectors;
    LogicalSectorReader read;
    void* context;
    LogicalChains* chains;
    uint64_t passed[PASSED_LIMIT];
    unsigned passedCount;
    uint8_t sector[MAX_LOGICAL_SECTOR_SIZE];
};

bool Passed(const Walk& walk, uint64_t lba) {
    for (unsigned i = 0; i < walk.passedCount; ++i) {
        if (walk.passed[i] == lba) return true;
    }
    return false;
}

void Stop(ChainState* chain, ChainFault fault, unsigned number = 0) {
    chain->fault = fault;
    chain->faultNumber = number;
}

// Every sum here is of numbers below 2^34 (32-bit starts and counts over a 33-bit base), so
// 64 bits never wrap.
void WalkChain(Walk& walk, unsigned j, uint64_t extendedStart, uint64_t extendedCount) {
    LogicalChains& chains = *walk.chains;
    ChainState& chain = chains.chains[j];
    chain.extended = true;
    chain.first = chains.count;
    const uint64_t extendedEnd = extendedStart + extendedCount;
    uint64_t ebr = extendedStart;
    for (unsigned reads = 0;; ++reads) {
        // A chain may hold no more EBRs than the disk may hold logical partitions, and one more
        // to see that there are too many: longer, it is cut there, whatever its EBRs hold.
        if (reads == LOGICAL_PARTITION_LIMIT + 1) return Stop(&chain, ChainFault::TooMany);
        if (Passed(walk, ebr)) return Stop(&chain, ChainFault::Loop);
        walk.passed[walk.passedCount++] = ebr;
        if (!walk.read(walk.context, ebr, walk.sector)) return Stop(&chain, ChainFault::BadEbr);
        const uint8_t* table = walk.sector + PARTITION_TABLE_OFFSET;
        if (walk.sector[BOOT_SIGNATURE] != 0x55 || walk.sector[BOOT_SIGNATURE + 1] != 0xAA) {
            return Stop(&chain, ChainFault::BadEbr);
        }
        int data = -1;
        int link = -1;
        for (unsigned k = 0; k < PARTITION_ENTRY_COUNT; ++k) {
            const uint8_t* entry = table + PARTITION_ENTRY_SIZE * k;
            if (IsEmptyEntry(entry)) continue;
            int& slot = IsExtendedType(entry[ENTRY_TYPE]) ? link : data;
            if (slot >= 0) return Stop(&chain, ChainFault::TwoEntries);
            slot = int(k);
        }
        const uint8_t* linkEntry = link >= 0 ? table + PARTITION_ENTRY_SIZE * unsigned(link) : nullptr;
        const uint64_t next = linkEntry != nullptr ? extendedStart + ReadLe32(linkEntry + ENTRY_FIRST_SECTOR) : 0;
        const bool linkInside = linkEntry != nullptr && next < extendedEnd;
        if (data >= 0) {
            const unsigned number = FIRST_LOGICAL_NUMBER + chains.count;
            if (chains.count == LOGICAL_PARTITION_LIMIT) return Stop(&chain, ChainFault::TooMany);
            const uint8_t* entry = table + PARTITION_ENTRY_SIZE * unsigned(data);
            const uint32_t offset = ReadLe32(entry + ENTRY_FIRST_SECTOR);
            const uint64_t first = ebr + offset;
            const uint64_t count = ReadLe32(entry + ENTRY_SECTOR_COUNT);
            const uint64_t end = first + count;
            // After its own EBR (a start of 0 lies over it), inside the extended partition and the
            // disk, and before the next EBR where that lies after this one.
            const bool inPlace = offset > 0 && end <= extendedEnd && (walk.diskSectors == 0 || end <= walk.diskSectors) &&
                                 (!linkInside || next <= ebr || end <= next);
            if (!inPlace) return Stop(&chain, ChainFault::LeavesPlace, number);
            LogicalPartition& part = chains.parts[chains.count++];
            part.number = number;
            part.extendedEntry = j;
            part.ebrLba = ebr;
            part.slot = unsigned(data);
            std::memcpy(part.table, table, EBR_TABLE_BYTES);
            part.status = entry[ENTRY_STATUS] == STATUS_ACTIVE ? RowStatus::Active : RowStatus::Inactive;
            part.typeCode = entry[ENTRY_TYPE];
            part.firstLba = first;
            part.sectorCount = count;
            ++chain.count;
        }
        if (linkEntry == nullptr) return;  // the chain's last EBR
        if (!linkInside) return Stop(&chain, ChainFault::LinkOutside);
        ebr = next;
    }
}

}  // namespace

// The entries walked are those the list shows as partition entries: present, before the first
// that reads as a boot record. An extended entry without sectors holds no EBR; Linux passes over
// it, and so does the walk.
void WalkLogicalChains(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskSectors, LogicalSectorReader read,
                       void* context, LogicalChains* chains) {
    // The partitions past count are never read: clearing them would cost every scan 14 KB a disk.
    chains->count = 0;
    for (ChainState& chain : chains->chains) chain = ChainState{};
    Walk walk;  // 8 KB of stack; the walk keeps no state between calls
    walk.diskSectors = diskSectors;
    walk.read = read;
    walk.context = context;
    walk.chains = chains;
    // Sector zero is passed before any chain: a link to it is a loop.
    walk.passed[0] = 0;
    walk.passedCount = 1;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const uint8_t* entry = sectorZero + EntryOffset(j);
        if (ReadLe32(entry + ENTRY_START_ADDRESS) == 0) continue;  // absent, as the list takes it
        if (IsPbrEntry(sectorZero, j)) break;
        const uint32_t count = ReadLe32(entry + ENTRY_SECTOR_COUNT);
        if (!IsExtendedType(entry[ENTRY_TYPE]) || count == 0) continue;
        if (!IsTakenSectorSize(sectorSize)) {
            chains->chains[j].extended = true;
            chains->chains[j].first = chains->count;
            Stop(&chains->chains[j], ChainFault::BadEbr);
            continue;
        }
        WalkChain(walk, j, ReadLe32(entry + ENTRY_FIRST_SECTOR), count);
    }
}
