// The GPT reader and attribute edit over an image file, for the golden tests that hold them
// against sgdisk:
//   gpt_tool list IMAGE               the problem, then one line per row
//   gpt_tool attributes IMAGE N HEX   gives partition N the attributes HEX, both copies
//   gpt_tool codes                    the types the program knows: code, GUID and name
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/gpt/gpt.h"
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
    }
    return "?";
}

int List(const GptDisk& disk) {
    std::printf("problem %s primary=%" PRIx32 " backup=%" PRIx32 " differences=%" PRIx32 "\n",
                ProblemText(disk.problem), disk.primary.faults, disk.backup.faults, disk.differences);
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
    return 2;
}
