// The warnings of a type rewrite and the hide and unhide codes.
#include "core/mbr/type_warnings.h"

static bool IsExtended(uint8_t code) { return code == 0x05 || code == 0x0F || code == 0x85; }

unsigned TypeChangeWarnings(uint8_t oldCode, uint8_t newCode, TypeWarning out[TYPE_WARNING_LIMIT]) {
    unsigned count = 0;
    if (oldCode == 0xEE || newCode == 0xEE) out[count++] = TypeWarning::Gpt;
    if (oldCode == 0x42 || newCode == 0x42) out[count++] = TypeWarning::Dynamic;
    if (oldCode == 0xE7 || newCode == 0xE7) out[count++] = TypeWarning::StorageSpaces;
    if (oldCode == RECOVERY_TYPE || newCode == RECOVERY_TYPE) out[count++] = TypeWarning::Recovery;
    // 05 to 0F stays an extended partition: Windows reads its logical partitions the same way.
    if (IsExtended(oldCode) != IsExtended(newCode)) out[count++] = TypeWarning::Extended;
    if (newCode == 0x00) out[count++] = TypeWarning::Empty;
    return count;
}

// The types Windows reads whose hidden forms it leaves alone: FAT12, FAT16 (small and large),
// NTFS or exFAT, FAT32 (CHS and LBA) and FAT16 LBA.
static bool IsHideable(uint8_t code) {
    switch (code) {
        case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
            return true;
        default:
            return false;
    }
}

bool HiddenTypeOf(uint8_t code, uint8_t* hidden) {
    if (!IsHideable(code)) return false;
    *hidden = uint8_t(code + 0x10);
    return true;
}

bool ShownTypeOf(uint8_t code, uint8_t* shown) {
    if (code < 0x10 || !IsHideable(uint8_t(code - 0x10))) return false;
    *shown = uint8_t(code - 0x10);
    return true;
}
