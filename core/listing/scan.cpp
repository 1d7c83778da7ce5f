// The drive scan that every refresh runs.
#include "core/listing/scan.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/listed_logical.h"
#include "platform/drive_io.h"

// The rows of a drive's GPT as listed, after the protective row of entry j.
static void YieldGptRows(unsigned drive, unsigned j, RowSink sink, void* context) {
    const ListedGpt& gpt = ListedGptOf(drive);
    for (unsigned i = 0; i < gpt.rowCount; ++i) {
        const GptRow& entry = gpt.rows[i];
        DiskRow row;
        row.drive = drive;
        row.entry = j;
        row.status = RowStatus::Inactive;
        row.sizeKb = entry.sizeKb;
        row.typeCode = GPT_PROTECTIVE_TYPE;
        row.volumeText[0] = '\0';
        row.gpt = &entry;
        row.gptDamaged = gpt.problem != GptProblem::None;
        row.logical = nullptr;
        row.chainDamaged = false;
        sink(row, context);
    }
}

// The rows of the logical partitions in the chain of extended entry j, in chain order, after its row.
static void YieldLogicalRows(unsigned drive, unsigned j, unsigned logicalSectorSize, RowSink sink, void* context) {
    const LogicalChains& chains = ListedLogicalOf(drive);
    const ChainState& chain = chains.chains[j];
    for (unsigned i = chain.first; i < chain.first + chain.count && i < chains.count; ++i) {
        const LogicalPartition& part = chains.parts[i];
        DiskRow row;
        row.drive = drive;
        row.entry = j;
        row.status = part.status;
        row.sizeKb = part.sectorCount * logicalSectorSize / 1024;  // below 2^44: never wraps
        row.typeCode = part.typeCode;
        row.volumeText[0] = '\0';
        row.gpt = nullptr;
        row.gptDamaged = false;
        row.logical = &part;
        row.chainDamaged = chain.fault != ChainFault::None;
        sink(row, context);
    }
}

// The rows of one drive's sector zero, in entry order; stops after a Pbr row.
static void ClassifyDrive(unsigned drive, const uint8_t* sector, unsigned logicalSectorSize, RowSink sink,
                   void* context) {
    bool gptShown = false;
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
        row.gpt = nullptr;
        const bool protective = info.typeCode == GPT_PROTECTIVE_TYPE && info.status != RowStatus::Pbr && !gptShown;
        // A GPT with a problem and no row of its own is marked on its protective row, never left
        // unsaid.
        const ListedGpt& gpt = ListedGptOf(drive);
        row.gptDamaged = protective && gpt.read && gpt.problem != GptProblem::None && gpt.rowCount == 0;
        row.logical = nullptr;
        // A chain that stopped at a fault before giving any row is marked on its extended row, as
        // a GPT with no row of its own is on its protective row.
        const ChainState& chain = ListedLogicalOf(drive).chains[j];
        const bool walked = info.status != RowStatus::Pbr && chain.extended;
        row.chainDamaged = walked && chain.fault != ChainFault::None && chain.count == 0;
        sink(row, context);
        if (walked) YieldLogicalRows(drive, j, logicalSectorSize, sink, context);
        if (protective) {
            gptShown = true;
            YieldGptRows(drive, j, sink, context);
        }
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

// The drives of the last scan. Static, and read into in place: a refresh allocates nothing, and
// some card readers refuse a transfer into a buffer not aligned to their sector, which the
// 4-byte-aligned stack of 32-bit Windows does not promise.
static ListedDrive g_listed[DRIVE_COUNT];

const ListedDrive& ListedDriveOf(unsigned n) {
    // Not const: a const object of this size would be stored in the executable, zeros and all.
    static ListedDrive NONE;
    return n < DRIVE_COUNT ? g_listed[n] : NONE;
}

void ScanDrives(RowSink sink, void* context) {
    // The backups need names before the first one is written; once formed, the pattern stays.
    if (!BackupNamePatternFormed()) InitBackupNamePattern();
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
        ListedDrive& listed = g_listed[n];
        listed.listed = false;
        listed.sectorSize = 0;
        ForgetDriveGpt(n);
        ForgetDriveLogical(n);
        DriveHold drive(OpenDriveForScan(n));
        if (!drive.IsOpen()) continue;
        uint8_t* buffer = listed.start;
        std::memset(buffer, 0, SCAN_READ_SIZE);
        unsigned got = ReadDriveStart(drive.Get(), buffer, SCAN_READ_SIZE);  // a short read leaves zeros
        // Asked only when needed: the query is a system call of its own on every drive.
        bool partitionRows = HasPartitionRows(buffer);
        unsigned sectorSize = partitionRows ? DriveLogicalSectorSize(drive.Get()) : DEFAULT_LOGICAL_SECTOR_SIZE;
        if (partitionRows) listed.sectorSize = sectorSize;
        // A drive that gave no byte (a card reader without a card, media not ready) has nothing to
        // keep yet and no row; its backup is taken the first time it reads, so the zeros never
        // take its place.
        if (got > 0) {
            ReportDiskIdentity(drive.Get(), &listed.identity);
            listed.listed = true;
            // Only a protective entry makes the reader read anything more of the disk.
            if (partitionRows && HasProtectiveEntry(buffer)) {
                ListDriveGpt(n, drive.Get(), buffer, sectorSize, listed.identity.hasLength ? listed.identity.length : 0);
            }
            // Only an extended entry makes the walk read its EBRs.
            if (partitionRows) {
                uint64_t diskSectors = listed.identity.hasLength ? listed.identity.length / sectorSize : 0;
                ListDriveLogical(n, drive.Get(), buffer, sectorSize, diskSectors);
            }
        }
        drive.Close();
        if (got > 0) WriteFirstSightBackup(n, buffer);
        ClassifyDrive(n, buffer, sectorSize, sink, context);
    }
}
