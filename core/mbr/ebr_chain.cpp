// The walk of the extended boot records' chains.
#include "core/mbr/ebr_chain.h"

#include <cstring>

#include "platform/drive_rules.h"

bool IsExtendedType(uint8_t code) { return code == 0x05 || code == 0x0F || code == 0x85; }

namespace {

// Sector zero and every EBR the walk may read: what a link back to any of them is caught by.
constexpr unsigned PASSED_LIMIT = LOGICAL_EBR_LIMIT + 1;

// An entry without sectors holds nothing, whatever its type: Linux, fdisk and sfdisk pass over it,
// and count one of type 00 with sectors as a partition. Such an entry is neither a data entry nor a
// link, so an EBR whose only link has no sectors ends its chain.
bool IsEmptyEntry(const uint8_t* entry) { return ReadLe32(entry + ENTRY_SECTOR_COUNT) == 0; }

bool IsTakenSectorSize(unsigned size) {
    return size >= MIN_LOGICAL_SECTOR_SIZE && size <= MAX_LOGICAL_SECTOR_SIZE && (size & (size - 1)) == 0;
}

// An EBR passed: where it lies, the chain it belongs to (4 for sector zero) and the number of the
// partition it holds (0: none).
struct PassedEbr {
    uint64_t lba;
    unsigned chain;
    unsigned number;
};

// The walk's room: the reader fills the first sectorSize bytes of sector.
struct Walk {
    uint64_t diskSectors;
    LogicalSectorReader read;
    void* context;
    LogicalChains* chains;
    PassedEbr passed[PASSED_LIMIT];
    unsigned passedCount;
    uint64_t highest;  // the highest LBA passed: one above it was not
    uint8_t sector[MAX_LOGICAL_SECTOR_SIZE];
};

bool Passed(const Walk& walk, uint64_t lba) {
    if (lba > walk.highest) return false;  // the usual chain, which runs forwards
    for (unsigned i = 0; i < walk.passedCount; ++i) {
        if (walk.passed[i].lba == lba) return true;
    }
    return false;
}

void SetFault(ChainState* chain, ChainFault fault, unsigned number = 0, unsigned other = 0) {
    chain->fault = fault;
    chain->faultNumber = number;
    chain->faultOther = other;
}

// Where the chain's EBRs lie among those passed, and how its partitions before the one checked reach.
struct ChainPlaces {
    unsigned firstEbr;  // the chain's EBRs are passed[firstEbr] to the last passed
    bool ebrsForwards;  // each at a higher LBA than the one before it
    uint64_t reach;     // the furthest end of the partitions before, 0 for none
};

// The first fault of a partition's place, in the order ChainState names them: its end outside the
// extended partition or the disk, an EBR of its chain under it, a partition before it in the chain
// that it overlaps. False where it lies right. The usual chain, whose EBRs run forwards and whose
// partitions each start past those before, is checked without a pass over all the others: the
// first of its EBRs at or past the start is the first passed under the partition, if any is, and
// a start past every end before meets none of those partitions.
bool PlaceFault(const Walk& walk, unsigned j, uint64_t extendedEnd, unsigned i, const ChainPlaces& places,
                ChainState* chain) {
    const LogicalChains& chains = *walk.chains;
    const LogicalPartition& part = chains.parts[i];
    const uint64_t end = part.firstLba + part.sectorCount;
    if (end > extendedEnd || (walk.diskSectors != 0 && end > walk.diskSectors)) {
        SetFault(chain, ChainFault::LeavesPlace, part.number);
        return true;
    }
    unsigned e = 0;
    if (places.ebrsForwards) {
        unsigned last = walk.passedCount;
        for (e = places.firstEbr; e < last;) {
            const unsigned middle = e + (last - e) / 2;
            if (walk.passed[middle].lba < part.firstLba) e = middle + 1;
            else last = middle;
        }
    }
    for (; e < walk.passedCount; ++e) {
        const PassedEbr& ebr = walk.passed[e];
        if (ebr.chain == j && ebr.lba >= part.firstLba && ebr.lba < end) {
            SetFault(chain, ChainFault::CoversEbr, part.number, ebr.number);
            return true;
        }
        if (places.ebrsForwards) break;
    }
    if (part.firstLba >= places.reach) return false;
    for (unsigned k = chain->first; k < i; ++k) {
        const LogicalPartition& before = chains.parts[k];
        if (before.firstLba < end && part.firstLba < before.firstLba + before.sectorCount) {
            SetFault(chain, ChainFault::Overlap, before.number, part.number);
            return true;
        }
    }
    return false;
}

// Follows the chain of extended entry j to its end or to a fault of the chain itself, listing every
// partition it reaches, then names the chain's first fault. Every sum here is of numbers below 2^34
// (32-bit starts and counts over a 33-bit base), so 64 bits never wrap.
void WalkChain(Walk& walk, unsigned j, uint64_t extendedStart, uint64_t extendedCount) {
    LogicalChains& chains = *walk.chains;
    ChainState& chain = chains.chains[j];
    chain.extended = true;
    chain.first = chains.count;
    const uint64_t extendedEnd = extendedStart + extendedCount;
    ChainFault stop = ChainFault::None;
    unsigned twoData = LOGICAL_PARTITION_LIMIT;  // the first partition whose EBR holds another data entry
    uint64_t ebr = extendedStart;
    ChainPlaces places{walk.passedCount, true, 0};
    for (;;) {
        if (Passed(walk, ebr)) {
            stop = ChainFault::Loop;
            break;
        }
        if (walk.passedCount == PASSED_LIMIT) {
            stop = ChainFault::TooManyEbrs;
            break;
        }
        if (walk.passedCount > places.firstEbr && ebr <= walk.passed[walk.passedCount - 1].lba) {
            places.ebrsForwards = false;
        }
        if (ebr > walk.highest) walk.highest = ebr;
        PassedEbr& passed = walk.passed[walk.passedCount++];
        passed = PassedEbr{ebr, j, 0};
        if (!walk.read(walk.context, ebr, walk.sector) || walk.sector[BOOT_SIGNATURE] != 0x55 ||
            walk.sector[BOOT_SIGNATURE + 1] != 0xAA) {
            stop = ChainFault::BadEbr;
            break;
        }
        const uint8_t* table = walk.sector + PARTITION_TABLE_OFFSET;
        int data = -1;
        int link = -1;
        bool secondData = false;
        bool secondLink = false;
        for (unsigned k = 0; k < PARTITION_ENTRY_COUNT; ++k) {
            const uint8_t* entry = table + PARTITION_ENTRY_SIZE * k;
            if (IsEmptyEntry(entry)) continue;
            const bool isLink = IsExtendedType(entry[ENTRY_TYPE]);
            int& slot = isLink ? link : data;
            if (slot >= 0) (isLink ? secondLink : secondData) = true;
            else slot = int(k);
        }
        if (data >= 0) {
            if (chains.count == LOGICAL_PARTITION_LIMIT) {
                stop = ChainFault::TooMany;
                break;
            }
            const uint8_t* entry = table + PARTITION_ENTRY_SIZE * unsigned(data);
            if (secondData && twoData == LOGICAL_PARTITION_LIMIT) twoData = chains.count;
            LogicalPartition& part = chains.parts[chains.count++];
            part.number = FIRST_LOGICAL_NUMBER + chains.count - 1;
            part.extendedEntry = j;
            part.ebrLba = ebr;
            part.slot = unsigned(data);
            std::memcpy(part.table, table, EBR_TABLE_BYTES);
            part.status = entry[ENTRY_STATUS] == STATUS_ACTIVE ? RowStatus::Active : RowStatus::Inactive;
            part.typeCode = entry[ENTRY_TYPE];
            part.firstLba = ebr + ReadLe32(entry + ENTRY_FIRST_SECTOR);
            part.sectorCount = ReadLe32(entry + ENTRY_SECTOR_COUNT);
            passed.number = part.number;
            ++chain.count;
        }
        if (secondLink) {
            stop = ChainFault::TwoEntries;
            break;
        }
        if (link < 0) break;  // the chain's last EBR
        const uint8_t* linkEntry = table + PARTITION_ENTRY_SIZE * unsigned(link);
        const uint64_t next = extendedStart + ReadLe32(linkEntry + ENTRY_FIRST_SECTOR);
        if (next >= extendedEnd) {
            stop = ChainFault::LinkOutside;
            break;
        }
        ebr = next;
    }
    // Every EBR the walk reached is known now: a partition may lie over one that comes after it.
    for (unsigned i = chain.first; i < chain.first + chain.count; ++i) {
        if (i == twoData) return SetFault(&chain, ChainFault::TwoEntries);
        if (PlaceFault(walk, j, extendedEnd, i, places, &chain)) return;
        const LogicalPartition& part = chains.parts[i];
        if (part.firstLba + part.sectorCount > places.reach) places.reach = part.firstLba + part.sectorCount;
    }
    SetFault(&chain, stop);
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
    Walk walk;  // 10 KB of stack; the walk keeps no state between calls
    walk.diskSectors = diskSectors;
    walk.read = read;
    walk.context = context;
    walk.chains = chains;
    // Sector zero is passed before any chain: a link to it is a loop.
    walk.passed[0] = PassedEbr{0, PARTITION_ENTRY_COUNT, 0};
    walk.passedCount = 1;
    walk.highest = 0;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const uint8_t* entry = sectorZero + EntryOffset(j);
        if (ReadLe32(entry + ENTRY_START_ADDRESS) == 0) continue;  // absent, as the list takes it
        if (IsPbrEntry(sectorZero, j)) break;
        const uint32_t count = ReadLe32(entry + ENTRY_SECTOR_COUNT);
        if (!IsExtendedType(entry[ENTRY_TYPE]) || count == 0) continue;
        if (!IsTakenSectorSize(sectorSize)) {
            chains->chains[j].extended = true;
            chains->chains[j].first = chains->count;
            SetFault(&chains->chains[j], ChainFault::BadEbr);
            continue;
        }
        WalkChain(walk, j, ReadLe32(entry + ENTRY_FIRST_SECTOR), count);
    }
}
