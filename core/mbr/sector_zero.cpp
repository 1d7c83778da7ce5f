// Classification of the partition entries of sector zero.
#include "core/mbr/sector_zero.h"

#include <cstring>

// A CHS address as one number in cylinder, head, sector order. The three bytes are head; sector in
// the low six bits with the cylinder's two high bits above them; the cylinder's low eight bits.
static uint32_t ChsOrder(const uint8_t* address) {
    uint32_t cylinder = uint32_t(address[1] & 0xC0) << 2 | address[2];
    uint32_t head = address[0];
    uint32_t sector = address[1] & 0x3F;
    return cylinder << 14 | head << 6 | sector;
}

bool IsPbrEntry(const uint8_t* sector, unsigned j) {
    const uint8_t* entry = sector + EntryOffset(j);
    uint8_t status = entry[ENTRY_STATUS];
    if (status != STATUS_ACTIVE && status != STATUS_INACTIVE) return true;
    // Read as 24-bit numbers the addresses put the cylinder's low byte above its high bits, so a
    // partition that crosses a multiple of 256 cylinders would look reversed; it counts as a boot
    // record only when the start is above the end in CHS order too.
    const uint8_t* start = entry + ENTRY_START_ADDRESS;
    const uint8_t* end = entry + ENTRY_END_ADDRESS;
    return ReadLe24(start) > ReadLe24(end) && ChsOrder(start) > ChsOrder(end);
}

// Size in KB of a volume of totalSectors sectors of bytesPerSector bytes, as a boot record gives
// it. Bytes per sector of zero gives 0.
static uint64_t BootRecordSizeKb(uint32_t bytesPerSector, uint32_t totalSectors) {
    // The three rules keep the integer divisions in the order a boot record's own fields suggest,
    // so 600-byte sectors count as whole KB; 64 bits keep large volumes from wrapping. Kept on
    // purpose, with the sizes they give for odd sector sizes: do not replace them by one product.
    if (bytesPerSector == 0) return 0;
    if (bytesPerSector < 1024) return totalSectors / (1024 / bytesPerSector);
    if (bytesPerSector == 1024) return totalSectors;
    return uint64_t(totalSectors) * (bytesPerSector / 1024);
}

static uint64_t EntrySizeKb(uint32_t sectorCount, unsigned logicalSectorSize) {
    if (logicalSectorSize == 0) logicalSectorSize = DEFAULT_LOGICAL_SECTOR_SIZE;
    return uint64_t(sectorCount) * logicalSectorSize / 1024;
}

bool ClassifyEntry(const uint8_t* sector, unsigned j, EntryInfo* info, unsigned logicalSectorSize) {
    const uint8_t* entry = sector + EntryOffset(j);
    if (ReadLe32(entry + ENTRY_START_ADDRESS) == 0) return false;  // start address and type code

    std::memset(info, 0, sizeof *info);
    if (!IsPbrEntry(sector, j)) {
        info->status = entry[ENTRY_STATUS] == STATUS_ACTIVE ? RowStatus::Active : RowStatus::Inactive;
        info->typeCode = entry[ENTRY_TYPE];
        info->sizeKb = EntrySizeKb(ReadLe32(entry + ENTRY_SECTOR_COUNT), logicalSectorSize);
        return true;
    }
    info->status = RowStatus::Pbr;
    info->typeCode = sector[BOOT_MEDIA_BYTE];
    info->sizeKb = BootRecordSizeKb(ReadLe16(sector + BOOT_BYTES_PER_SECTOR),
                                    ReadLe32(sector + BOOT_TOTAL_SECTORS));
    std::memcpy(info->volumeText, sector + BOOT_VOLUME_TEXT, VOLUME_TEXT_LENGTH);
    info->volumeText[VOLUME_TEXT_LENGTH] = '\0';
    return true;
}
