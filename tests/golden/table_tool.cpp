// The whole table of an image file, saved, checked and read back, for the golden tests that hold
// them against sfdisk and sgdisk:
//   table_tool save IMAGE [SECTOR_SIZE [LANG]]   the saved file's text, for drive 1 saved at a fixed time
//   table_tool check IMAGE [SECTOR_SIZE [LANG]]  the check report (LANG en or ja)
//   table_tool problems IMAGE [SECTOR_SIZE]      one problem id a line: "kind a b detail"
//   table_tool read FILE                         the verdict (exact, no-exact, damaged); for an
//                                                exact file, each sector: role lba crc
//   table_tool lines IMAGE                       the partition lines, FormatTablePartitionLine's
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/table/table_checks.h"
#include "core/table/table_file.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "tests/golden/image_file.h"

namespace {

unsigned g_sectorSize = 512;

bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(context);
    const uint64_t sectors = image.size() / g_sectorSize;
    if (lba >= sectors || count > sectors - lba) return false;
    std::memcpy(buffer, image.data() + lba * g_sectorSize, size_t(count) * g_sectorSize);
    return true;
}

bool ToStdout(void*, const char* text, size_t length) { return std::fwrite(text, 1, length, stdout) == length; }

TableImage g_table;
TableCheck g_check;

const char* RoleText(TableSectorRole role) {
    switch (role) {
        case TableSectorRole::SectorZero: return "zero";
        case TableSectorRole::Ebr: return "ebr";
        case TableSectorRole::PrimaryHeader: return "primary-header";
        case TableSectorRole::PrimaryArray: return "primary-array";
        case TableSectorRole::BackupHeader: return "backup-header";
        case TableSectorRole::BackupArray: return "backup-array";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const char* command = argv[1];
    std::vector<uint8_t> bytes;
    if (!ReadImageFile(argv[2], &bytes)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    if (std::strcmp(command, "read") == 0) {
        TableFileVerdict verdict = ReadTableFile(bytes.data(), bytes.size(), &g_table);
        std::printf("%s\n", verdict == TableFileVerdict::Exact            ? "exact"
                            : verdict == TableFileVerdict::NoExactSectors ? "no-exact"
                                                                          : "damaged");
        if (verdict != TableFileVerdict::Exact) return 0;
        for (unsigned i = 0; i < g_table.count; ++i) {
            std::printf("%s %" PRIu64 " %08X\n", RoleText(g_table.sectors[i].role), g_table.sectors[i].lba,
                        g_table.sectors[i].crc);
        }
        return 0;
    }
    if (argc > 3) g_sectorSize = unsigned(std::atoi(argv[3]));
    const ReportLanguage language =
        argc > 4 && std::strcmp(argv[4], "ja") == 0 ? ReportLanguage::Japanese : ReportLanguage::English;
    DiskIdentity identity = {};
    identity.hasLength = true;
    identity.length = bytes.size();
    identity.hasModel = true;
    std::strcpy(identity.model, "Golden \"Disk\"");
    identity.hasSerial = true;
    std::strcpy(identity.serial, "GOLD-0001");
    TableReadResult result = ReadTableImage(1, identity, g_sectorSize, bytes.size() / g_sectorSize, ReadImage, &bytes,
                                            &g_table);
    if (result == TableReadResult::NoSectorZero || result == TableReadResult::SectorSize) {
        std::fprintf(stderr, "no table read\n");
        return 1;
    }
    CheckTable(g_table, &g_check);
    if (std::strcmp(command, "save") == 0) {
        const UtcTime when = {2026, 12, 31, 16, 5, 9};
        return WriteTableText(g_table, g_check, when, language, ToStdout, nullptr) ? 0 : 1;
    }
    if (std::strcmp(command, "check") == 0) {
        return WriteCheckReport(g_table, g_check, language, ToStdout, nullptr) ? 0 : 1;
    }
    if (std::strcmp(command, "problems") == 0) {
        for (unsigned i = 0; i < g_check.count; ++i) {
            const TableProblem& p = g_check.problems[i];
            std::printf("%u %u %u %u\n", unsigned(p.id), p.a, p.b, unsigned(p.detail));
        }
        return 0;
    }
    if (std::strcmp(command, "lines") == 0) {
        char line[TABLE_LINE_SIZE];
        unsigned number = 0;
        for (unsigned k = 0; FormatTablePartitionLine(g_table, k, &number, line, sizeof line); ++k) {
            std::printf("%u %s\n", number, line);
        }
        return 0;
    }
    return 2;
}
