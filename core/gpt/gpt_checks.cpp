// The GPT's checks beyond the CRCs: entry size and layout of each copy, the two copies agreeing,
// and the listed copy's entries (overlaps, bounds, order, unique GUIDs), with the problem they give.
#include "core/gpt/gpt_checks.h"

#include <algorithm>
#include <cstring>

#include "core/gpt/gpt_fields.h"

namespace {

// A run of sectors [first, last], inclusive; the caller makes sure first <= last.
struct Span {
    uint64_t first;
    uint64_t last;
    bool Holds(uint64_t lba) const { return lba >= first && lba <= last; }
    bool Meets(const Span& other) const { return first <= other.last && other.first <= last; }
};

// The backup's array over the primary's: the two copies would be one, and an edit of one would
// write the other. Its header over the primary's parts is its own LOCATION or ARRAY_PLACE fault.
bool ArraysMeet(const GptCopy& primary, const GptCopy& backup) {
    const Span a{primary.arrayLba, primary.arrayLba + (primary.arraySectors - 1)};
    const Span b{backup.arrayLba, backup.arrayLba + (backup.arraySectors - 1)};
    return a.Meets(b) || a.Holds(backup.lba) || b.Holds(primary.lba);
}

uint32_t Compare(const GptCopy& primary, const GptCopy& backup) {
    uint32_t differences = 0;
    if (primary.entryCount != backup.entryCount || primary.entrySize != backup.entrySize ||
        std::memcmp(primary.array, backup.array, size_t(primary.entryCount) * primary.entrySize) != 0) {
        differences |= GPT_DIFFERS_ENTRIES;
    }
    if (std::memcmp(primary.diskGuid, backup.diskGuid, GPT_GUID_SIZE) != 0) {
        differences |= GPT_DIFFERS_DISK_GUID;
    }
    // Where each header says the other lies is each one's LOCATION fault, not a difference.
    if (primary.firstUsable != backup.firstUsable || primary.lastUsable != backup.lastUsable) {
        differences |= GPT_DIFFERS_USABLE_RANGE;
    }
    return differences;
}

// Problems of a kind found, count of them, the first between partitions a and b (b 0 for one
// partition): counted, and kept where it comes before the first kept.
void Note(GptTableCheck* table, GptTableProblem kind, unsigned a, unsigned b, unsigned count = 1) {
    if (b != 0 && b < a) std::swap(a, b);
    unsigned* first = table->first[kind];
    const bool none = table->count[kind] == 0;
    table->count[kind] += count;
    if (none || a < first[0] || (a == first[0] && b < first[1])) {
        first[0] = a;
        first[1] = b;
    }
}

bool Overlap(const GptDisk::Extent& a, const GptDisk::Extent& b) { return a.first <= b.last && b.first <= a.last; }

// Whether the item at a comes before the one at b; context is the caller's.
using Before = bool (*)(const void* a, const void* b, const void* context);

void SwapBytes(uint8_t* a, uint8_t* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

void SiftDown(uint8_t* items, size_t size, size_t root, size_t count, Before before, const void* context) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && before(items + child * size, items + (child + 1) * size, context)) ++child;
        if (!before(items + root * size, items + child * size, context)) return;
        SwapBytes(items + root * size, items + child * size, size);
        root = child;
    }
}

// Sorts count items of size bytes each, which the bytes alone make up, into the order before
// gives, a total order: one routine for both sorts of the checks, n log n whatever the entries hold.
void SortItems(void* first, size_t count, size_t size, Before before, const void* context) {
    uint8_t* items = static_cast<uint8_t*>(first);
    // Items already in order, as a table's partitions usually are, stay as they are: the order is
    // total, so no sort could give another.
    size_t sorted = 1;
    while (sorted < count && before(items + (sorted - 1) * size, items + sorted * size, context)) ++sorted;
    if (sorted >= count) return;
    for (size_t i = count / 2; i-- > 0;) SiftDown(items, size, i, count, before, context);
    for (size_t end = count; end-- > 1;) {
        SwapBytes(items, items + end * size, size);
        SiftDown(items, size, 0, end, before, context);
    }
}

// Extents by first sector, then number.
bool ExtentBefore(const void* a, const void* b, const void*) {
    const auto& x = *static_cast<const GptDisk::Extent*>(a);
    const auto& y = *static_cast<const GptDisk::Extent*>(b);
    return x.first != y.first ? x.first < y.first : x.number < y.number;
}

// Entries by unique GUID, then index.
struct EntryArray {
    const uint8_t* array;
    size_t size;
    const uint8_t* GuidOf(uint16_t index) const { return array + index * size + GPT_ENTRY_UNIQUE_GUID; }
};

bool EntryBefore(const void* a, const void* b, const void* context) {
    const auto& entries = *static_cast<const EntryArray*>(context);
    const uint16_t x = *static_cast<const uint16_t*>(a);
    const uint16_t y = *static_cast<const uint16_t*>(b);
    // Byte by byte as memcmp orders them, without its call: GUIDs mostly differ in their first byte.
    const uint8_t* p = entries.GuidOf(x);
    const uint8_t* q = entries.GuidOf(y);
    for (unsigned i = 0; i < GPT_GUID_SIZE; ++i) {
        if (p[i] != q[i]) return p[i] < q[i];
    }
    return x < y;
}

// The overlapping pairs of extents (each first <= last), counted without visiting each: up to
// 1024 entries may all lie over one another, half a million pairs, and a refresh checks every
// disk. Sorted by first sector, an extent overlaps those after it that start by its end, and one
// before it when it starts by the furthest end before it; the first pair is the lowest number
// that overlaps any, with the lowest it overlaps.
void CheckOverlaps(GptTableCheck* table, GptDisk::Extent* extents, unsigned count) {
    SortItems(extents, count, sizeof *extents, ExtentBefore, nullptr);
    unsigned pairs = 0;
    unsigned lowest = 0;  // the index of the lowest-numbered extent that overlaps another
    bool any = false;
    uint64_t furthest = 0;  // the furthest end of the extents before i
    for (unsigned i = 0; i < count; ++i) {
        const GptDisk::Extent* end = std::upper_bound(
            extents + i + 1, extents + count, extents[i].last,
            [](uint64_t last, const GptDisk::Extent& e) { return last < e.first; });
        pairs += unsigned(end - (extents + i + 1));
        const bool overlaps = (i > 0 && extents[i].first <= furthest) || end != extents + i + 1;
        if (overlaps && (!any || extents[i].number < extents[lowest].number)) lowest = i;
        any = any || overlaps;
        if (i == 0 || extents[i].last > furthest) furthest = extents[i].last;
    }
    if (!any) return;
    unsigned partner = 0;
    for (unsigned j = 0; j < count; ++j) {
        if (j == lowest || !Overlap(extents[lowest], extents[j])) continue;
        if (partner == 0 || extents[j].number < partner) partner = extents[j].number;
    }
    Note(table, GPT_TABLE_OVERLAP, extents[lowest].number, partner, pairs);
}

// The checks of the listed copy's entries. Work is bounded by the 1024 entries a copy may hold:
// two sorts and a few passes, whatever the entries hold.
void CheckEntries(GptDisk* disk, const GptCopy& copy) {
    GptTableCheck& table = disk->table;
    GptDisk::Extent* extents = disk->extents;
    unsigned used = 0;
    unsigned forward = 0;  // extents that run forwards
    for (uint32_t i = 0; i < copy.entryCount; ++i) {
        const uint8_t* entry = copy.array + size_t(i) * copy.entrySize;
        if (!IsUsed(entry)) continue;
        const uint64_t first = ReadLe64(entry + GPT_ENTRY_FIRST_LBA);
        const uint64_t last = ReadLe64(entry + GPT_ENTRY_LAST_LBA);
        const unsigned number = i + 1;
        if (first > last) Note(&table, GPT_TABLE_BACKWARDS, number, 0);
        if (first < copy.firstUsable || first > copy.lastUsable || last < copy.firstUsable ||
            last > copy.lastUsable || (disk->sectorCount != 0 && (first >= disk->sectorCount || last >= disk->sectorCount))) {
            Note(&table, GPT_TABLE_OUTSIDE, number, 0);
        }
        disk->order[used++] = uint16_t(i);
        // A backwards entry covers no sector, so it overlaps nothing.
        if (first <= last) extents[forward++] = GptDisk::Extent{first, last, number};
    }
    CheckOverlaps(&table, extents, forward);

    // Sorted by GUID, then entry: each run of one GUID is in entry order, its first two its lowest
    // pair, and every pair of it shares the GUID.
    const EntryArray entries{copy.array, copy.entrySize};
    SortItems(disk->order, used, sizeof *disk->order, EntryBefore, &entries);
    auto guidOf = [&entries](uint16_t index) { return entries.GuidOf(index); };
    for (unsigned i = 0; i < used;) {
        unsigned end = i + 1;
        while (end < used && std::memcmp(guidOf(disk->order[i]), guidOf(disk->order[end]), GPT_GUID_SIZE) == 0) ++end;
        const unsigned run = end - i;
        if (run > 1) Note(&table, GPT_TABLE_SAME_GUID, disk->order[i] + 1u, disk->order[i + 1] + 1u, run * (run - 1) / 2);
        i = end;
    }
}

}  // namespace

bool IsEntrySizeRight(uint32_t size) {
    return size >= GPT_MIN_ENTRY_SIZE && size % GPT_MIN_ENTRY_SIZE == 0 &&
           ((size / GPT_MIN_ENTRY_SIZE) & (size / GPT_MIN_ENTRY_SIZE - 1)) == 0;
}

bool CopyChecks(const GptCopy& copy) { return (copy.faults & ~GPT_LAYOUT_FAULTS) == 0 && copy.arraySectors != 0; }

void CheckHeaderLayout(GptCopy* copy, uint64_t sectorCount, bool isPrimary) {
    const uint64_t lba = copy->lba;
    const bool alternateRight = isPrimary ? copy->alternateLba > GPT_PRIMARY_LBA
                                          : copy->alternateLba == GPT_PRIMARY_LBA;
    if (copy->myLba != lba || !alternateRight) copy->faults |= GPT_FAULT_LOCATION;

    // Neither header may lie in the usable range, nor sector zero; the range must be on the disk.
    const Span usable{copy->firstUsable, copy->lastUsable};
    if (usable.first > usable.last || usable.first == 0 || usable.Holds(lba) ||
        usable.Holds(copy->alternateLba) || (sectorCount != 0 && usable.last >= sectorCount)) {
        copy->faults |= GPT_FAULT_USABLE_RANGE;
    }

    if (!IsEntrySizeRight(copy->entrySize)) copy->faults |= GPT_FAULT_ENTRY_SIZE;
}

bool CheckArrayPlace(GptCopy* copy, unsigned sectors, uint64_t sectorCount) {
    if (copy->arrayLba > UINT64_MAX - (sectors - 1) ||
        (sectorCount != 0 && (copy->arrayLba >= sectorCount || sectors > sectorCount - copy->arrayLba))) {
        copy->faults |= GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_UNREADABLE;
        return false;
    }
    const uint64_t lba = copy->lba;
    const Span usable{copy->firstUsable, copy->lastUsable};
    const Span array{copy->arrayLba, copy->arrayLba + (sectors - 1)};
    if (copy->arrayLba == 0 || array.Holds(lba) || array.Holds(copy->alternateLba) ||
        (usable.first <= usable.last && array.Meets(usable))) {
        copy->faults |= GPT_FAULT_ARRAY_PLACE;
    }
    return true;
}

void CheckCopies(GptDisk* disk) {
    const bool primaryChecks = CopyChecks(disk->primary);
    const bool backupChecks = CopyChecks(disk->backup);
    if (primaryChecks && backupChecks) {
        if (ArraysMeet(disk->primary, disk->backup)) disk->backup.faults |= GPT_FAULT_ARRAY_PLACE;
        disk->differences = Compare(disk->primary, disk->backup);
    }
    disk->listed = primaryChecks ? GptListed::Primary : backupChecks ? GptListed::Backup : GptListed::None;

    if (disk->listed != GptListed::None) CheckEntries(disk, *ListedCopy(*disk));
    for (const GptCopy* copy : {&disk->primary, &disk->backup}) {
        if (CopyChecks(*copy) && (copy->faults & GPT_LAYOUT_FAULTS) != 0) Note(&disk->table, GPT_TABLE_LAYOUT, 0, 0);
    }

    if (!primaryChecks && !backupChecks) {
        disk->problem = GptProblem::BothBad;
    } else if (!primaryChecks) {
        disk->problem = GptProblem::PrimaryBad;
    } else if (!backupChecks) {
        disk->problem = GptProblem::BackupBad;
    } else if (disk->differences != 0) {
        disk->problem = GptProblem::CopiesDisagree;
    } else {
        disk->problem = GptProblem::None;
    }
    static const GptProblem TABLE_PROBLEMS[GPT_TABLE_PROBLEM_COUNT] = {
        GptProblem::Overlap, GptProblem::OutsideUsable, GptProblem::EndsBeforeStart, GptProblem::SameUniqueGuid,
        GptProblem::Layout};
    for (unsigned kind = 0; kind < GPT_TABLE_PROBLEM_COUNT && disk->problem == GptProblem::None; ++kind) {
        if (disk->table.count[kind] == 0) continue;
        disk->problem = TABLE_PROBLEMS[kind];
        disk->problemPartitions[0] = disk->table.first[kind][0];
        disk->problemPartitions[1] = disk->table.first[kind][1];
    }
}
