// The drive scan that every refresh runs.
#include "core/scan.h"

#include <cstring>

#include "platform/drive_io.h"

// The rows of one drive's sector zero, in entry order; stops after a Pbr row.
static void ClassifyDrive(unsigned drive, const uint8_t* sector, unsigned logicalSectorSize, RowSink sink,
                   void* context) {
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        EntryInfo info;
        if (!ClassifyEntry(sector, j, &info, logicalSectorSize)) continue;
        DiskRow row;
        row.drive = drive;
        row.entry = j;
        row.status = info.status;
        row.sizeKb = info.sizeKb;
        row.typeCode = info.typeCode;
        std::memcpy(row.volumeText, info.volumeText, sizeof row.volumeText);
        sink(row, context);
        if (info.status == RowStatus::Pbr) break;  // the rest of the sector is boot code
    }
}

// Only partition-table rows count in logical sectors, and they come before any boot-record row:
// a sector whose first entry present is a boot record, or that has none, needs no size.
static bool HasPartitionRows(const uint8_t* sector) {
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        EntryInfo info;
        if (ClassifyEntry(sector, j, &info)) return info.status != RowStatus::Pbr;
    }
    return false;
}

void ScanDrives(RowSink sink, void* context) {
    // The backups need names before the first one is written; once formed, the pattern stays.
    if (!BackupNamePatternFormed()) InitBackupNamePattern();
    uint8_t buffer[SCAN_READ_SIZE];
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
        DriveHold drive(OpenDriveForScan(n));
        if (!drive.IsOpen()) continue;
        std::memset(buffer, 0, sizeof buffer);
        unsigned got = ReadDriveStart(drive.Get(), buffer, sizeof buffer);  // a short read leaves zeros
        // Asked only when needed: the query is a system call of its own on every drive.
        unsigned sectorSize =
            HasPartitionRows(buffer) ? DriveLogicalSectorSize(drive.Get()) : DEFAULT_LOGICAL_SECTOR_SIZE;
        drive.Close();
        // A drive that gave no byte (a card reader without a card, media not ready) has nothing to
        // keep yet; its backup is taken the first time it reads, so the zeros never take its place.
        if (got > 0) WriteFirstSightBackup(n, buffer);
        ClassifyDrive(n, buffer, sectorSize, sink, context);
    }
}
