// The logical partitions of an extended partition: the chain of extended boot records (EBRs) that
// starts at a primary entry of an extended type, walked as Linux, fdisk and sfdisk read it.
//
// In each EBR the data entry is the first entry that is neither empty (no sectors) nor of an
// extended type, its start counted from that EBR; the link is the first entry of an extended type,
// its start counted from the start of the primary extended entry. Logical partitions are numbered
// from 5 across the whole disk, in primary-entry order and then chain order, as those tools number
// them. EBRs may lie anywhere inside the extended partition, in any order, before or after the
// partitions they describe: fdisk links a partition created before the last one backwards, and its
// "fix partitions order" puts the second EBR in the sector right after the first.
#pragma once

#include <cstdint>

#include "core/mbr/sector_zero.h"

constexpr unsigned LOGICAL_PARTITION_LIMIT = 128;  // on one disk; more is a fault
// The EBRs the walk reads of one disk, all its chains together: a sound chain gives a partition in
// every EBR but, at most, the first one (left with a link only where its partition was deleted), so
// no sound disk comes near it, and a walk of any disk ends after as many reads.
constexpr unsigned LOGICAL_EBR_LIMIT = 2 * LOGICAL_PARTITION_LIMIT;
constexpr unsigned FIRST_LOGICAL_NUMBER = 5;
// An EBR's table as the listing keeps it: its four entries and its boot signature (0x1BE-0x1FF).
constexpr unsigned EBR_TABLE_BYTES = 66;

// 05 (CHS), 0F (LBA) and 85 (Linux extended).
bool IsExtendedType(uint8_t code);

// What is wrong with a chain; every logical row of that chain is then marked. A fault of the chain
// itself stops the walk there (Loop, LinkOutside, BadEbr, two links, TooMany, TooManyEbrs); a
// partition in the wrong place, or a second data entry, does not: the walk goes on along the link.
enum class ChainFault {
    None,
    Loop,         // an EBR links back to a sector already passed
    LinkOutside,  // a link points outside the extended partition
    LeavesPlace,  // logical partition faultNumber ends outside the extended partition or the disk
    BadEbr,       // an EBR without 55 AA, or that cannot be read
    TwoEntries,   // an EBR with two data entries (the first is listed) or two links
    TooMany,      // more than LOGICAL_PARTITION_LIMIT logical partitions on the disk
    CoversEbr,    // logical partition faultNumber covers the EBR of partition faultOther (0: an EBR
                  // that holds none) of its chain, its own included: a file system made there
                  // would erase the chain from that EBR on
    Overlap,      // logical partitions faultNumber and faultOther of one chain overlap
    TooManyEbrs,  // the disk's chains go on past LOGICAL_EBR_LIMIT EBRs
};

// One logical partition as its EBR gives it.
struct LogicalPartition {
    unsigned number;         // 5, 6, ...
    unsigned extendedEntry;  // the primary entry (0 to 3) whose chain holds it
    uint64_t ebrLba;         // the EBR that holds its entry, in logical sectors
    unsigned slot;           // its entry within that EBR, 0 to 3
    uint8_t table[EBR_TABLE_BYTES];  // that EBR's bytes 0x1BE-0x1FF as read: what an edit compares
    RowStatus status;        // Active or Inactive, from the entry's status byte
    uint8_t typeCode;
    uint64_t firstLba;       // absolute, in logical sectors
    uint64_t sectorCount;
};

// The walk's result for one primary entry. Where a chain has more than one fault, fault is the
// first: of its partitions in chain order, the first whose entry or place is wrong (a second data
// entry in its EBR, then an end outside, a covered EBR, an overlap with one before it); failing
// those, the fault that stopped the walk.
struct ChainState {
    bool extended;          // the primary entry is of an extended type and was walked
    ChainFault fault;
    unsigned faultNumber;   // LeavesPlace, CoversEbr, Overlap: the partition named first
    unsigned faultOther;    // CoversEbr, Overlap: the partition named second
    unsigned first;         // index in LogicalChains::parts of its first logical partition
    unsigned count;         // how many were listed: all that the walk reached
};

struct LogicalChains {
    unsigned count;  // over every chain of the disk
    LogicalPartition parts[LOGICAL_PARTITION_LIMIT];
    ChainState chains[PARTITION_ENTRY_COUNT];
};

// Reads one logical sector (the walk's sectorSize bytes) at lba into buffer; false when it cannot.
using LogicalSectorReader = bool (*)(void* context, uint64_t lba, uint8_t* buffer);

// Walks every chain of sector zero (read as a partition table) into *chains, reading each EBR once
// through read. diskSectors bounds the partitions where the system gave the disk's length (0:
// unknown). Never reads more than LOGICAL_EBR_LIMIT EBRs; allocates nothing.
void WalkLogicalChains(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskSectors,
                       LogicalSectorReader read, void* context, LogicalChains* chains);
