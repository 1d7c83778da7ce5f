// The drive scan: drives 0 to 15, the first 4096 bytes of each, its first-sight backup, and one
// DiskRow per partition entry in drive-then-entry order.
#pragma once

#include <cstdint>

#include "core/sector_zero.h"

struct DiskRow {
    unsigned drive;  // 0 to 15
    unsigned entry;  // 0 to 3
    RowStatus status;
    uint64_t sizeKb;
    uint8_t typeCode;
    char volumeText[VOLUME_TEXT_LENGTH + 1];  // Pbr rows only; empty otherwise
};

// Receives each row as the scan makes it.
using RowSink = void (*)(const DiskRow& row, void* context);

// Yields the rows of one whole scan to sink, in order: by drive ascending, then by entry.
void ScanDrives(RowSink sink, void* context);
