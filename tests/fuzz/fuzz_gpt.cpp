// Fuzz target: an arbitrary image as a GPT disk through the reader, the rows, the safe names and
// the attribute edit, whose writes must touch only their bytes and read back as asked. No disk
// with a problem is offered an edit, and a table that is offered one is checked here again, plainly,
// pair by pair: no overlap, nothing outside the usable range or backwards, no unique GUID twice.
//
// Byte 0 of the image lies in the MBR's boot code, which the reader never looks at, and chooses
// how the disk is read: bit 0 sectors of 4096 bytes (else 512), bit 1 a length not known, bit 2
// the CRCs of both headers made right before reading, so that the checks behind them are reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/changes/crc32.h"
#include "core/gpt/gpt.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/gpt/gpt_rows.h"
#include "core/gpt/gpt_types.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Image {
    std::vector<uint8_t> bytes;
    unsigned sectorSize;
};

bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const Image& image = *static_cast<const Image*>(context);
    const uint64_t sectors = image.bytes.size() / image.sectorSize;
    Check(count > 0 && uint64_t(count) * image.sectorSize <= GPT_ARRAY_LIMIT);
    if (lba >= sectors || count > sectors - lba) return false;
    std::memcpy(buffer, image.bytes.data() + lba * image.sectorSize, size_t(count) * image.sectorSize);
    return true;
}

uint64_t Le(const uint8_t* p, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void PutLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The array CRC (where the array lies in the image) and then the header CRC of the header at lba,
// written out as the layout gives them, independently of the reader.
void Reseal(Image* image, uint64_t lba) {
    const size_t size = image->sectorSize;
    if (lba >= image->bytes.size() / size) return;
    uint8_t* header = &image->bytes[size_t(lba) * size];
    const uint64_t arrayBytes = Le(header + 80, 4) * Le(header + 84, 4);
    const uint64_t arrayLba = Le(header + 72, 8);
    if (arrayBytes <= GPT_ARRAY_LIMIT && arrayLba < image->bytes.size() / size &&
        arrayBytes <= image->bytes.size() - arrayLba * size) {
        PutLe32(header + 88, Crc32(&image->bytes[size_t(arrayLba) * size], size_t(arrayBytes)));
    }
    const uint64_t headerSize = Le(header + 12, 4);
    if (headerSize >= 20 && headerSize <= size) {
        PutLe32(header + 16, 0);
        PutLe32(header + 16, Crc32(header, size_t(headerSize)));
    }
}

GptDisk g_disk;
GptDisk g_again;

bool Read(const Image& image, uint64_t length, GptDisk* disk) {
    return ReadGpt(image.bytes.data(), image.sectorSize, length, ReadImage, const_cast<Image*>(&image), disk);
}

bool AnyTableProblem(const GptDisk& disk) {
    for (unsigned count : disk.table.count) {
        if (count != 0) return true;
    }
    return false;
}

void CheckDisk(const GptDisk& disk) {
    const bool primary = (disk.primary.faults & ~GPT_LAYOUT_FAULTS) == 0;
    const bool backup = (disk.backup.faults & ~GPT_LAYOUT_FAULTS) == 0;
    Check(ListedCopy(disk) == (primary ? &disk.primary : backup ? &disk.backup : nullptr));
    Check((disk.problem == GptProblem::BothBad) == (!primary && !backup));
    Check((disk.problem == GptProblem::None) ==
          (primary && backup && disk.differences == 0 && !AnyTableProblem(disk)));
    Check(disk.differences == 0 || (primary && backup));
    Check(!AnyTableProblem(disk) || ListedCopy(disk) != nullptr);
    Check(GptEntryCount(disk) <= GPT_ENTRY_LIMIT);
    // A copy with a layout fault that is listed, or checks beside the listed one, is a problem.
    if ((primary && (disk.primary.faults & GPT_LAYOUT_FAULTS)) || (backup && (disk.backup.faults & GPT_LAYOUT_FAULTS))) {
        Check(disk.table.count[GPT_TABLE_LAYOUT] != 0);
    }

    for (unsigned i = 0; i < GptEntryCount(disk) + 2; ++i) {
        GptRow row;
        if (!GptEntryRow(disk, i, &row)) continue;
        Check(row.number == i + 1);
        if (row.firstLba > row.lastLba) Check(row.sizeKb == 0 && disk.table.count[GPT_TABLE_BACKWARDS] != 0);
        Check(row.type.code != nullptr && std::strlen(row.type.code) == 4 && row.type.name != nullptr);
        size_t units = 0;
        while (units <= GPT_NAME_UNITS && row.name[units] != 0) ++units;
        Check(units <= GPT_NAME_UNITS);
        char16_t safe[GPT_NAME_UNITS + 1];
        const size_t n = SafeGptName(row.name, units, safe, GPT_NAME_UNITS + 1);
        Check(n == units && safe[n] == 0);
        for (size_t k = 0; k < n; ++k) {
            const char16_t c = safe[k];
            Check(c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0x202A && c <= 0x202E) &&
                  !(c >= 0x2066 && c <= 0x2069));
            if (c >= 0xD800 && c <= 0xDBFF) Check(k + 1 < n && safe[++k] >= 0xDC00 && safe[k] <= 0xDFFF);
            else Check(!(c >= 0xDC00 && c <= 0xDFFF));
        }
        char utf8[GPT_NAME_UTF8_SIZE];
        Check(SafeGptNameUtf8(row.name, units, utf8, sizeof utf8) == std::strlen(utf8));
    }
}

// The table of a disk offered an edit, checked pair by pair over its used entries.
void CheckTableIsSound(const GptDisk& disk) {
    Check(disk.primary.faults == 0 && disk.backup.faults == 0 && !AnyTableProblem(disk));
    const GptCopy& copy = disk.primary;
    const uint32_t size = copy.entrySize;
    Check(size >= 128 && (size & (size - 1)) == 0);
    const unsigned count = GptEntryCount(disk);
    for (unsigned i = 0; i < count; ++i) {
        GptRow a;
        if (!GptEntryRow(disk, i, &a)) continue;
        Check(a.firstLba <= a.lastLba && a.firstLba >= copy.firstUsable && a.lastLba <= copy.lastUsable);
        if (disk.sectorCount != 0) Check(a.lastLba < disk.sectorCount);
        for (unsigned j = i + 1; j < count; ++j) {
            GptRow b;
            if (!GptEntryRow(disk, j, &b)) continue;
            Check(a.lastLba < b.firstLba || b.lastLba < a.firstLba);
            Check(std::memcmp(a.uniqueGuid, b.uniqueGuid, GPT_GUID_SIZE) != 0);
        }
    }
}

// What the table check found, counted again pair by pair over the listed copy's rows.
void CheckTableCounts(const GptDisk& disk) {
    const GptCopy* copy = ListedCopy(disk);
    if (copy == nullptr) return;
    static GptRow rows[GPT_ENTRY_LIMIT];
    unsigned n = 0;
    for (unsigned i = 0; i < GptEntryCount(disk); ++i) {
        if (GptEntryRow(disk, i, &rows[n])) ++n;
    }
    unsigned count[GPT_TABLE_PROBLEM_COUNT] = {};
    unsigned first[GPT_TABLE_PROBLEM_COUNT][2] = {};
    auto note = [&](unsigned kind, unsigned a, unsigned b) {
        if (count[kind]++ == 0 || a < first[kind][0] || (a == first[kind][0] && b < first[kind][1])) {
            first[kind][0] = a;
            first[kind][1] = b;
        }
    };
    for (unsigned i = 0; i < n; ++i) {
        const GptRow& a = rows[i];
        const bool outside = a.firstLba < copy->firstUsable || a.firstLba > copy->lastUsable ||
                             a.lastLba < copy->firstUsable || a.lastLba > copy->lastUsable ||
                             (disk.sectorCount != 0 && (a.firstLba >= disk.sectorCount || a.lastLba >= disk.sectorCount));
        if (outside) note(GPT_TABLE_OUTSIDE, a.number, 0);
        if (a.firstLba > a.lastLba) note(GPT_TABLE_BACKWARDS, a.number, 0);
        for (unsigned j = i + 1; j < n; ++j) {
            const GptRow& b = rows[j];
            if (a.firstLba <= a.lastLba && b.firstLba <= b.lastLba && a.firstLba <= b.lastLba && b.firstLba <= a.lastLba) {
                note(GPT_TABLE_OVERLAP, a.number, b.number);
            }
            if (std::memcmp(a.uniqueGuid, b.uniqueGuid, GPT_GUID_SIZE) == 0) note(GPT_TABLE_SAME_GUID, a.number, b.number);
        }
    }
    for (unsigned kind = 0; kind < GPT_TABLE_LAYOUT; ++kind) {
        Check(disk.table.count[kind] == count[kind]);
        if (count[kind] != 0) Check(disk.table.first[kind][0] == first[kind][0] && disk.table.first[kind][1] == first[kind][1]);
    }
}

// Bytes an edit of entry index may change in one copy: its header's two CRCs and the entry's
// attributes.
bool MayChange(size_t at, const GptCopy& copy, unsigned sectorSize, unsigned index, bool typed) {
    const uint64_t header = copy.lba * sectorSize;
    if ((at >= header + 16 && at < header + 20) || (at >= header + 88 && at < header + 92)) return true;
    const uint64_t entry = copy.arrayLba * sectorSize + uint64_t(index) * copy.entrySize;
    // A change of type writes the entry's first 16 bytes as well.
    return (at >= entry + 48 && at < entry + 56) || (typed && at >= entry && at < entry + 16);
}

// An attribute edit, or with typed a change of type (to the entry's type with its last byte
// changed, the type's attribute bits cleared).
void CheckEdit(const Image& image, uint64_t length, unsigned index, bool typed) {
    GptRow row;
    const bool used = GptEntryRow(g_disk, index, &row);
    uint64_t value = used ? row.attributes ^ GPT_ATTRIBUTES_HIDE : GPT_ATTRIBUTES_HIDE;
    uint8_t type[GPT_GUID_SIZE] = {1};
    if (typed && used) {
        std::memcpy(type, row.typeGuid, GPT_GUID_SIZE);
        type[15] ^= 0x5A;
        bool zero = true;
        for (uint8_t byte : type) zero = zero && byte == 0;
        if (zero) type[0] = 1;  // a used type: zero would make the entry unused
        value = row.attributes & ~GPT_ATTRIBUTES_OF_TYPE;
    }
    static GptAttributeEdit edit;
    const GptEditResult result =
        typed ? MakeGptTypeEdit(g_disk, index, type, value, &edit) : MakeGptAttributeEdit(g_disk, index, value, &edit);
    if (result != GptEditResult::Ready) {
        Check(edit.count == 0);
        Check(result != GptEditResult::Unchanged);
        if (g_disk.problem == GptProblem::None) Check(result == GptEditResult::NoSuchEntry && !used);
        return;
    }
    Check(g_disk.problem == GptProblem::None && used && edit.count == GPT_EDIT_SECTORS);
    CheckTableIsSound(g_disk);

    Image changed = image;
    for (unsigned i = 0; i < edit.count; ++i) {
        for (unsigned j = i + 1; j < edit.count; ++j) Check(edit.sectors[i].lba != edit.sectors[j].lba);
        Check(edit.sectors[i].lba < image.bytes.size() / image.sectorSize);
        std::memcpy(&changed.bytes[size_t(edit.sectors[i].lba) * image.sectorSize], edit.sectors[i].bytes,
                    image.sectorSize);
    }
    for (size_t at = 0; at < image.bytes.size(); ++at) {
        if (changed.bytes[at] == image.bytes[at]) continue;
        Check(MayChange(at, g_disk.primary, image.sectorSize, index, typed) ||
              MayChange(at, g_disk.backup, image.sectorSize, index, typed));
    }

    Check(Read(changed, length, &g_again));
    Check(g_again.problem == GptProblem::None);
    GptRow after;
    Check(GptEntryRow(g_again, index, &after) && after.attributes == value);
    if (typed) Check(std::memcmp(after.typeGuid, type, GPT_GUID_SIZE) == 0);

    Check((typed ? MakeGptTypeEdit(g_again, index, row.typeGuid, row.attributes, &edit)
                 : MakeGptAttributeEdit(g_again, index, row.attributes, &edit)) == GptEditResult::Ready);
    for (unsigned i = 0; i < edit.count; ++i) {
        std::memcpy(&changed.bytes[size_t(edit.sectors[i].lba) * image.sectorSize], edit.sectors[i].bytes,
                    image.sectorSize);
    }
    Check(changed.bytes == image.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512) return 0;
    const uint8_t flags = data[0];
    Image image{std::vector<uint8_t>(data, data + size), (flags & 1) ? 4096u : 512u};
    const uint64_t sectors = image.bytes.size() / image.sectorSize;
    if (sectors == 0) return 0;
    const uint64_t length = (flags & 2) ? 0 : image.bytes.size();
    if (flags & 4) {
        Reseal(&image, 1);
        Reseal(&image, sectors - 1);
    }

    if (!Read(image, length, &g_disk)) {
        Check(!HasProtectiveEntry(image.bytes.data()));
        return 0;
    }
    CheckDisk(g_disk);
    CheckTableCounts(g_disk);
    // The first entries, the last and one past the end.
    const unsigned count = GptEntryCount(g_disk);
    for (unsigned index : {0u, 1u, 2u, count > 0 ? count - 1 : 0u, count}) {
        CheckEdit(image, length, index, false);
        CheckEdit(image, length, index, true);
    }
    return 0;
}
