// The drive scan: drives 0 to 15, the first 4096 bytes of each, its first-sight backup, and one
// DiskRow per partition entry in drive-then-entry order.
#pragma once

#include <cstdint>

#include "core/gpt/gpt_rows.h"
#include "core/mbr/ebr_chain.h"
#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

// A row of an MBR entry, of a used GPT entry listed after the protective entry's row, or of a
// logical partition listed after the row of the extended entry whose chain holds it.
struct DiskRow {
    unsigned drive;  // 0 to 15
    unsigned entry;  // 0 to 3; for a GPT or logical row, that of the entry it follows
    RowStatus status;
    uint64_t sizeKb;
    uint8_t typeCode;
    char volumeText[VOLUME_TEXT_LENGTH + 1];  // Pbr rows only; empty otherwise
    const GptRow* gpt;  // a GPT row: the entry as listed (ListedGptOf); null for an MBR row
    // A GPT row of a disk whose GPT has a problem (ListedGpt::problem); the protective row of one
    // whose GPT gives no row to mark, such as one that cannot be read at all.
    bool gptDamaged;
    const LogicalPartition* logical;  // a logical row: its partition (ListedLogicalOf); else null
    // A logical row of a chain whose walk stopped at a fault; the extended entry's own row where
    // that chain gave no row to mark.
    bool chainDamaged;
};

// Receives each row as the scan makes it.
using RowSink = void (*)(const DiskRow& row, void* context);

// Yields the rows of one whole scan to sink, in order: by drive ascending, then by entry; a GPT's
// rows, in entry order, right after the row of the first protective entry; the logical rows of an
// extended entry's chain, in chain order, right after that entry's row.
// Every drive that gives a byte gets its first-sight backup (WriteFirstSightBackup of
// platform/drive_io.h), named by the backup pattern. The scan forms that pattern itself
// (InitBackupNamePattern) when nothing has formed it yet, so a caller cannot lose the backups by
// not knowing of it; a pattern formed by the caller is kept, one without a stem too.
void ScanDrives(RowSink sink, void* context);

// A drive as the last scan saw it: what an edit compares the disk with before it writes.
struct ListedDrive {
    alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t start[SCAN_READ_SIZE];  // as read; zeros past a short read
    bool listed;            // the drive opened and gave at least one byte
    unsigned sectorSize;    // the logical sector size, where the scan asked for it; else 0
    DiskIdentity identity;  // what the system said of it at the scan
};
// Drive n (0 to 15) as the last scan left it; a drive that did not open or gave no byte is not
// listed.
const ListedDrive& ListedDriveOf(unsigned n);
