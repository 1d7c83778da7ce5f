// The GPT reader: both copies read with their CRCs, the backup found, and the copy to list.
#include "core/gpt/gpt.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/gpt/gpt_checks.h"
#include "core/gpt/gpt_fields.h"
#include "core/mbr/sector_zero.h"

namespace {

bool IsSupportedSectorSize(unsigned size) {
    return size >= 512 && size <= GPT_MAX_SECTOR_SIZE && (size & (size - 1)) == 0;
}

// Every check of one copy whose header is at lba. Checks go on past a failure wherever what they
// read is still bounded, so that faults holds every one found; the layout faults leave the
// array to be read, since they say where it lies, not that its bytes are bad.
void ReadCopy(GptReadRoutine read, void* context, unsigned sectorSize, uint64_t sectorCount,
              uint64_t lba, bool isPrimary, GptCopy* copy) {
    copy->lba = lba;
    uint8_t* header = copy->header;
    if (!read(context, lba, header, 1)) {
        copy->faults |= GPT_FAULT_UNREADABLE;
        return;
    }
    if (std::memcmp(header + GPT_HEADER_SIGNATURE, "EFI PART", 8) != 0) {
        copy->faults |= GPT_FAULT_NO_SIGNATURE;
        return;
    }
    if (ReadLe32(header + GPT_HEADER_REVISION) != GPT_REVISION) {
        copy->faults |= GPT_FAULT_REVISION;
        return;
    }

    copy->headerSize = ReadLe32(header + GPT_HEADER_SIZE);
    if (copy->headerSize < GPT_MIN_HEADER_SIZE || copy->headerSize > sectorSize) {
        copy->faults |= GPT_FAULT_HEADER_SIZE;
    } else if (HeaderCrc(header, copy->headerSize) != ReadLe32(header + GPT_HEADER_CRC)) {
        copy->faults |= GPT_FAULT_HEADER_CRC;
    }

    // The fields below all lie in the first 92 bytes, which every sector size taken holds.
    copy->myLba = ReadLe64(header + GPT_HEADER_MY_LBA);
    copy->alternateLba = ReadLe64(header + GPT_HEADER_ALTERNATE_LBA);
    copy->firstUsable = ReadLe64(header + GPT_HEADER_FIRST_USABLE);
    copy->lastUsable = ReadLe64(header + GPT_HEADER_LAST_USABLE);
    copy->arrayLba = ReadLe64(header + GPT_HEADER_ARRAY_LBA);
    copy->entryCount = ReadLe32(header + GPT_HEADER_ENTRY_COUNT);
    copy->entrySize = ReadLe32(header + GPT_HEADER_ENTRY_SIZE);
    std::memcpy(copy->diskGuid, header + GPT_HEADER_DISK_GUID, GPT_GUID_SIZE);

    CheckHeaderLayout(copy, sectorCount, isPrimary);
    if (copy->entrySize < GPT_ENTRY_FIELDS_SIZE) copy->faults |= GPT_FAULT_ENTRY_TOO_SMALL;
    // In 64 bits: count and size are each up to 32 bits.
    const uint64_t arrayBytes = uint64_t(copy->entryCount) * copy->entrySize;
    if (copy->entryCount == 0 || copy->entryCount > GPT_ENTRY_LIMIT || arrayBytes > GPT_ARRAY_LIMIT) {
        copy->faults |= GPT_FAULT_ENTRY_COUNT;
    }
    if (copy->faults & (GPT_FAULT_ENTRY_TOO_SMALL | GPT_FAULT_ENTRY_COUNT)) return;

    const unsigned sectors = unsigned((arrayBytes + sectorSize - 1) / sectorSize);
    if (!CheckArrayPlace(copy, sectors, sectorCount)) return;

    if (!read(context, copy->arrayLba, copy->array, sectors)) {
        copy->faults |= GPT_FAULT_ARRAY_UNREADABLE;
        return;
    }
    copy->arraySectors = sectors;
    if (Crc32(copy->array, size_t(arrayBytes)) != ReadLe32(header + GPT_HEADER_ARRAY_CRC)) {
        copy->faults |= GPT_FAULT_ARRAY_CRC;
    }
}

void ResetCopy(GptCopy* copy) {
    // The buffers are left as they are: nothing reads them past what a read filled.
    copy->faults = 0;
    copy->lba = 0;
    copy->myLba = copy->alternateLba = copy->firstUsable = copy->lastUsable = copy->arrayLba = 0;
    copy->headerSize = copy->entryCount = copy->entrySize = 0;
    copy->arraySectors = 0;
    std::memset(copy->diskGuid, 0, sizeof copy->diskGuid);
}

}  // namespace

bool HasProtectiveEntry(const uint8_t* sectorZero) {
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        if (sectorZero[EntryOffset(j) + ENTRY_TYPE] == GPT_PROTECTIVE_TYPE && !IsPbrEntry(sectorZero, j)) {
            return true;
        }
    }
    return false;
}

bool IsHybridMbr(const uint8_t* sectorZero) {
    if (!HasProtectiveEntry(sectorZero)) return false;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const uint8_t type = sectorZero[EntryOffset(j) + ENTRY_TYPE];
        if (type != 0 && type != GPT_PROTECTIVE_TYPE && !IsPbrEntry(sectorZero, j)) return true;
    }
    return false;
}

namespace {
unsigned g_reads = 0;
}  // namespace

unsigned GptReadCount() { return g_reads; }

bool ReadGpt(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskLength, GptReadRoutine read,
             void* context, GptDisk* disk) {
    ++g_reads;
    if (!IsSupportedSectorSize(sectorSize) || read == nullptr || !HasProtectiveEntry(sectorZero)) return false;

    disk->sectorSize = sectorSize;
    disk->sectorCount = diskLength / sectorSize;
    disk->differences = 0;
    std::memset(&disk->table, 0, sizeof disk->table);
    disk->problemPartitions[0] = disk->problemPartitions[1] = 0;
    ResetCopy(&disk->primary);
    ResetCopy(&disk->backup);
    ReadCopy(read, context, sectorSize, disk->sectorCount, GPT_PRIMARY_LBA, true, &disk->primary);

    // The backup is where a primary that checks says, unless that is no place for it; else at the
    // disk's last sector; when the length is not known either, where the damaged primary says,
    // since the backup is checked on its own.
    const GptCopy& primary = disk->primary;
    uint64_t backupLba = 0;
    if (CopyChecks(primary) && primary.alternateLba > GPT_PRIMARY_LBA) {
        backupLba = primary.alternateLba;
    } else if (disk->sectorCount != 0) {
        backupLba = disk->sectorCount - 1;
    } else if (!(primary.faults & (GPT_FAULT_UNREADABLE | GPT_FAULT_NO_SIGNATURE | GPT_FAULT_REVISION))) {
        backupLba = primary.alternateLba;
    }
    if (backupLba <= GPT_PRIMARY_LBA) {
        disk->backup.lba = backupLba;
        disk->backup.faults = GPT_FAULT_UNREADABLE;
    } else if (disk->sectorCount != 0 && backupLba >= disk->sectorCount) {
        disk->backup.lba = backupLba;
        disk->backup.faults = GPT_FAULT_PAST_END;
    } else {
        ReadCopy(read, context, sectorSize, disk->sectorCount, backupLba, false, &disk->backup);
    }

    CheckCopies(disk);
    return true;
}

