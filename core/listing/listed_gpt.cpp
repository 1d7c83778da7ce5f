// The GPT listing of every drive, kept in static storage so that a refresh allocates nothing.
#include "core/listing/listed_gpt.h"

#include <cstring>

#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

static ListedGpt g_gpts[DRIVE_COUNT];
static GptDisk g_workspace;
// Raw drives take only transfers into buffers aligned to their sector, which the reader's own
// buffers inside GptDisk are not; reads land here first.
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_bounce[GPT_ARRAY_LIMIT];
static unsigned g_readSectorSize = DEFAULT_LOGICAL_SECTOR_SIZE;

const ListedGpt& ListedGptOf(unsigned n) {
    // Not const: a const object of this size would be stored in the executable, zeros and all.
    static ListedGpt NONE;
    return n < DRIVE_COUNT ? g_gpts[n] : NONE;
}

const GptRow* ListedGptRow(unsigned n, unsigned number) {
    const ListedGpt& listed = ListedGptOf(n);
    if (!listed.read) return nullptr;
    for (unsigned i = 0; i < listed.rowCount; ++i) {
        if (listed.rows[i].number == number) return &listed.rows[i];
    }
    return nullptr;
}

GptDisk& GptWorkspace() { return g_workspace; }

void SetGptReadSectorSize(unsigned sectorSize) { g_readSectorSize = sectorSize; }

bool ReadGptSectors(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    uint64_t bytes = uint64_t(count) * g_readSectorSize;
    if (bytes == 0 || bytes > sizeof g_bounce || lba > UINT64_MAX / g_readSectorSize) return false;
    if (!ReadDriveAt(static_cast<DriveHandle>(context), lba * g_readSectorSize, g_bounce, unsigned(bytes))) {
        return false;
    }
    std::memcpy(buffer, g_bounce, size_t(bytes));
    return true;
}

void ForgetDriveGpt(unsigned n) {
    if (n >= DRIVE_COUNT) return;
    g_gpts[n].read = false;
    g_gpts[n].rowCount = 0;
}

void ListDriveGpt(unsigned n, DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize,
                  uint64_t diskLength) {
    ForgetDriveGpt(n);
    if (n >= DRIVE_COUNT) return;
    ListedGpt& listed = g_gpts[n];
    GptDisk& disk = g_workspace;
    SetGptReadSectorSize(sectorSize);
    if (!ReadGpt(sectorZero, sectorSize, diskLength, ReadGptSectors, drive, &disk)) return;
    listed.read = true;
    listed.problem = disk.problem;
    listed.problemPartitions[0] = disk.problemPartitions[0];
    listed.problemPartitions[1] = disk.problemPartitions[1];
    listed.sectorSize = sectorSize;
    listed.diskLength = diskLength;
    listed.primaryLba = disk.primary.lba;
    listed.backupLba = disk.backup.lba;
    // A header that could not be read leaves its buffer as it was: zeros here, never stale bytes.
    bool primaryRead = (disk.primary.faults & GPT_FAULT_UNREADABLE) == 0;
    bool backupRead = (disk.backup.faults & (GPT_FAULT_UNREADABLE | GPT_FAULT_PAST_END)) == 0;
    std::memset(listed.primaryHeader, 0, sizeof listed.primaryHeader);
    std::memset(listed.backupHeader, 0, sizeof listed.backupHeader);
    if (primaryRead) std::memcpy(listed.primaryHeader, disk.primary.header, sectorSize);
    if (backupRead) std::memcpy(listed.backupHeader, disk.backup.header, sectorSize);
    unsigned count = GptEntryCount(disk);
    for (unsigned i = 0; i < count && listed.rowCount < GPT_ENTRY_LIMIT; ++i) {
        if (GptEntryRow(disk, i, &listed.rows[listed.rowCount])) ++listed.rowCount;
    }
}
