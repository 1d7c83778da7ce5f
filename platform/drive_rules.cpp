// The decisions of the drive layer that need no system: which sector size to trust and which
// volume extents lie over the bytes an edit writes. Portable and calling nothing of the drive
// layer itself, so every implementation of it and the host tests share them.
#include "platform/drive_rules.h"

static bool IsUsableSectorSize(unsigned size) {
    return size >= MIN_LOGICAL_SECTOR_SIZE && size <= MAX_LOGICAL_SECTOR_SIZE && (size & (size - 1)) == 0;
}

unsigned ChooseLogicalSectorSize(const SectorSizeReport& report) {
    // A size the cycle cannot handle is treated as no answer: the 512-byte path then either works
    // or fails its read, and never touches bytes past the first sector.
    if (IsUsableSectorSize(report.geometry)) return report.geometry;
    if (IsUsableSectorSize(report.alignment)) return report.alignment;
    return MIN_LOGICAL_SECTOR_SIZE;
}

bool ExtentOverlaps(const DiskExtent& extent, unsigned disk, uint64_t offset, uint64_t length) {
    if (extent.disk != disk || extent.length == 0 || length == 0) return false;
    // Differences instead of end offsets, which could pass 2^64.
    if (extent.offset <= offset) return offset - extent.offset < extent.length;
    return extent.offset - offset < length;
}

bool ExtentOverlapsAny(const DiskExtent& extent, unsigned disk, const DiskRange* ranges, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (ExtentOverlaps(extent, disk, ranges[i].offset, ranges[i].length)) return true;
    }
    return false;
}
