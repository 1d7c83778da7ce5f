// The logical partitions of each drive as the last scan listed them: what their rows show, and
// what an edit of one of them compares the disk with before it writes.
#pragma once

#include "core/mbr/ebr_chain.h"

// Drive n's chains as the last scan walked them; a drive not listed, or past 15, has none.
const LogicalChains& ListedLogicalOf(unsigned n);
// The listed logical partition of that number (5, 6, ...) on drive n, or null.
const LogicalPartition* ListedLogicalPartition(unsigned n, unsigned number);
// The state of the chain that holds logical partition number on drive n, or null where none does.
const ChainState* ListedChainOf(unsigned n, unsigned number);

// Puts chains in the place of drive n's as a scan would have listed them: for the tests, which list
// logical partitions of their own making. Drives past 15 are left alone.
void SetListedLogical(unsigned n, const LogicalChains& chains);
