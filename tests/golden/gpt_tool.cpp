// The GPT reader and attribute edit over an image file, for the golden tests that hold them
// against sgdisk:
//   gpt_tool list IMAGE                the problem, each kind of table problem found, then one
//                                      line per row
//   gpt_tool attributes IMAGE N HEX    gives partition N the attributes HEX, both copies
//   gpt_tool range IMAGE N FIRST LAST  gives partition N that range in both copies, both copies
//                                      sealed again: a table another tool would not write
//   gpt_tool codes                     the types the program knows: code, GUID and name
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/changes/crc32.h"
#include "core/gpt/gpt.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/gpt/gpt_rows.h"
#include "core/gpt/gpt_types.h"
#include "tests/golden/image_file.h"

namespace {

constexpr unsigned SECTOR_SIZE = 512;  // as sgdisk takes an image file

bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(context);
    const uint64_t sectors = image.size() / SECTOR_SIZE;
    if (lba >= sectors || count > sectors - lba) return false;
    std::memcpy(buffer, image.data() + lba * SECTOR_SIZE, size_t(count) * SECTOR_SIZE);
    return true;
}

const char* ProblemText(GptProblem problem) {
    switch (problem) {
    case GptProblem::None: return "none";
    case GptProblem::PrimaryBad: return "primary-bad";
    case GptProblem::BackupBad: return "backup-bad";
    case GptProblem::CopiesDisagree: return "copies-disagree";
    case GptProblem::BothBad: return "both-bad";
    case GptProblem::Overlap: return "overlap";
    case GptProblem::OutsideUsable: return "outside";
    case GptProblem::EndsBeforeStart: return "backwards";
    case GptProblem::SameUniqueGuid: return "same-guid";
    case GptProblem::Layout: return "layout";
    }
    return "?";
}

// The table problems in the order of GptTableProblem, as the listing names them.
const char* const TABLE_PROBLEM_NAMES[GPT_TABLE_PROBLEM_COUNT] = {"overlap", "outside", "backwards", "same-guid",
                                                                  "layout"};

int List(const GptDisk& disk) {
    std::printf("problem %s primary=%" PRIx32 " backup=%" PRIx32 " differences=%" PRIx32 "\n",
                ProblemText(disk.problem), disk.primary.faults, disk.backup.faults, disk.differences);
    for (unsigned kind = 0; kind < GPT_TABLE_PROBLEM_COUNT; ++kind) {
        if (disk.table.count[kind] == 0) continue;
        std::printf("found %s %u %u %u\n", TABLE_PROBLEM_NAMES[kind], disk.table.count[kind], disk.table.first[kind][0],
                    disk.table.first[kind][1]);
    }
    for (unsigned i = 0; i < GptEntryCount(disk); ++i) {
        GptRow row;
        if (!GptEntryRow(disk, i, &row)) continue;
        char type[GPT_GUID_TEXT_SIZE];
        char unique[GPT_GUID_TEXT_SIZE];
        char name[GPT_NAME_UTF8_SIZE];
        FormatGptGuid(row.typeGuid, type);
        FormatGptGuid(row.uniqueGuid, unique);
        SafeGptNameUtf8(row.name, GPT_NAME_UNITS, name, sizeof name);
        std::printf("%u %" PRIu64 " %" PRIu64 " %s %s (%s) %s %016" PRIX64 " '%s'\n", row.number, row.firstLba,
                    row.lastLba, row.type.code, type, row.type.name, unique, row.attributes, name);
    }
    return 0;
}

int SetAttributes(const char* path, const GptDisk& disk, unsigned number, uint64_t value) {
    GptAttributeEdit edit;
    GptEditResult result = MakeGptAttributeEdit(disk, number - 1, value, &edit);
    if (result == GptEditResult::Unchanged) return 0;
    if (result != GptEditResult::Ready) {
        std::fprintf(stderr, "gpt_tool: no edit (%d)\n", int(result));
        return 1;
    }
    FILE* file = std::fopen(path, "r+b");
    if (!file) return 1;
    bool ok = true;
    for (unsigned i = 0; i < edit.count && ok; ++i) {
        ok = std::fseek(file, long(edit.sectors[i].lba * SECTOR_SIZE), SEEK_SET) == 0 &&
             std::fwrite(edit.sectors[i].bytes, 1, SECTOR_SIZE, file) == SECTOR_SIZE;
    }
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

void PutLe(uint8_t* p, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) p[i] = uint8_t(value >> (8 * i));
}

// Written out from the layout, as a tool that makes such tables would: the entry in each copy's
// array, that array's CRC, then the header's CRC over the size it states.
int SetRange(const char* path, std::vector<uint8_t>* image, const GptDisk& disk, unsigned number, uint64_t first,
             uint64_t last) {
    for (const GptCopy* copy : {&disk.primary, &disk.backup}) {
        if (copy->arraySectors == 0 || number == 0 || number > copy->entryCount) return 1;
        uint8_t* array = image->data() + copy->arrayLba * SECTOR_SIZE;
        uint8_t* entry = array + size_t(number - 1) * copy->entrySize;
        PutLe(entry + GPT_ENTRY_FIRST_LBA, first, 8);
        PutLe(entry + GPT_ENTRY_LAST_LBA, last, 8);
        uint8_t* header = image->data() + copy->lba * SECTOR_SIZE;
        PutLe(header + GPT_HEADER_ARRAY_CRC, Crc32(array, size_t(copy->entryCount) * copy->entrySize), 4);
        PutLe(header + GPT_HEADER_CRC, 0, 4);
        PutLe(header + GPT_HEADER_CRC, Crc32(header, copy->headerSize), 4);
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) return 1;
    bool ok = std::fwrite(image->data(), 1, image->size(), file) == image->size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "codes") == 0) {
        uint8_t guid[GPT_GUID_SIZE];
        GptTypeName type;
        for (unsigned i = 0; KnownGptType(i, guid, &type); ++i) {
            char text[GPT_GUID_TEXT_SIZE];
            FormatGptGuid(guid, text);
            std::printf("%s %s (%s)\n", type.code, text, type.name);
        }
        return 0;
    }
    if (argc < 3) return 2;
    std::vector<uint8_t> image;
    if (!ReadImageFile(argv[2], &image) || image.size() < SECTOR_SIZE) {
        std::fprintf(stderr, "gpt_tool: cannot read %s\n", argv[2]);
        return 1;
    }
    auto disk = std::make_unique<GptDisk>();
    if (!ReadGpt(image.data(), SECTOR_SIZE, image.size(), ReadImage, &image, disk.get())) {
        std::printf("not gpt\n");
        return 0;
    }
    if (std::strcmp(argv[1], "list") == 0) return List(*disk);
    if (std::strcmp(argv[1], "attributes") == 0 && argc == 5) {
        return SetAttributes(argv[2], *disk, unsigned(std::strtoul(argv[3], nullptr, 10)),
                             std::strtoull(argv[4], nullptr, 16));
    }
    if (std::strcmp(argv[1], "range") == 0 && argc == 6) {
        return SetRange(argv[2], &image, *disk, unsigned(std::strtoul(argv[3], nullptr, 10)),
                        std::strtoull(argv[4], nullptr, 10), std::strtoull(argv[5], nullptr, 10));
    }
    return 2;
}
