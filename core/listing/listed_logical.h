// The logical partitions of each drive as the last scan listed them: what their rows show, and
// what an edit of one of them compares the disk with before it writes.
#pragma once

#include "core/mbr/ebr_chain.h"
#include "platform/drive_io.h"

// Drive n's chains as the last scan walked them; a drive not listed, or past 15, has none.
const LogicalChains& ListedLogicalOf(unsigned n);
// The listed logical partition of that number (5, 6, ...) on drive n, or null.
const LogicalPartition* ListedLogicalPartition(unsigned n, unsigned number);
// The state of the chain that holds logical partition number on drive n, or null where none does.
const ChainState* ListedChainOf(unsigned n, unsigned number);

// Walks the chains of drive n through its open handle into the listing, after sector zero was
// read; forgets the drive's earlier chains first. EBRs are read as whole sectors of sectorSize
// bytes into an aligned buffer; diskSectors bounds the partitions (0: the system did not say).
// Allocates nothing.
void ListDriveLogical(unsigned n, DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize,
                      uint64_t diskSectors);
// Walks the chains of the drive open as drive, whose sector zero is sectorZero, into *chains, as a
// scan lists them but apart from the listing: what an edit compares the listing with under its
// locks. Reads as ListDriveLogical does; allocates nothing.
void WalkDriveChains(DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskSectors,
                     LogicalChains* chains);
// Forgets drive n's chains: the drive gave nothing at this scan, or has no extended entry.
void ForgetDriveLogical(unsigned n);
// Puts chains in the place of drive n's as a scan would have listed them: for the tests, which list
// logical partitions of their own making. Drives past 15 are left alone.
void SetListedLogical(unsigned n, const LogicalChains& chains);
