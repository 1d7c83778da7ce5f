// The disk a table was saved from, and the tables that only Windows manages.
#include "core/edits/restore_checks.h"

#include <cstring>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_types.h"
#include "core/mbr/sector_zero.h"

namespace {

// Two missing texts count as equal, and a text present on one side only never matches. The
// characters are compared only when both are present, up to DISK_TEXT_SIZE of them.
bool SameText(bool hasA, const char* a, bool hasB, const char* b) {
    return hasA == hasB && (!hasA || std::strncmp(a, b, DISK_TEXT_SIZE) == 0);
}

// A dynamic disk's MBR (or EBR) entry type: the Logical Disk Manager's.
constexpr uint8_t LDM_ENTRY_TYPE = 0x42;

// Works on the code text that DescribeGptType gives for the GUID, so a change to those texts there
// changes the result here.
ManagedTable OfGptType(const uint8_t* guid) {
    const char* code = DescribeGptType(guid).code;
    if (std::strcmp(code, "4200") == 0 || std::strcmp(code, "4201") == 0) return ManagedTable::Dynamic;
    if (std::strcmp(code, "4202") == 0) return ManagedTable::StorageSpaces;
    return ManagedTable::None;
}

// The header of the copy an array sector belongs to, or null.
const uint8_t* HeaderOf(const TableImage& table, TableSectorRole arrayRole) {
    TableSectorRole role =
        arrayRole == TableSectorRole::PrimaryArray ? TableSectorRole::PrimaryHeader : TableSectorRole::BackupHeader;
    for (unsigned i = 0; i < table.count; ++i) {
        if (table.sectors[i].role == role) return TableSectorBytes(table, i);
    }
    return nullptr;
}

// The entries of array sector i that its header places there, each type checked.
ManagedTable OfArraySector(const TableImage& table, unsigned i) {
    const TableSector& sector = table.sectors[i];
    const uint8_t* header = HeaderOf(table, sector.role);
    unsigned size = table.sectorSize;
    // Without its header nothing says where the array starts or how large an entry is, so the
    // sector yields None.
    if (header == nullptr) return ManagedTable::None;
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    uint64_t arrayLba = ReadLe32(header + GPT_HEADER_ARRAY_LBA) | uint64_t(ReadLe32(header + GPT_HEADER_ARRAY_LBA + 4)) << 32;
    uint64_t count = ReadLe32(header + GPT_HEADER_ENTRY_COUNT);
    uint64_t entrySize = ReadLe32(header + GPT_HEADER_ENTRY_SIZE);
    // These tests come before the arithmetic below: the subtraction must not wrap, the divisor
    // must not be zero, and the distance must stay bounded before it is multiplied by the sector
    // size.
    if (sector.lba < arrayLba || entrySize < GPT_MIN_ENTRY_SIZE || entrySize % GPT_MIN_ENTRY_SIZE != 0 ||
        sector.lba - arrayLba > GPT_ARRAY_LIMIT) {
        return ManagedTable::None;
    }
    uint64_t first = (sector.lba - arrayLba) * size;  // of the array's bytes, where this sector begins
    const uint8_t* bytes = TableSectorBytes(table, i);
    // Rounds up to the first entry that starts in this sector. With 512-byte sectors and 128-byte
    // entries, the third array sector has first = 1024 and covers entries 8 to 11. With 1024-byte
    // entries, the second has first = 512, so at becomes 1024, already past its end, and nothing
    // is read.
    for (uint64_t at = (first + entrySize - 1) / entrySize * entrySize; at < first + size && at / entrySize < count;
         at += entrySize) {
        ManagedTable managed = OfGptType(bytes + (at - first));
        if (managed != ManagedTable::None) return managed;
    }
    return ManagedTable::None;
}

}  // namespace

// A value missing both then and now counts as the same; one reported only once is a mismatch.
bool IsDiskTableWasSavedFrom(const TableImage& saved, const DiskIdentity& now, unsigned sectorSize) {
    const DiskIdentity& then = saved.identity;
    return saved.sectorSize == sectorSize && then.hasLength == now.hasLength &&
           (!then.hasLength || then.length == now.length) &&
           SameText(then.hasModel, then.model, now.hasModel, now.model) &&
           SameText(then.hasSerial, then.serial, now.hasSerial, now.serial);
}

// The first managed type found, in the order of the image's sectors, decides the answer. Header
// sectors are not examined themselves; they serve only to place the entries of array sectors.
ManagedTable WindowsManagedTable(const TableImage& table) {
    for (unsigned i = 0; i < table.count; ++i) {
        const TableSector& sector = table.sectors[i];
        const uint8_t* bytes = TableSectorBytes(table, i);
        if (sector.role == TableSectorRole::SectorZero || sector.role == TableSectorRole::Ebr) {
            for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
                // A boot record's bytes there are no entry.
                if (sector.role == TableSectorRole::SectorZero && IsPbrEntry(bytes, j)) continue;
                if (bytes[PARTITION_TABLE_OFFSET + j * PARTITION_ENTRY_SIZE + ENTRY_TYPE] == LDM_ENTRY_TYPE) {
                    return ManagedTable::Dynamic;
                }
            }
        } else if (sector.role == TableSectorRole::PrimaryArray || sector.role == TableSectorRole::BackupArray) {
            ManagedTable managed = OfArraySector(table, i);
            if (managed != ManagedTable::None) return managed;
        }
    }
    return ManagedTable::None;
}
