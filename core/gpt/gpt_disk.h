// What the GPT reader finds of a disk: each copy as read, the faults of each, where the two
// differ, the problems of the table, and the first problem the window names. Shared by the reader
// and its checks; only the reader fills it.
#pragma once

#include <cstdint>

#include "core/gpt/gpt_layout.h"

// What one copy failed. A copy checks, and can be listed, when it has none but the layout faults
// (GPT_LAYOUT_FAULTS): its header and its array were read and their CRCs hold. The first four end
// the checks of that copy (there is no header to check); the others leave the rest to be checked.
enum GptFault : uint32_t {
    // Its header sector could not be read, or for a backup, nothing said where to read it.
    GPT_FAULT_UNREADABLE = 1u << 0,
    GPT_FAULT_PAST_END = 1u << 1,          // backup only: it would lie past the disk's end
    GPT_FAULT_NO_SIGNATURE = 1u << 2,      // no "EFI PART": no header at all
    GPT_FAULT_REVISION = 1u << 3,          // a revision this layout is not known to hold
    GPT_FAULT_HEADER_SIZE = 1u << 4,       // below 92 or above the sector: its CRC not taken
    GPT_FAULT_HEADER_CRC = 1u << 5,
    GPT_FAULT_LOCATION = 1u << 6,          // MyLBA or AlternateLBA not where this copy lies
    GPT_FAULT_USABLE_RANGE = 1u << 7,      // empty, over a header, or past the disk's end
    GPT_FAULT_ENTRY_SIZE = 1u << 8,        // not 128 times a power of two
    GPT_FAULT_ENTRY_COUNT = 1u << 9,       // none, or more than the limits above: not read
    // Over a header, the usable range or the other copy's array, over sector zero, or past the end.
    GPT_FAULT_ARRAY_PLACE = 1u << 10,
    GPT_FAULT_ARRAY_UNREADABLE = 1u << 11, // the read failed, or the array lies where none can be read
    GPT_FAULT_ARRAY_CRC = 1u << 12,
    GPT_FAULT_ENTRY_TOO_SMALL = 1u << 13,  // below GPT_ENTRY_FIELDS_SIZE: no entry can be read
};
// The faults of where a copy's parts lie and how its array is cut: problems of the table
// (GPT_TABLE_LAYOUT), not of the copy's bytes, so a copy with them is still listed.
constexpr uint32_t GPT_LAYOUT_FAULTS =
    GPT_FAULT_LOCATION | GPT_FAULT_USABLE_RANGE | GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ARRAY_PLACE;

// Where two copies that each check differ.
enum GptDifference : uint32_t {
    GPT_DIFFERS_ENTRIES = 1u << 0,       // entry count, size or any entry byte
    GPT_DIFFERS_DISK_GUID = 1u << 1,
    GPT_DIFFERS_USABLE_RANGE = 1u << 2,
};

// Problems of the table that the CRCs cannot show: of the entries of the listed copy, and of the
// layout of every copy that checks.
enum GptTableProblem : unsigned {
    GPT_TABLE_OVERLAP,       // two used entries share a sector
    GPT_TABLE_OUTSIDE,       // a used entry reaches outside the usable range, or past the disk's end
    GPT_TABLE_BACKWARDS,     // a used entry's first sector lies after its last
    GPT_TABLE_SAME_GUID,     // two used entries have one unique GUID, which must be unique
    GPT_TABLE_LAYOUT,        // a copy that checks has a layout fault (GPT_LAYOUT_FAULTS)
    GPT_TABLE_PROBLEM_COUNT
};

// Every table problem found: how many of each kind (pairs of partitions for overlaps and shared
// GUIDs, partitions for the others, copies for the layout) and the first of each by partition
// number, (a, b) with a < b before (a, c) with b < c; numbers are entry index + 1, 0 where a kind
// names none.
struct GptTableCheck {
    unsigned count[GPT_TABLE_PROBLEM_COUNT];
    unsigned first[GPT_TABLE_PROBLEM_COUNT][2];
};

// The first problem of a disk, the one the window names: a copy's first (the faults and
// differences give the detail), then the table's in the order of GptTableProblem.
enum class GptProblem {
    None,
    PrimaryBad,      // the backup is listed
    BackupBad,       // bad or missing (GPT_FAULT_UNREADABLE or GPT_FAULT_PAST_END); the primary listed
    CopiesDisagree,  // both check but differ; the primary listed
    BothBad,         // nothing to list
    Overlap,
    OutsideUsable,
    EndsBeforeStart,
    SameUniqueGuid,
    Layout,
};

enum class GptListed { None, Primary, Backup };

// One copy as read: the header's sector and the entry array's sectors, exactly as the disk gave
// them, and the fields taken from the header. Buffers past what was read are never looked at.
struct GptCopy {
    uint32_t faults;
    uint64_t lba;  // where its header was read, or would have been
    uint64_t myLba;
    uint64_t alternateLba;
    uint64_t firstUsable;
    uint64_t lastUsable;
    uint64_t arrayLba;
    uint32_t headerSize;
    uint32_t entryCount;
    uint32_t entrySize;
    unsigned arraySectors;  // 0 unless the array was read
    uint8_t diskGuid[GPT_GUID_SIZE];
    uint8_t header[GPT_MAX_SECTOR_SIZE];
    uint8_t array[GPT_ARRAY_LIMIT];
};

// What ReadGpt found. About 560 KB: the caller keeps it where it likes (static storage in the
// program), never on a small stack.
struct GptDisk {
    unsigned sectorSize;
    uint64_t sectorCount;  // 0 when the disk's length is not known
    GptCopy primary;
    GptCopy backup;
    uint32_t differences;  // only when both copies check
    GptListed listed;
    GptTableCheck table;   // all zero unless a copy is listed
    GptProblem problem;
    unsigned problemPartitions[2];  // the partition numbers the first problem names, else 0
    // Room for the checks of the table: the used entries in the orders they are checked in.
    struct Extent {
        uint64_t first;
        uint64_t last;
        unsigned number;
    } extents[GPT_ENTRY_LIMIT];
    uint16_t order[GPT_ENTRY_LIMIT];
};

// The copy rows are made from, or null.
inline const GptCopy* ListedCopy(const GptDisk& disk) {
    switch (disk.listed) {
    case GptListed::Primary: return &disk.primary;
    case GptListed::Backup: return &disk.backup;
    case GptListed::None: break;
    }
    return nullptr;
}
