// The comparison of a freshly read first sector and identity with what the list showed, and the
// few boot-sector fields a mounted file system rewrites by itself, which must not stop an edit.
#include "core/changes/disk_guard.h"

#include <cstring>

namespace {

// FAT12/16: the extended boot signature and the byte before it, which Windows uses as the dirty
// flag of the volume.
constexpr size_t FAT16_BOOT_SIGNATURE_AT = 0x26;
constexpr size_t FAT16_DIRTY_AT = 0x25;
// FAT32: sectors per FAT of the FAT12/16 layout (zero on FAT32), the extended boot signature
// and the dirty flag before it.
constexpr size_t FAT_SECTORS_PER_FAT16_AT = 0x16;
constexpr size_t FAT32_BOOT_SIGNATURE_AT = 0x42;
constexpr size_t FAT32_DIRTY_AT = 0x41;
constexpr uint8_t EXTENDED_BOOT_SIGNATURE = 0x29;
// exFAT: the file system name, VolumeFlags (two bytes) and PercentInUse.
constexpr size_t EXFAT_NAME_AT = 3;
constexpr char EXFAT_NAME[] = "EXFAT   ";
constexpr size_t EXFAT_NAME_LENGTH = sizeof EXFAT_NAME - 1;
constexpr size_t EXFAT_VOLUME_FLAGS_AT = 0x6A;
constexpr size_t EXFAT_PERCENT_IN_USE_AT = 0x70;
// The MBR's disk signature, which Windows writes on a disk it finds without one.
constexpr size_t DISK_SIGNATURE_AT = 0x1B8;
constexpr size_t DISK_SIGNATURE_LENGTH = 4;

bool IsFat16BootSector(const uint8_t* sector) { return sector[FAT16_BOOT_SIGNATURE_AT] == EXTENDED_BOOT_SIGNATURE; }

bool IsFat32BootSector(const uint8_t* sector) {
    return sector[FAT_SECTORS_PER_FAT16_AT] == 0 && sector[FAT_SECTORS_PER_FAT16_AT + 1] == 0 &&
           sector[FAT32_BOOT_SIGNATURE_AT] == EXTENDED_BOOT_SIGNATURE;
}

bool IsExfatBootSector(const uint8_t* sector) {
    return std::memcmp(sector + EXFAT_NAME_AT, EXFAT_NAME, EXFAT_NAME_LENGTH) == 0;
}

bool AllZero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

bool SameDiskSector(const uint8_t* listed, const uint8_t* fresh, unsigned size, bool allowNewSignature) {
    // Every field below lies in the first 512 bytes; a shorter comparison is no comparison of a
    // sector, and a guard that says "same" over a few bytes would let any disk through.
    if (listed == nullptr || fresh == nullptr || size < MIN_LOGICAL_SECTOR_SIZE) return false;

    // Bytes that may differ: at most a handful, all in the first sector's first 512 bytes.
    bool mayDiffer[MIN_LOGICAL_SECTOR_SIZE] = {};
    if (IsFat16BootSector(listed) && IsFat16BootSector(fresh)) mayDiffer[FAT16_DIRTY_AT] = true;
    if (IsFat32BootSector(listed) && IsFat32BootSector(fresh)) mayDiffer[FAT32_DIRTY_AT] = true;
    if (IsExfatBootSector(listed) && IsExfatBootSector(fresh)) {
        mayDiffer[EXFAT_VOLUME_FLAGS_AT] = true;
        mayDiffer[EXFAT_VOLUME_FLAGS_AT + 1] = true;
        mayDiffer[EXFAT_PERCENT_IN_USE_AT] = true;
    }
    if (allowNewSignature && AllZero(listed + DISK_SIGNATURE_AT, DISK_SIGNATURE_LENGTH)) {
        for (size_t i = 0; i < DISK_SIGNATURE_LENGTH; ++i) mayDiffer[DISK_SIGNATURE_AT + i] = true;
    }

    for (size_t i = 0; i < MIN_LOGICAL_SECTOR_SIZE; ++i) {
        if (listed[i] != fresh[i] && !mayDiffer[i]) return false;
    }
    return std::memcmp(listed + MIN_LOGICAL_SECTOR_SIZE, fresh + MIN_LOGICAL_SECTOR_SIZE,
                       size - MIN_LOGICAL_SECTOR_SIZE) == 0;
}

namespace {

// Texts are terminated within their buffer by the drive layer's rule; the bound keeps a text
// that is not from reading on.
bool SameText(const char (&a)[DISK_TEXT_SIZE], const char (&b)[DISK_TEXT_SIZE]) {
    return std::strncmp(a, b, DISK_TEXT_SIZE) == 0;
}

}  // namespace

bool SameDiskIdentity(const DiskIdentity& listed, const DiskIdentity& fresh) {
    if (listed.hasLength && !(fresh.hasLength && fresh.length == listed.length)) return false;
    if (listed.hasModel && !(fresh.hasModel && SameText(listed.model, fresh.model))) return false;
    if (listed.hasSerial && !(fresh.hasSerial && SameText(listed.serial, fresh.serial))) return false;
    return true;
}
