// The GPT reader, its checks of each copy and of the pair, the type table, the rows, the safe
// names and the attribute edit.
#include "core/gpt/gpt.h"

#include <algorithm>
#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/guid_text.h"
#include "core/mbr/sector_zero.h"
#include "text/text.h"

static_assert(GPT_GUID_SIZE == GUID_BYTES, "a GPT GUID is written as every GUID is");

namespace {

uint64_t ReadLe64(const uint8_t* p) { return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32; }

void WriteLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

void WriteLe64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

bool IsSupportedSectorSize(unsigned size) {
    return size >= 512 && size <= GPT_MAX_SECTOR_SIZE && (size & (size - 1)) == 0;
}

// A run of sectors [first, last], inclusive; the caller makes sure first <= last.
struct Span {
    uint64_t first;
    uint64_t last;
    bool Holds(uint64_t lba) const { return lba >= first && lba <= last; }
    bool Meets(const Span& other) const { return first <= other.last && other.first <= last; }
};

// The header's CRC over headerSize bytes with its own field taken as zero; the caller has bounded
// headerSize by the sector.
uint32_t HeaderCrc(const uint8_t* header, uint32_t headerSize) {
    static const uint8_t ZEROS[4] = {};
    uint32_t crc = Crc32(header, GPT_HEADER_CRC);
    crc = Crc32(ZEROS, sizeof ZEROS, crc);
    const size_t after = GPT_HEADER_CRC + 4;
    return Crc32(header + after, headerSize - after, crc);
}

bool IsUsed(const uint8_t* entry) { return !IsZeroGuid(entry + GPT_ENTRY_TYPE_GUID); }

// 128 times a power of two, as every entry size must be.
bool IsEntrySizeRight(uint32_t size) {
    return size >= GPT_MIN_ENTRY_SIZE && size % GPT_MIN_ENTRY_SIZE == 0 &&
           ((size / GPT_MIN_ENTRY_SIZE) & (size / GPT_MIN_ENTRY_SIZE - 1)) == 0;
}

// Every check of one copy whose header is at lba. The primary's alternate must name another
// sector; the backup's must name the primary. Checks go on past a failure wherever what they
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
    if (copy->entrySize < GPT_ENTRY_FIELDS_SIZE) copy->faults |= GPT_FAULT_ENTRY_TOO_SMALL;
    // In 64 bits: count and size are each up to 32 bits.
    const uint64_t arrayBytes = uint64_t(copy->entryCount) * copy->entrySize;
    if (copy->entryCount == 0 || copy->entryCount > GPT_ENTRY_LIMIT || arrayBytes > GPT_ARRAY_LIMIT) {
        copy->faults |= GPT_FAULT_ENTRY_COUNT;
    }
    if (copy->faults & (GPT_FAULT_ENTRY_TOO_SMALL | GPT_FAULT_ENTRY_COUNT)) return;

    const unsigned sectors = unsigned((arrayBytes + sectorSize - 1) / sectorSize);
    if (copy->arrayLba > UINT64_MAX - (sectors - 1) ||
        (sectorCount != 0 && (copy->arrayLba >= sectorCount || sectors > sectorCount - copy->arrayLba))) {
        copy->faults |= GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_UNREADABLE;
        return;
    }
    const Span array{copy->arrayLba, copy->arrayLba + (sectors - 1)};
    if (copy->arrayLba == 0 || array.Holds(lba) || array.Holds(copy->alternateLba) ||
        (usable.first <= usable.last && array.Meets(usable))) {
        copy->faults |= GPT_FAULT_ARRAY_PLACE;
    }

    if (!read(context, copy->arrayLba, copy->array, sectors)) {
        copy->faults |= GPT_FAULT_ARRAY_UNREADABLE;
        return;
    }
    copy->arraySectors = sectors;
    if (Crc32(copy->array, size_t(arrayBytes)) != ReadLe32(header + GPT_HEADER_ARRAY_CRC)) {
        copy->faults |= GPT_FAULT_ARRAY_CRC;
    }
}

// A copy that checks: read whole with both CRCs holding, wherever its parts lie.
bool Checks(const GptCopy& copy) { return (copy.faults & ~GPT_LAYOUT_FAULTS) == 0 && copy.arraySectors != 0; }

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

// The overlapping pairs of extents (each first <= last), counted without visiting each: up to
// 1024 entries may all lie over one another, half a million pairs, and a refresh checks every
// disk. Sorted by first sector, an extent overlaps those after it that start by its end, and one
// before it when it starts by the furthest end before it; the first pair is the lowest number
// that overlaps any, with the lowest it overlaps.
void CheckOverlaps(GptTableCheck* table, GptDisk::Extent* extents, unsigned count) {
    std::sort(extents, extents + count, [](const GptDisk::Extent& a, const GptDisk::Extent& b) {
        return a.first != b.first ? a.first < b.first : a.number < b.number;
    });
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
    const uint8_t* array = copy.array;
    const size_t size = copy.entrySize;
    auto guidOf = [array, size](uint16_t index) { return array + index * size + GPT_ENTRY_UNIQUE_GUID; };
    std::sort(disk->order, disk->order + used, [&guidOf](uint16_t a, uint16_t b) {
        const int byGuid = std::memcmp(guidOf(a), guidOf(b), GPT_GUID_SIZE);
        return byGuid != 0 ? byGuid < 0 : a < b;
    });
    for (unsigned i = 0; i < used;) {
        unsigned end = i + 1;
        while (end < used && std::memcmp(guidOf(disk->order[i]), guidOf(disk->order[end]), GPT_GUID_SIZE) == 0) ++end;
        const unsigned run = end - i;
        if (run > 1) Note(&table, GPT_TABLE_SAME_GUID, disk->order[i] + 1u, disk->order[i + 1] + 1u, run * (run - 1) / 2);
        i = end;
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

bool ReadGpt(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskLength, GptReadRoutine read,
             void* context, GptDisk* disk) {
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
    if (Checks(primary) && primary.alternateLba > GPT_PRIMARY_LBA) {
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

    const bool primaryChecks = Checks(disk->primary);
    const bool backupChecks = Checks(disk->backup);
    if (primaryChecks && backupChecks) {
        if (ArraysMeet(disk->primary, disk->backup)) disk->backup.faults |= GPT_FAULT_ARRAY_PLACE;
        disk->differences = Compare(disk->primary, disk->backup);
    }
    disk->listed = primaryChecks ? GptListed::Primary : backupChecks ? GptListed::Backup : GptListed::None;

    if (disk->listed != GptListed::None) CheckEntries(disk, *ListedCopy(*disk));
    for (const GptCopy* copy : {&disk->primary, &disk->backup}) {
        if (Checks(*copy) && (copy->faults & GPT_LAYOUT_FAULTS) != 0) Note(&disk->table, GPT_TABLE_LAYOUT, 0, 0);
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
    return true;
}

const GptCopy* ListedCopy(const GptDisk& disk) {
    switch (disk.listed) {
    case GptListed::Primary: return &disk.primary;
    case GptListed::Backup: return &disk.backup;
    case GptListed::None: break;
    }
    return nullptr;
}

void FormatGptGuid(const uint8_t* guid, char* out) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // The byte of each text position: the first three fields reversed, the last two as stored.
    static const uint8_t ORDER[GPT_GUID_SIZE] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    char* p = out;
    for (size_t i = 0; i < GPT_GUID_SIZE; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        const uint8_t byte = guid[ORDER[i]];
        *p++ = DIGITS[byte >> 4];
        *p++ = DIGITS[byte & 0xF];
    }
    *p = '\0';
}

namespace {

struct GptType {
    uint8_t guid[GPT_GUID_SIZE];  // as stored on the disk
    GptTypeName name;
};

constexpr uint8_t HexValue(char c) {
    return uint8_t(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
}

// A table entry from the GUID's text, put in the byte order of the disk when the program is
// compiled, so that the table reads as the GUIDs are usually written.
constexpr GptType Type(const char (&text)[37], const char* code, const char* name) {
    GptType type{{}, {code, name}};
    for (size_t i = 0; i < GPT_GUID_SIZE; ++i) {
        type.guid[i] = uint8_t(HexValue(text[GUID_DIGITS_AT[i]]) << 4 | HexValue(text[GUID_DIGITS_AT[i] + 1]));
    }
    return type;
}

// Type GUIDs with the four-digit codes and names GPT tools give them.
constexpr GptType GPT_TYPES[] = {
    Type("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "0700", "Microsoft basic data"),
    Type("558D43C5-A1AC-43C0-AAC8-D1472B2923D1", "0701", "Microsoft Storage Replica"),
    Type("E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "0C01", "Microsoft reserved"),
    Type("DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "2700", "Windows RE"),
    Type("AF9B60A0-1431-4F62-BC68-3311714A69AD", "4200", "Windows LDM data"),
    Type("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "4201", "Windows LDM metadata"),
    Type("E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "4202", "Windows Storage Spaces"),
    Type("C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EF00", "EFI system partition"),
    Type("024DEE41-33E7-11D3-9D69-0008C781F39F", "EF01", "MBR partition scheme"),
    Type("21686148-6449-6E6F-744E-656564454649", "EF02", "BIOS boot partition"),
    Type("BC13C2FF-59E6-4262-A352-B275FD6F7172", "EA00", "XBOOTLDR partition"),
    Type("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "8200", "Linux swap"),
    Type("0FC63DAF-8483-4772-8E79-3D69D8477DE4", "8300", "Linux filesystem"),
    Type("8DA63339-0007-60C0-C436-083AC8230908", "8301", "Linux reserved"),
    Type("933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "8302", "Linux /home"),
    Type("44479540-F297-41B2-9AF7-D131D5F0458A", "8303", "Linux x86 root (/)"),
    Type("4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "8304", "Linux x86-64 root (/)"),
    Type("B921B045-1DF0-41C3-AF44-4C6F280D3FAE", "8305", "Linux ARM64 root (/)"),
    Type("3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "8306", "Linux /srv"),
    Type("7FFEC5C9-2D00-49B7-8941-3EA10A5586B7", "8308", "Linux dm-crypt"),
    Type("CA7D7CCB-63ED-4C53-861C-1742536059CC", "8309", "Linux LUKS"),
    Type("4D21B016-B534-45C2-A9FB-5C16E091FD2D", "8310", "Linux /var"),
    Type("E6D6D379-F507-44C2-A23C-238F2A3DF928", "8E00", "Linux LVM"),
    Type("A19D880F-05FC-4D3B-A006-743F0F84911E", "FD00", "Linux RAID"),
    Type("FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "7F00", "ChromeOS kernel"),
    Type("3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "7F01", "ChromeOS root"),
    Type("516E7CB4-6ECF-11D6-8FF8-00022D09712B", "A500", "FreeBSD disklabel"),
    Type("83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "A501", "FreeBSD boot"),
    Type("516E7CB5-6ECF-11D6-8FF8-00022D09712B", "A502", "FreeBSD swap"),
    Type("516E7CB6-6ECF-11D6-8FF8-00022D09712B", "A503", "FreeBSD UFS"),
    Type("516E7CBA-6ECF-11D6-8FF8-00022D09712B", "A504", "FreeBSD ZFS"),
    Type("516E7CB8-6ECF-11D6-8FF8-00022D09712B", "A505", "FreeBSD Vinum/RAID"),
    Type("824CC7A0-36A8-11E3-890A-952519AD3F61", "A600", "OpenBSD disklabel"),
    Type("49F48D5A-B10E-11DC-B99B-0019D1879648", "A902", "NetBSD FFS"),
    Type("426F6F74-0000-11AA-AA11-00306543ECAC", "AB00", "Recovery HD"),
    Type("48465300-0000-11AA-AA11-00306543ECAC", "AF00", "Apple HFS/HFS+"),
    Type("52414944-0000-11AA-AA11-00306543ECAC", "AF01", "Apple RAID"),
    Type("53746F72-6167-11AA-AA11-00306543ECAC", "AF05", "Apple Core Storage"),
    Type("7C3457EF-0000-11AA-AA11-00306543ECAC", "AF0A", "Apple APFS"),
    Type("6A898CC3-1DD2-11B2-99A6-080020736631", "BF01", "Solaris /usr & Mac ZFS"),
    Type("AA31E02A-400F-11DB-9590-000C2911D1B8", "FB00", "VMWare VMFS"),
};

// The conversion above is easy to get wrong: the first entry as it lies on a disk.
static_assert(GPT_TYPES[0].guid[0] == 0xA2 && GPT_TYPES[0].guid[3] == 0xEB && GPT_TYPES[0].guid[4] == 0xE5 &&
                  GPT_TYPES[0].guid[7] == 0x44 && GPT_TYPES[0].guid[8] == 0x87 && GPT_TYPES[0].guid[15] == 0xC7,
              "type GUIDs in disk byte order");

}  // namespace

GptTypeName DescribeGptType(const uint8_t* guid) {
    for (const GptType& type : GPT_TYPES) {
        if (std::memcmp(type.guid, guid, GPT_GUID_SIZE) == 0) return type.name;
    }
    return GptTypeName{"????", "Unknown"};
}

bool KnownGptType(unsigned index, uint8_t* guid, GptTypeName* type) {
    if (index >= sizeof GPT_TYPES / sizeof GPT_TYPES[0]) return false;
    std::memcpy(guid, GPT_TYPES[index].guid, GPT_GUID_SIZE);
    *type = GPT_TYPES[index].name;
    return true;
}

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char UpperHex(char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; }

bool SameCode(const GptType& type, const char* code) {
    for (size_t i = 0; i < 4; ++i) {
        if (type.name.code[i] != code[i]) return false;
    }
    return type.name.code[4] == '\0';
}

const GptType* TypeOfCode(const char* code) {
    for (const GptType& type : GPT_TYPES) {
        if (SameCode(type, code)) return &type;
    }
    return nullptr;
}

}  // namespace

bool ParseGptTypeCode(const char* typed, uint8_t* guid, GptTypeName* type) {
    if (typed == nullptr) return false;
    const char* text = TrimText(typed);
    if (std::strlen(text) != 4) return false;
    char code[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!IsHexDigit(text[i])) return false;
        code[i] = UpperHex(text[i]);
    }
    const GptType* known = TypeOfCode(code);
    if (known == nullptr) return false;
    std::memcpy(guid, known->guid, GPT_GUID_SIZE);
    *type = known->name;
    return true;
}

bool IsWindowsManagedGptType(const uint8_t* guid) {
    static const char* const MANAGED[] = {"0C01", "4200", "4201"};
    for (const char* code : MANAGED) {
        const GptType* type = TypeOfCode(code);
        if (type != nullptr && std::memcmp(type->guid, guid, GPT_GUID_SIZE) == 0) return true;
    }
    return false;
}

void ShownTypedCode(const char* typed, char (&out)[GPT_TYPED_SHOWN_SIZE]) {
    const char* text = TrimText(typed);  // null gives the empty text
    size_t length = std::strlen(text);
    size_t n = 0;
    for (; n < length && n < GPT_TYPED_SHOWN; ++n) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (n < length) {
        for (unsigned i = 0; i < 3; ++i) out[n++] = '.';
    }
    out[n] = '\0';
}

namespace {

// Size in KB of sectors last - first + 1 (first <= last), which may be 2^64 in all.
uint64_t SpanKb(uint64_t first, uint64_t last, unsigned sectorSize) {
    const uint64_t beyondFirst = last - first;  // sectors less one: cannot wrap
    if (sectorSize < 1024) {
        const uint64_t perKb = 1024 / sectorSize;
        return beyondFirst / perKb + (beyondFirst % perKb + 1) / perKb;
    }
    const uint64_t kbEach = sectorSize / 1024;
    if (beyondFirst >= UINT64_MAX / kbEach) return UINT64_MAX;
    return (beyondFirst + 1) * kbEach;
}

}  // namespace

unsigned GptEntryCount(const GptDisk& disk) {
    const GptCopy* copy = ListedCopy(disk);
    return copy ? copy->entryCount : 0;
}

bool GptEntryRow(const GptDisk& disk, unsigned index, GptRow* row) {
    const GptCopy* copy = ListedCopy(disk);
    if (copy == nullptr || index >= copy->entryCount) return false;
    const uint8_t* entry = copy->array + size_t(index) * copy->entrySize;
    if (!IsUsed(entry)) return false;

    row->number = index + 1;
    row->firstLba = ReadLe64(entry + GPT_ENTRY_FIRST_LBA);
    row->lastLba = ReadLe64(entry + GPT_ENTRY_LAST_LBA);
    row->sizeKb = row->firstLba <= row->lastLba ? SpanKb(row->firstLba, row->lastLba, disk.sectorSize) : 0;
    row->attributes = ReadLe64(entry + GPT_ENTRY_ATTRIBUTES);
    std::memcpy(row->typeGuid, entry + GPT_ENTRY_TYPE_GUID, GPT_GUID_SIZE);
    std::memcpy(row->uniqueGuid, entry + GPT_ENTRY_UNIQUE_GUID, GPT_GUID_SIZE);
    row->type = DescribeGptType(row->typeGuid);
    // A listed copy's entries hold their fields; a short one only the start of its name.
    const size_t units = (copy->entrySize - GPT_ENTRY_NAME) / 2;
    size_t n = 0;
    for (; n < GPT_NAME_UNITS && n < units; ++n) {
        const char16_t unit = char16_t(ReadLe16(entry + GPT_ENTRY_NAME + 2 * n));
        if (unit == 0) break;
        row->name[n] = unit;
    }
    row->name[n] = 0;
    return true;
}

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters that would let a name pass for other text: controls (a line break in a box), marks
// and overrides that reorder what follows, line and paragraph separators.
bool IsUnsafe(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

size_t SafeGptName(const char16_t* name, size_t length, char16_t* out, size_t outSize) {
    if (outSize == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; i < length && name[i] != 0 && n + 1 < outSize; ++i) {
        const char16_t c = name[i];
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(name[i + 1])) {
            // A pair goes whole or not at all: half of one would be a lone surrogate.
            if (n + 2 >= outSize) break;
            out[n++] = c;
            out[n++] = name[++i];
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || IsUnsafe(c)) {
            out[n++] = GPT_REPLACEMENT;
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
    return n;
}

size_t SafeGptNameUtf8(const char16_t* name, size_t length, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    char16_t safe[GPT_NAME_UNITS + 1];
    const size_t read = length < GPT_NAME_UNITS ? length : GPT_NAME_UNITS;
    const size_t units = SafeGptName(name, read, safe, sizeof safe / sizeof safe[0]);
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = safe[i];
        // The safe form holds surrogates only as whole pairs.
        if (IsHighSurrogate(safe[i])) c = 0x10000 + ((c - 0xD800) << 10) + (safe[++i] - 0xDC00u);
        uint8_t bytes[4];
        size_t count;
        if (c < 0x80) {
            bytes[0] = uint8_t(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = uint8_t(0xC0 | c >> 6);
            bytes[1] = uint8_t(0x80 | (c & 0x3F));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = uint8_t(0xE0 | c >> 12);
            bytes[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = uint8_t(0xF0 | c >> 18);
            bytes[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[3] = uint8_t(0x80 | (c & 0x3F));
            count = 4;
        }
        if (n + count >= outSize) {
            out[0] = '\0';
            return 0;
        }
        std::memcpy(out + n, bytes, count);
        n += count;
    }
    out[n] = '\0';
    return n;
}

namespace {

// The two sectors of one copy that change: the entry's sector of the array, then the header with
// both CRCs taken over the changed array.
void EditCopy(const GptCopy& copy, unsigned sectorSize, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
              GptSectorWrite* arraySector, GptSectorWrite* headerSector) {
    const size_t entryAt = size_t(index) * copy.entrySize;
    const size_t sectorAt = entryAt / sectorSize * sectorSize;
    arraySector->lba = copy.arrayLba + entryAt / sectorSize;
    std::memcpy(arraySector->bytes, copy.array + sectorAt, sectorSize);
    // Entry sizes are multiples of 128, which divides every sector size: the entry's first 128
    // bytes lie in this one sector.
    WriteLe64(arraySector->bytes + (entryAt - sectorAt) + GPT_ENTRY_ATTRIBUTES, attributes);
    if (typeGuid != nullptr) {
        std::memcpy(arraySector->bytes + (entryAt - sectorAt) + GPT_ENTRY_TYPE_GUID, typeGuid, GPT_GUID_SIZE);
    }

    // The array's CRC over the bytes as they will be: those before the changed sector, the
    // changed sector's share of the array, and those after it.
    const size_t arrayBytes = size_t(copy.entryCount) * copy.entrySize;
    const size_t sectorEnd = sectorAt + sectorSize < arrayBytes ? sectorAt + sectorSize : arrayBytes;
    uint32_t crc = Crc32(copy.array, sectorAt);
    crc = Crc32(arraySector->bytes, sectorEnd - sectorAt, crc);
    crc = Crc32(copy.array + sectorEnd, arrayBytes - sectorEnd, crc);

    headerSector->lba = copy.lba;
    std::memcpy(headerSector->bytes, copy.header, sectorSize);
    WriteLe32(headerSector->bytes + GPT_HEADER_ARRAY_CRC, crc);
    WriteLe32(headerSector->bytes + GPT_HEADER_CRC, HeaderCrc(headerSector->bytes, copy.headerSize));
}

}  // namespace

namespace {

// An attribute change where typeGuid is null, a change of type and attributes otherwise.
GptEditResult MakeEntryEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                            GptAttributeEdit* edit) {
    edit->sectorSize = disk.sectorSize;
    edit->count = 0;
    if (disk.problem != GptProblem::None || disk.listed != GptListed::Primary) return GptEditResult::NotEditable;
    const GptCopy& primary = disk.primary;
    const GptCopy& backup = disk.backup;
    // Both copies check and agree, so they hold the same entries, and the table has no problem;
    // the checks are not taken on trust here, since a write over the wrong sectors could not be
    // taken back. A layout fault counts as any other: the entry's sector is found by the layout.
    bool tableProblem = false;
    for (unsigned count : disk.table.count) tableProblem = tableProblem || count != 0;
    if (primary.faults != 0 || backup.faults != 0 || disk.differences != 0 || tableProblem ||
        primary.arraySectors == 0 || backup.arraySectors == 0 || primary.entryCount != backup.entryCount ||
        primary.entrySize != backup.entrySize || !IsEntrySizeRight(primary.entrySize)) {
        return GptEditResult::NotEditable;
    }
    if (index >= primary.entryCount) return GptEditResult::NoSuchEntry;
    const uint8_t* entry = primary.array + size_t(index) * primary.entrySize;
    if (!IsUsed(entry)) return GptEditResult::NoSuchEntry;
    bool sameType = typeGuid == nullptr || std::memcmp(entry + GPT_ENTRY_TYPE_GUID, typeGuid, GPT_GUID_SIZE) == 0;
    if (sameType && ReadLe64(entry + GPT_ENTRY_ATTRIBUTES) == attributes) return GptEditResult::Unchanged;

    EditCopy(backup, disk.sectorSize, index, typeGuid, attributes, &edit->sectors[0], &edit->sectors[1]);
    EditCopy(primary, disk.sectorSize, index, typeGuid, attributes, &edit->sectors[2], &edit->sectors[3]);
    edit->count = GPT_EDIT_SECTORS;
    return GptEditResult::Ready;
}

}  // namespace

GptEditResult MakeGptAttributeEdit(const GptDisk& disk, unsigned index, uint64_t attributes,
                                   GptAttributeEdit* edit) {
    return MakeEntryEdit(disk, index, nullptr, attributes, edit);
}

GptEditResult MakeGptTypeEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                              GptAttributeEdit* edit) {
    if (typeGuid == nullptr) {
        edit->sectorSize = disk.sectorSize;
        edit->count = 0;
        return GptEditResult::NoSuchEntry;
    }
    return MakeEntryEdit(disk, index, typeGuid, attributes, edit);
}
