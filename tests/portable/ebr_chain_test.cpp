// The walk of the EBR chains over crafted disks: the rows it lists, the fault it names first and,
// for a fault of the chain itself, where it stops; the numbers it gives across two extended
// entries; chains in any order, as fdisk writes them; and that no disk makes it read an EBR twice
// or more EBRs than its bound.
#include "core/mbr/ebr_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// A disk of sparse sectors: a sector never written reads as zeros; one in failing, or at or past
// length (where length is not 0), cannot be read. The offsets are written out as the MBR layout
// gives them, not taken from the program's constants.
struct ChainDisk {
    unsigned sectorSize = 512;
    uint64_t length = 0;
    std::map<uint64_t, std::vector<uint8_t>> sectors;
    std::set<uint64_t> failing;
    std::map<uint64_t, unsigned> reads;

    std::vector<uint8_t>& At(uint64_t lba) {
        std::vector<uint8_t>& sector = sectors[lba];
        if (sector.empty()) sector.assign(sectorSize, 0);
        return sector;
    }
    // Entry slot of the sector at lba, with its 55 AA. Start address 0/1/1 and end FE/FF/FF, as
    // tools write them for LBA partitions.
    ChainDisk& Entry(uint64_t lba, unsigned slot, uint8_t type, uint32_t start, uint32_t count, uint8_t status = 0) {
        std::vector<uint8_t>& s = At(lba);
        uint8_t* e = &s[0x1BE + 16 * slot];
        const uint8_t bytes[8] = {status, 0x00, 0x01, 0x00, type, 0xFE, 0xFF, 0xFF};
        std::memcpy(e, bytes, 8);
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = uint8_t(start >> (8 * i));
            e[12 + i] = uint8_t(count >> (8 * i));
        }
        s[0x1FE] = 0x55;
        s[0x1FF] = 0xAA;
        return *this;
    }
    // A chain of n EBRs for primary entry j, 4 sectors apart from start: each a data entry of
    // type at its sector + 1 of 2 sectors, and a link to the next.
    ChainDisk& Chain(unsigned j, uint32_t start, unsigned n, uint8_t type = 0x83) {
        Entry(0, j, 0x05, start, 4 * n);
        for (unsigned i = 0; i < n; ++i) {
            Entry(start + 4 * i, 0, type, 1, 2);
            if (i + 1 < n) Entry(start + 4 * i, 1, 0x05, 4 * (i + 1), 4);
        }
        return *this;
    }
};

bool ReadChainDisk(void* context, uint64_t lba, uint8_t* buffer) {
    ChainDisk& disk = *static_cast<ChainDisk*>(context);
    disk.reads[lba]++;
    if (disk.failing.count(lba) != 0 || (disk.length != 0 && lba >= disk.length)) return false;
    auto found = disk.sectors.find(lba);
    if (found == disk.sectors.end()) std::memset(buffer, 0, disk.sectorSize);
    else std::memcpy(buffer, found->second.data(), disk.sectorSize);
    return true;
}

struct Row {
    unsigned number;
    unsigned extendedEntry;
    uint64_t first;
    uint64_t count;
    uint8_t type;
    bool operator==(const Row& o) const {
        return number == o.number && extendedEntry == o.extendedEntry && first == o.first && count == o.count &&
               type == o.type;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.number << "@" << r.extendedEntry << " " << r.first << "+" << r.count << " type " << int(r.type);
}

struct Stop {
    unsigned entry;
    ChainFault fault;
    unsigned faultNumber;
    unsigned faultOther = 0;
};

// n rows of a chain made by Chain, numbered from number.
std::vector<Row> ChainRows(unsigned j, uint32_t start, unsigned n, unsigned number = 5, uint8_t type = 0x83) {
    std::vector<Row> rows;
    for (unsigned i = 0; i < n; ++i) rows.push_back({number + i, j, start + 4 * i + 1, 2, type});
    return rows;
}

std::vector<Row> Join(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* what;
    std::function<void(ChainDisk&)> make;
    std::vector<Row> rows;
    std::vector<Stop> stops;  // the walked entries, with their faults
    uint64_t diskSectors = 0;
};

std::unique_ptr<LogicalChains> Walk(ChainDisk& disk, uint64_t diskSectors) {
    auto chains = std::make_unique<LogicalChains>();
    std::memset(chains.get(), 0xCD, sizeof *chains);  // nothing the walk leaves may pass for a result
    WalkLogicalChains(disk.At(0).data(), disk.sectorSize, diskSectors, ReadChainDisk, &disk, chains.get());
    return chains;
}

}  // namespace

TEST(EbrChain, RowsAndStops) {
    const Case cases[] = {
        {"one logical partition", [](ChainDisk& d) { d.Chain(0, 2048, 1, 0x07); }, ChainRows(0, 2048, 1, 5, 0x07),
         {{0, ChainFault::None, 0}}},
        {"five in chain order", [](ChainDisk& d) { d.Chain(1, 2048, 5); }, ChainRows(1, 2048, 5),
         {{1, ChainFault::None, 0}}},
        {"an EBR without a data entry gives no number",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.At(2048).assign(512, 0);
             d.Entry(2048, 1, 0x0F, 4, 4);
         },
         {{5, 0, 2053, 2, 0x83}}, {{0, ChainFault::None, 0}}},
        {"entries without sectors are neither data nor link, whatever their type",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(2048, 2, 0x07, 1, 0).Entry(2048, 3, 0x85, 8, 0);  // not two data entries, nor two links
             d.Entry(2052, 1, 0x05, 8, 0);                             // a link without sectors ends the chain
         },
         ChainRows(0, 2048, 2), {{0, ChainFault::None, 0}}},
        {"an entry of type 00 with sectors is a partition, and counts",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2052, 0, 0x00, 1, 2);
         },
         {{5, 0, 2049, 2, 0x83}, {6, 0, 2053, 2, 0x00}, {7, 0, 2057, 2, 0x83}}, {{0, ChainFault::None, 0}}},
        {"an EBR without a data entry gives no number, wherever it lies",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2052, 0, 0x83, 1, 0);
         },
         {{5, 0, 2049, 2, 0x83}, {6, 0, 2057, 2, 0x83}}, {{0, ChainFault::None, 0}}},
        {"data entry after the link, as DR-DOS writes it",
         [](ChainDisk& d) {
             d.Entry(0, 0, 0x0F, 100, 50);
             d.Entry(100, 0, 0x05, 10, 10).Entry(100, 2, 0x06, 1, 5, 0x80);
             d.Entry(110, 0, 0x0B, 2, 3);
         },
         {{5, 0, 101, 5, 0x06}, {6, 0, 112, 3, 0x0B}}, {{0, ChainFault::None, 0}}},
        {"a link back to the first EBR",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2056, 1, 0x05, 0, 4);
         },
         ChainRows(0, 2048, 3), {{0, ChainFault::Loop, 0}}},
        {"a link back to a middle EBR",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 4);
             d.Entry(2060, 1, 0x05, 4, 4);
         },
         ChainRows(0, 2048, 4), {{0, ChainFault::Loop, 0}}},
        {"a link of start 0 points at the first EBR",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 1);
             d.Entry(2048, 1, 0x05, 0, 4);
         },
         ChainRows(0, 2048, 1), {{0, ChainFault::Loop, 0}}},
        {"an extended entry of start 0: its first EBR would be sector zero",
         [](ChainDisk& d) { d.Entry(0, 0, 0x05, 0, 100); }, {}, {{0, ChainFault::Loop, 0}}},
        {"a link past the extended partition's end",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(2052, 1, 0x05, 8, 4);  // 2056 = 2048 + 8, the first sector after it
         },
         ChainRows(0, 2048, 2), {{0, ChainFault::LinkOutside, 0}}},
        {"a data entry of start 0 lies over its own EBR",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(2048, 0, 0x83, 0, 2);
         },
         {{5, 0, 2048, 2, 0x83}, {6, 0, 2053, 2, 0x83}}, {{0, ChainFault::CoversEbr, 5, 5}}},
        {"a data entry over the next EBR: the walk goes on past it",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 4);
             d.Entry(2052, 0, 0x83, 1, 4);  // 2053 to 2056, the third EBR
         },
         {{5, 0, 2049, 2, 0x83}, {6, 0, 2053, 4, 0x83}, {7, 0, 2057, 2, 0x83}, {8, 0, 2061, 2, 0x83}},
         {{0, ChainFault::CoversEbr, 6, 7}}},
        {"a partition over an EBR that comes after it in the chain",
         [](ChainDisk& d) {
             // EBRs at 2048, 2060, 2052; partition 5 over 2049 to 2053.
             d.Entry(0, 0, 0x05, 2048, 16);
             d.Entry(2048, 0, 0x83, 1, 5).Entry(2048, 1, 0x05, 12, 4);
             d.Entry(2060, 0, 0x07, 1, 2).Entry(2060, 1, 0x05, 4, 4);
             d.Entry(2052, 0, 0x0B, 3, 1);
         },
         {{5, 0, 2049, 5, 0x83}, {6, 0, 2061, 2, 0x07}, {7, 0, 2055, 1, 0x0B}}, {{0, ChainFault::CoversEbr, 5, 7}}},
        {"a partition over an EBR that holds none",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2052, 0, 0x83, 1, 0);  // the second EBR a link only
             d.Entry(2048, 0, 0x83, 1, 4);  // 2049 to 2052
         },
         {{5, 0, 2049, 4, 0x83}, {6, 0, 2057, 2, 0x83}}, {{0, ChainFault::CoversEbr, 5, 0}}},
        {"two logical partitions that overlap, with both EBRs before them",
         [](ChainDisk& d) {
             d.Entry(0, 0, 0x05, 2048, 24);
             d.Entry(2048, 0, 0x0C, 1, 2).Entry(2048, 1, 0x05, 4, 20);  // 5: 2049 to 2050
             d.Entry(2052, 0, 0x83, 8, 4).Entry(2052, 1, 0x05, 5, 19);  // 6: 2060 to 2063
             d.Entry(2053, 0, 0x07, 9, 4).Entry(2053, 1, 0x05, 18, 2);  // 7: 2062 to 2065
             d.Entry(2066, 0, 0x0B, 1, 1);
         },
         {{5, 0, 2049, 2, 0x0C}, {6, 0, 2060, 4, 0x83}, {7, 0, 2062, 4, 0x07}, {8, 0, 2067, 1, 0x0B}},
         {{0, ChainFault::Overlap, 6, 7}}},
        {"of two faults, the partition first in the chain names its own",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 4);
             d.Entry(2056, 0, 0x83, 1, 5);  // 7 over 8's EBR
             d.Entry(2052, 3, 0x07, 2, 1);  // 6's EBR with a second data entry
             d.Entry(2060, 1, 0x05, 4, 4);  // 8 links back: a loop
         },
         {{5, 0, 2049, 2, 0x83}, {6, 0, 2053, 2, 0x83}, {7, 0, 2057, 5, 0x83}, {8, 0, 2061, 2, 0x83}},
         {{0, ChainFault::TwoEntries, 0}}},
        {"a place fault comes before the fault that stopped the walk",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2048, 0, 0x83, 1, 4);
             d.At(2056)[0x1FE] = 0x00;
         },
         {{5, 0, 2049, 4, 0x83}, {6, 0, 2053, 2, 0x83}}, {{0, ChainFault::CoversEbr, 5, 6}}},
        {"a data entry that ends right before the next EBR",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(2048, 0, 0x83, 1, 3);
         },
         {{5, 0, 2049, 3, 0x83}, {6, 0, 2053, 2, 0x83}}, {{0, ChainFault::None, 0}}},
        {"the last partition past the extended partition's end",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(2052, 0, 0x83, 1, 4);  // 2053 to 2056; the extended partition ends at 2055
         },
         {{5, 0, 2049, 2, 0x83}, {6, 0, 2053, 4, 0x83}}, {{0, ChainFault::LeavesPlace, 6}}},
        {"a partition past the disk's end, and the one after it",
         [](ChainDisk& d) {
             d.Entry(0, 0, 0x05, 2048, 1000);
             d.Entry(2048, 0, 0x07, 1, 500).Entry(2048, 1, 0x05, 600, 10);
             d.Entry(2648, 0, 0x0B, 1, 5);
         },
         {{5, 0, 2049, 500, 0x07}, {6, 0, 2649, 5, 0x0B}}, {{0, ChainFault::LeavesPlace, 5}}, 2048 + 400},
        // fdisk links a partition made before the last one backwards, its EBR right before it,
        // and the first EBR stays at the extended partition's start, far from its partition.
        {"a chain made out of disk order",
         [](ChainDisk& d) {
             d.Entry(0, 1, 0x05, 6144, 59392);
             d.Entry(6144, 0, 0x83, 24576, 4096).Entry(6144, 1, 0x05, 8192, 6144);
             d.Entry(14336, 0, 0x83, 2048, 4096).Entry(14336, 1, 0x05, 1, 6143);
             d.Entry(6145, 0, 0x83, 2047, 4096);
         },
         {{5, 1, 30720, 4096, 0x83}, {6, 1, 16384, 4096, 0x83}, {7, 1, 8192, 4096, 0x83}},
         {{1, ChainFault::None, 0}}},
        // fdisk's "fix partitions order": the second EBR in the sector after the first.
        {"a chain sorted by fdisk",
         [](ChainDisk& d) {
             d.Entry(0, 1, 0x05, 6144, 59392);
             d.Entry(6144, 0, 0x83, 2048, 4096).Entry(6144, 1, 0x05, 1, 14335);
             d.Entry(6145, 0, 0x83, 10239, 4096).Entry(6145, 1, 0x05, 8192, 20480);
             d.Entry(14336, 0, 0x83, 16384, 4096);
         },
         {{5, 1, 8192, 4096, 0x83}, {6, 1, 16384, 4096, 0x83}, {7, 1, 30720, 4096, 0x83}},
         {{1, ChainFault::None, 0}}},
        {"an EBR without 55 AA",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.At(2052)[0x1FF] = 0x00;
         },
         ChainRows(0, 2048, 1), {{0, ChainFault::BadEbr, 0}}},
        {"a link to a sector of zeros", [](ChainDisk& d) { d.Chain(0, 2048, 2).sectors.erase(2052); },
         ChainRows(0, 2048, 1), {{0, ChainFault::BadEbr, 0}}},
        {"an EBR read that fails",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.failing.insert(2056);
         },
         ChainRows(0, 2048, 2), {{0, ChainFault::BadEbr, 0}}},
        {"a first EBR that cannot be read",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 1);
             d.failing.insert(2048);
         },
         {}, {{0, ChainFault::BadEbr, 0}}},
        {"two data entries: the first is listed, and the walk goes on",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2052, 3, 0x07, 2, 1);
         },
         ChainRows(0, 2048, 3), {{0, ChainFault::TwoEntries, 0}}},
        {"two links: the walk ends at that EBR, its partition listed",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 3);
             d.Entry(2048, 2, 0x85, 8, 4);
         },
         ChainRows(0, 2048, 1), {{0, ChainFault::TwoEntries, 0}}},
        {"exactly 128", [](ChainDisk& d) { d.Chain(0, 2048, 128); }, ChainRows(0, 2048, 128),
         {{0, ChainFault::None, 0}}},
        {"129", [](ChainDisk& d) { d.Chain(0, 2048, 129); }, ChainRows(0, 2048, 128), {{0, ChainFault::TooMany, 0}}},
        {"130 EBRs that hold 3 partitions",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 130);
             for (unsigned i = 3; i < 130; ++i) d.Entry(2048 + 4 * i, 0, 0x83, 1, 0);
         },
         ChainRows(0, 2048, 3), {{0, ChainFault::None, 0}}},
        {"a chain of more EBRs than the walk reads",
         [](ChainDisk& d) {
             d.Chain(0, 2048, LOGICAL_EBR_LIMIT + 1);
             for (unsigned i = 3; i <= LOGICAL_EBR_LIMIT; ++i) d.Entry(2048 + 4 * i, 0, 0x83, 1, 0);
         },
         ChainRows(0, 2048, 3), {{0, ChainFault::TooManyEbrs, 0}}},
        {"exactly as many EBRs as the walk reads",
         [](ChainDisk& d) {
             d.Chain(0, 2048, LOGICAL_EBR_LIMIT);
             for (unsigned i = 3; i < LOGICAL_EBR_LIMIT; ++i) d.Entry(2048 + 4 * i, 0, 0x83, 1, 0);
         },
         ChainRows(0, 2048, 3), {{0, ChainFault::None, 0}}},
        {"the walk's EBRs used up by the first chain: the second reads none",
         [](ChainDisk& d) {
             d.Chain(0, 2048, LOGICAL_EBR_LIMIT);
             for (unsigned i = 0; i < LOGICAL_EBR_LIMIT; ++i) d.Entry(2048 + 4 * i, 0, 0x83, 1, 0);
             d.Chain(2, 8192, 2);
         },
         {}, {{0, ChainFault::None, 0}, {2, ChainFault::TooManyEbrs, 0}}},
        {"an extended entry without sectors is not walked",
         [](ChainDisk& d) {
             d.Chain(0, 2048, 2);
             d.Entry(0, 0, 0x05, 2048, 0);
         },
         {}, {}},
        {"two extended entries: the numbers go on",
         [](ChainDisk& d) { d.Chain(1, 2048, 2).Chain(3, 8192, 3); },
         Join(ChainRows(1, 2048, 2), ChainRows(3, 8192, 3, 7)), {{1, ChainFault::None, 0}, {3, ChainFault::None, 0}}},
        {"the second chain goes past 128 on the disk",
         [](ChainDisk& d) { d.Chain(0, 2048, 127).Chain(2, 8192, 3); },
         Join(ChainRows(0, 2048, 127), ChainRows(2, 8192, 1, 132)),
         {{0, ChainFault::None, 0}, {2, ChainFault::TooMany, 0}}},
        {"a second extended entry over the first one's EBRs",
         [](ChainDisk& d) { d.Chain(0, 2048, 2).Entry(0, 1, 0x0F, 2048, 8); }, ChainRows(0, 2048, 2),
         {{0, ChainFault::None, 0}, {1, ChainFault::Loop, 0}}},
        {"an extended entry after a boot record's entry is not walked",
         [](ChainDisk& d) {
             d.Chain(1, 2048, 1);
             d.At(0)[0x1BE] = 0x29;  // a status byte that is neither 00 nor 80: a boot record from here
             d.At(0)[0x1C2] = 0x07;
         },
         {}, {}},
        {"starts and counts near 2^32 add up without wrapping",
         [](ChainDisk& d) {
             d.Entry(0, 0, 0x0F, 0xFFFFFF00u, 0xFFFFFFFFu);
             d.Entry(0xFFFFFF00u, 0, 0x83, 0x10, 0xFFFFFF00u).Entry(0xFFFFFF00u, 1, 0x05, 0xFFFFFFF0u, 0x10);
             d.Entry(0xFFFFFF00ull + 0xFFFFFFF0u, 0, 0x07, 1, 0x0E);
         },
         {{5, 0, 0xFFFFFF10ull, 0xFFFFFF00u, 0x83}, {6, 0, 0x1FFFFFEF1ull, 0x0E, 0x07}}, {{0, ChainFault::None, 0}}},
        {"a partition past the end of a long extended partition and of the disk",
         [](ChainDisk& d) {
             d.Entry(0, 0, 0x0F, 0xFFFFFF00u, 0xFFFFFFFFu);
             d.Entry(0xFFFFFF00u, 0, 0x83, 0xFFFFFFFFu, 0xFFFFFFFFu);
         },
         {{5, 0, 0xFFFFFF00ull + 0xFFFFFFFFu, 0xFFFFFFFFu, 0x83}}, {{0, ChainFault::LeavesPlace, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChainDisk disk;
        disk.At(0)[0x1FE] = 0x55;
        disk.At(0)[0x1FF] = 0xAA;
        c.make(disk);
        std::unique_ptr<LogicalChains> chains = Walk(disk, c.diskSectors);
        std::vector<Row> rows;
        for (unsigned i = 0; i < chains->count && i < LOGICAL_PARTITION_LIMIT; ++i) {
            const LogicalPartition& p = chains->parts[i];
            rows.push_back({p.number, p.extendedEntry, p.firstLba, p.sectorCount, p.typeCode});
        }
        EXPECT_EQ(rows, c.rows);
        unsigned walked = 0;
        for (unsigned j = 0; j < 4; ++j) {
            const ChainState& chain = chains->chains[j];
            if (!chain.extended) {
                EXPECT_EQ(chain.count, 0u) << "entry " << j;
                EXPECT_EQ(chain.fault, ChainFault::None) << "entry " << j;
                continue;
            }
            ASSERT_LT(walked, c.stops.size()) << "entry " << j << " walked";
            const Stop& stop = c.stops[walked++];
            EXPECT_EQ(j, stop.entry);
            EXPECT_EQ(int(chain.fault), int(stop.fault)) << "entry " << j;
            EXPECT_EQ(chain.faultNumber, stop.faultNumber) << "entry " << j;
            EXPECT_EQ(chain.faultOther, stop.faultOther) << "entry " << j;
            // Each chain's rows lie together, from first on.
            unsigned own = 0;
            for (const Row& row : c.rows) own += row.extendedEntry == j;
            EXPECT_EQ(chain.count, own) << "entry " << j;
            for (unsigned i = chain.first; i < chain.first + chain.count; ++i) {
                EXPECT_EQ(chains->parts[i].extendedEntry, j);
            }
        }
        EXPECT_EQ(walked, c.stops.size());
        for (const auto& read : disk.reads) EXPECT_EQ(read.second, 1u) << "sector " << read.first << " read again";
        EXPECT_LE(disk.reads.size(), LOGICAL_EBR_LIMIT);
        EXPECT_EQ(disk.reads.count(0), 0u) << "sector zero is the caller's";
    }
}

// What a row keeps of its EBR: the place of its entry and the table as read, for the edit that
// compares the disk with it; the status byte as the entry has it.
TEST(EbrChain, KeepsEachPartitionsEbrTable) {
    ChainDisk disk;
    disk.Chain(2, 100, 2);
    disk.Entry(104, 3, 0x0C, 1, 2, 0x80).Entry(104, 0, 0x00, 0, 0);
    std::unique_ptr<LogicalChains> chains = Walk(disk, 0);
    ASSERT_EQ(chains->count, 2u);
    const LogicalPartition& second = chains->parts[1];
    EXPECT_EQ(second.number, 6u);
    EXPECT_EQ(second.extendedEntry, 2u);
    EXPECT_EQ(second.ebrLba, 104u);
    EXPECT_EQ(second.slot, 3u);
    EXPECT_EQ(second.status, RowStatus::Active);
    EXPECT_EQ(second.typeCode, 0x0C);
    EXPECT_EQ(std::vector<uint8_t>(second.table, second.table + 66),
              std::vector<uint8_t>(disk.At(104).begin() + 0x1BE, disk.At(104).end()));
    EXPECT_EQ(chains->parts[0].status, RowStatus::Inactive);
    EXPECT_EQ(chains->parts[0].ebrLba, 100u);
    EXPECT_EQ(chains->parts[0].slot, 0u);
}

// With 4096-byte sectors every start and count is in those sectors, and the table still lies at
// 0x1BE of each EBR's sector.
TEST(EbrChain, FourKSectors) {
    ChainDisk disk;
    disk.sectorSize = 4096;
    disk.Chain(0, 256, 3, 0x07);
    std::unique_ptr<LogicalChains> chains = Walk(disk, 1024);
    ASSERT_EQ(chains->count, 3u);
    EXPECT_EQ(chains->parts[2].firstLba, 256u + 8 + 1);
    EXPECT_EQ(chains->chains[0].fault, ChainFault::None);
    EXPECT_EQ(disk.reads.size(), 3u);
    // A sector size the drive layer never gives reads nothing and says the chain cannot be read.
    ChainDisk odd;
    odd.Chain(0, 256, 3);
    odd.sectorSize = 520;
    auto none = std::make_unique<LogicalChains>();
    WalkLogicalChains(odd.At(0).data(), 520, 0, ReadChainDisk, &odd, none.get());
    EXPECT_EQ(none->count, 0u);
    EXPECT_EQ(none->chains[0].fault, ChainFault::BadEbr);
    EXPECT_TRUE(odd.reads.empty());
}
