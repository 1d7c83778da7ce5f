// The logical partitions of an extended partition: the chain of extended boot records (EBRs) that
// starts at a primary entry of an extended type, walked as Linux, fdisk and sfdisk read it.
//
// In each EBR the data entry is the first entry that is neither empty nor of an extended type, its
// start counted from that EBR; the link is the first entry of an extended type, its start counted
// from the start of the primary extended entry. Logical partitions are numbered from 5 across the
// whole disk, in primary-entry order and then chain order, as those tools number them.
#pragma once

#include <cstdint>

#include "core/mbr/sector_zero.h"

constexpr unsigned LOGICAL_PARTITION_LIMIT = 128;  // on one disk; more is a fault
constexpr unsigned FIRST_LOGICAL_NUMBER = 5;
// An EBR's table as the listing keeps it: its four entries and its boot signature (0x1BE-0x1FF).
constexpr unsigned EBR_TABLE_BYTES = 66;

// 05 (CHS), 0F (LBA) and 85 (Linux extended).
bool IsExtendedType(uint8_t code);

// Why a chain's walk stopped before its end; every logical row of that chain is then marked.
enum class ChainFault {
    None,
    Loop,         // an EBR links back to a sector already passed
    LinkOutside,  // a link points outside the extended partition
    LeavesPlace,  // a logical partition does not lie after its EBR and before the next one, inside
                  // the extended partition and the disk
    BadEbr,       // an EBR without 55 AA, or that cannot be read
    TwoEntries,   // an EBR with two data entries or two links
    TooMany,      // more than LOGICAL_PARTITION_LIMIT logical partitions on the disk, or a chain
                  // longer than LOGICAL_PARTITION_LIMIT + 1 EBRs (those without a data entry too)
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

// The walk's result for one primary entry.
struct ChainState {
    bool extended;          // the primary entry is of an extended type and was walked
    ChainFault fault;
    unsigned faultNumber;   // LeavesPlace: the number of the partition that leaves its place
    unsigned first;         // index in LogicalChains::parts of its first logical partition
    unsigned count;         // how many were listed before the fault (all, without one)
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
// unknown). Never reads more than LOGICAL_PARTITION_LIMIT + 1 EBRs per chain; allocates nothing.
void WalkLogicalChains(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskSectors,
                       LogicalSectorReader read, void* context, LogicalChains* chains);
