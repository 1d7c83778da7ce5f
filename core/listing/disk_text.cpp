// The words a disk is named with.
#include "core/listing/disk_text.h"

#include <cstring>

#include "core/listing/row_text.h"

// Joins what is known of a disk into one comma-separated line, each part appended at a shared
// running length, and drops the whole text if one part does not fit.
const char* BusName(unsigned bus) {
    // STORAGE_BUS_TYPE, in its order; 0 is BusTypeUnknown.
    static const char* const NAMES[] = {
        nullptr, "SCSI", "ATAPI", "ATA", "1394", "SSA", "Fibre Channel", "USB", "RAID", "iSCSI", "SAS",
        "SATA", "SD", "MMC", "Virtual", "File-backed virtual", "Storage Spaces", "NVMe", "SCM", "UFS",
    };
    return bus < sizeof NAMES / sizeof NAMES[0] ? NAMES[bus] : nullptr;
}

// Appends ", " (unless first) and text; false when it does not fit.
static bool AppendPart(char* out, size_t outSize, size_t* used, const char* text) {
    // Keyed to what was written, not to the part's position, so a disk without a model starts with
    // its size and no stray comma.
    size_t comma = *used == 0 ? 0 : 2;
    size_t length = std::strlen(text);
    // Equality fails too, as the terminator needs a byte: ", USB" after 5 characters in a 10-byte
    // buffer is refused.
    if (comma + length >= outSize - *used) return false;
    std::memcpy(out + *used, ", ", comma);
    std::memcpy(out + *used + comma, text, length + 1);
    *used += comma + length;
    return true;
}

size_t DescribeDisk(const DiskIdentity& disk, const char* removableWord, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    size_t used = 0;
    const char* bus = disk.hasBus ? BusName(disk.bus) : nullptr;
    // Each clause passes when its part is absent; the first that does not fit stops the rest.
    bool fits = (!disk.hasModel || disk.model[0] == '\0' || AppendPart(out, outSize, &used, disk.model)) &&
                (!disk.hasLength || disk.length == 0 || AppendPart(out, outSize, &used, FormatSizeText(disk.length / 1024))) &&
                (bus == nullptr || AppendPart(out, outSize, &used, bus)) &&
                (!disk.hasBus || !disk.removable || AppendPart(out, outSize, &used, removableWord));
    if (!fits) {
        // Earlier parts may already be written.
        out[0] = '\0';
        return 0;
    }
    return used;
}
