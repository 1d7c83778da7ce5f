// The list of partitions: filled from a scan, one item per row, and what it shows as one CRC-32.
#pragma once

#include <cstdint>

#include "core/listing/scan.h"

// Rebuilds the list from a new scan; says so when no row could be read.
void RefreshPartitionList();

// Fills the list with the rows of the last scan, made again from what it kept without reading a
// disk (YieldListedRows), as a refresh would have.
void ListLastScan();

// The texts of the rows the list was last filled with, in order, as one CRC-32; and the same of
// the rows a fresh scan gives now, which equal it where the list would show the same rows.
uint32_t ShownRowsCrc();
uint32_t ScannedRowsCrc();
