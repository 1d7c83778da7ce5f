// Fuzz target: arbitrary text as a saved table file. The reader never reads past its input (the
// text lies in a block of exactly its size); a file it takes as an exact copy is a well-formed
// image that the table reader would read from a disk holding those sectors, its checks and report
// run on it, and written out again it reads back as the same sectors with the same problems.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/table/table_checks.h"
#include "core/table/table_file.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

TableImage g_first;
TableImage g_second;
TableCheck g_checkFirst;
TableCheck g_checkSecond;

bool ToString(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
    return true;
}

bool Discard(void*, const char*, size_t) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> text(new uint8_t[size > 0 ? size : 1]);
    std::memcpy(text.get(), data, size);
    const TableFileVerdict verdict = ReadTableFile(text.get(), size, &g_first);
    if (verdict != TableFileVerdict::Exact) return 0;
    Check(TableImageWellFormed(g_first));
    CheckTable(g_first, &g_checkFirst);
    Check(WriteCheckReport(g_first, g_checkFirst, ReportLanguage::English, Discard, nullptr));
    Check(WriteCheckReport(g_first, g_checkFirst, ReportLanguage::Japanese, Discard, nullptr));
    std::string again;
    const UtcTime when = {2026, 1, 2, 3, 4, 5};
    Check(WriteTableText(g_first, g_checkFirst, when, ReportLanguage::English, ToString, &again));
    Check(ReadTableFile(reinterpret_cast<const uint8_t*>(again.data()), again.size(), &g_second) ==
          TableFileVerdict::Exact);
    Check(g_second.count == g_first.count && g_second.sectorSize == g_first.sectorSize &&
          g_second.kind == g_first.kind && g_second.diskSectors == g_first.diskSectors);
    for (unsigned i = 0; i < g_first.count; ++i) {
        Check(g_first.sectors[i].role == g_second.sectors[i].role && g_first.sectors[i].lba == g_second.sectors[i].lba);
        Check(std::memcmp(TableSectorBytes(g_first, i), TableSectorBytes(g_second, i), g_first.sectorSize) == 0);
    }
    CheckTable(g_second, &g_checkSecond);
    Check(SameProblems(g_checkFirst, g_checkSecond));
    char line[TABLE_LINE_SIZE];
    unsigned number = 0;
    for (unsigned k = 0; k < 300 && FormatTablePartitionLine(g_first, k, &number, line, sizeof line); ++k) {
        Check(std::strlen(line) < sizeof line);
    }
    return 0;
}
