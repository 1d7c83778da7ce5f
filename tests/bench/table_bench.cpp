// Times the whole-table commands on the two largest tables the program lists, a GPT of 128
// entries and an MBR disk of 128 logical partitions, each an image drive, against their floors:
//   Save table: the table read through the drive layer, checked, and its file's text made (into
//   memory), against a bare loop of the same system calls: the open, the identity and sector size
//   queries, the reads of the same sectors (one read per run of sectors, as the reader reads an
//   entry array), the close;
//   Check disk: the same with the check report's text, against the same loop;
//   Restore table: the saved text read into a restore's work (the file's table, the disk's own,
//   its checks, what the disk holds at every sector) and the write cycle with its way back (the
//   change files opened, a copy and a pending line for every sector, the outcome lines), against
//   a bare loop of the writes, flushes and read-backs of the same sectors on a drive opened for
//   writing. The cycle alone, without its way back and without the preparation, is timed too,
//   and the way back against a bare loop of what its files ask of the system at the least.
// Where Save table's and Check disk's time goes is timed apart: the table read, its checks, each
// text made.
// The restore puts the saved table over a disk that differs from it in every table sector (every
// partition's type and the disk signature changed), and the bare loop writes the changed sectors
// back, so that each leaves the disk ready for the other. The commands and their floors alternate
// within each round; the figures are medians over rounds, and the median of each round's ratio.
// Prints "figure NAME VALUE" lines for scripts/bench.sh, named with the set's prefix.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/edits/restore_edit.h"
#include "core/edits/restore_plan.h"
#include "core/table/table_checks.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/wine_disks.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr unsigned DRIVE = 0;
constexpr unsigned SECTOR = 512;

// A run of sectors of one role at consecutive LBAs: one read or write of the bare loops.
struct Run {
    uint64_t lba;
    unsigned count;
};

// The runs of a table as the reader read it.
std::vector<Run> RunsOf(const TableImage& table) {
    std::vector<Run> runs;
    for (unsigned i = 0; i < table.count; ++i) {
        const TableSector& sector = table.sectors[i];
        if (i > 0 && sector.role == table.sectors[i - 1].role && sector.lba == runs.back().lba + runs.back().count &&
            sector.role != TableSectorRole::Ebr) {
            ++runs.back().count;
        } else {
            runs.push_back(Run{sector.lba, 1});
        }
    }
    return runs;
}

alignas(4096) uint8_t g_buffer[TABLE_BYTES_LIMIT];
alignas(4096) uint8_t g_readBack[4096];

bool Seek(HANDLE drive, uint64_t lba) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(lba * SECTOR);
    return SetFilePointerEx(drive, at, nullptr, FILE_BEGIN) != FALSE;
}

// The queries the drive layer makes of a drive it reads a table from: the length (the geometry
// where the length is not given, as under Wine), the device descriptor, then the geometry and the
// access alignment for the logical sector size.
void Queries(HANDLE drive) {
    DWORD got = 0;
    static BYTE answer[1024];
    GET_LENGTH_INFORMATION length;
    if (!DeviceIoControl(drive, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr)) {
        DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, answer, sizeof answer, &got, nullptr);
    }
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer, &got, nullptr);
    DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, answer, sizeof answer, &got, nullptr);
    query.PropertyId = StorageAccessAlignmentProperty;
    DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer, sizeof answer, &got, nullptr);
}

HANDLE OpenBare(DWORD access) {
    char path[DRIVE_PATH_SIZE];
    DrivePath(DRIVE, path, sizeof path);
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// What reading a table asks of the system, and nothing else.
bool BareReads(const std::vector<Run>& runs) {
    HANDLE drive = OpenBare(GENERIC_READ);
    if (drive == INVALID_HANDLE_VALUE) return false;
    Queries(drive);
    bool read = true;
    for (const Run& run : runs) {
        DWORD got = 0;
        read = Seek(drive, run.lba) && ReadFile(drive, g_buffer, run.count * SECTOR, &got, nullptr) &&
               got == run.count * SECTOR && read;
    }
    CloseHandle(drive);
    return read;
}

// The bare writes of sectors (their LBAs and bytes), each flushed and read back, on a drive
// opened for writing with its sector size asked.
bool BareWrites(const std::vector<uint64_t>& lbas, const std::vector<const uint8_t*>& bytes) {
    HANDLE drive = OpenBare(GENERIC_READ | GENERIC_WRITE);
    if (drive == INVALID_HANDLE_VALUE) return false;
    DWORD got = 0;
    static BYTE answer[1024];
    DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, answer, sizeof answer, &got, nullptr);
    bool written = true;
    for (size_t i = 0; i < lbas.size() && written; ++i) {
        written = Seek(drive, lbas[i]) && WriteFile(drive, bytes[i], SECTOR, &got, nullptr) && got == SECTOR &&
                  FlushFileBuffers(drive) && Seek(drive, lbas[i]) &&
                  ReadFile(drive, g_readBack, SECTOR, &got, nullptr) && got == SECTOR &&
                  std::memcmp(g_readBack, bytes[i], SECTOR) == 0;
    }
    CloseHandle(drive);
    return written;
}

// What the way back of a change of count sectors asks of the system at the least, in a folder of
// its own: for each sector a new file created, its bytes written and flushed, then renamed to its
// copy's name; a line appended to a record and flushed for each before the writes, and one for
// each after them.
std::wstring g_floorFolder;
bool BareWayBack(unsigned count, unsigned round) {
    const std::wstring record = g_floorFolder + L"record.txt";
    HANDLE lines = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lines == INVALID_HANDLE_VALUE) return false;
    static const char LINE[] = "2026-12-31T17:00:00Z pending copy=morvane0-20261231-170000-s0000.dat drive=0 "
                               "model=\"STANDIN DISK\" serial=\"STANDIN0\" length=1048576 copy-size=512 "
                               "copy-crc=01234567 restore sector=0 parts=129 written-crc=89ABCDEF\r\n";
    bool ok = true;
    for (unsigned i = 0; i < count && ok; ++i) {
        std::wstring temporary = g_floorFolder + L"new.tmp";
        std::wstring name = g_floorFolder + L"copy-" + std::to_wstring(round) + L"-" + std::to_wstring(i) + L".dat";
        HANDLE copy = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD put = 0;
        ok = copy != INVALID_HANDLE_VALUE && WriteFile(copy, g_buffer, SECTOR, &put, nullptr) && put == SECTOR &&
             FlushFileBuffers(copy);
        if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
        ok = ok && MoveFileExW(temporary.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    for (unsigned pass = 0; pass < 2; ++pass) {
        for (unsigned i = 0; i < count && ok; ++i) {
            DWORD put = 0;
            ok = WriteFile(lines, LINE, DWORD(sizeof LINE - 1), &put, nullptr) && FlushFileBuffers(lines);
        }
    }
    CloseHandle(lines);
    return ok;
}

void ClearBareWayBack() {
    const std::string folder = Utf8Of(g_floorFolder);
    for (const std::string& name : ListFolder(folder)) DeleteFileW(WideOf(folder + name).c_str());
}

// The text of a save or a report, kept in memory.
std::vector<char> g_text;
size_t g_textLength = 0;
bool ToText(void*, const char* text, size_t length) {
    if (length > g_text.size() - g_textLength) return false;
    std::memcpy(g_text.data() + g_textLength, text, length);
    g_textLength += length;
    return true;
}

TableImage g_table;
TableCheck g_check;
RestoreWork g_work;
const UtcTime WHEN = {2026, 12, 31, 17, 0, 0};

// Save table as the command runs it, the file's text made in memory.
bool SaveTable() {
    if (ReadDriveTable(DRIVE, &g_table) != TableReadResult::Read) return false;
    CheckTable(g_table, &g_check);
    g_textLength = 0;
    return WriteTableText(g_table, g_check, WHEN, ReportLanguage::English, ToText, nullptr);
}

bool CheckDisk() {
    if (ReadDriveTable(DRIVE, &g_table) != TableReadResult::Read) return false;
    CheckTable(g_table, &g_check);
    g_textLength = 0;
    return WriteCheckReport(g_table, g_check, ReportLanguage::English, ToText, nullptr);
}

// The saved file's text, which every restore starts from.
std::vector<uint8_t> g_saved;

bool Prepare() {
    return PrepareRestore(DRIVE, g_saved.data(), g_saved.size(), &g_work) == RestoreVerdict::Ready;
}

// The restore once the user confirmed it, with its way back, as the command runs it.
bool RestoreWithWayBack() {
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return false;
    EditOutcome outcome = RestoreTable(DRIVE, g_work.now.identity, g_work.file, g_work.shown, g_work.order, &files);
    CloseChangeFiles(&files);
    return outcome.result == EditResult::Written;
}

bool CycleAlone() {
    return RestoreTable(DRIVE, g_work.now.identity, g_work.file, g_work.shown, g_work.order, nullptr).result ==
           EditResult::Written;
}

// The copies and lines of the restores so far go, between samples: a user restores a table now
// and then, not many times a second, where every copy of a sector would take the next free name.
void ClearWayBack() {
    RemoveChangeFiles();
    ChangeFiles files;
    if (OpenChangeFiles(&files)) CloseChangeFiles(&files);  // the folder and the record made anew
}

struct TableSet {
    const char* prefix;
    std::vector<uint8_t> saved;    // the disk the table is saved from
    std::vector<uint8_t> changed;  // the same disk with every table sector changed
};

// 128 partitions of eight sectors, every entry of the usual array used, named as Windows and
// Linux name theirs; changed, every partition has the next one's type and the disk another
// signature.
TableSet GptSet() {
    const char* types[4] = {BASIC_DATA, LINUX_FS, BASIC_DATA, EFI_SYSTEM};
    const char16_t* names[4] = {u"Basic data partition", u"root", u"Data", u"EFI system partition"};
    GptImage saved(512, 2048);
    GptImage changed(512, 2048);
    for (unsigned i = 0; i < 128; ++i) {
        saved.Use(i, types[i % 4], 64 + 8 * i, 71 + 8 * i, 0, names[i % 4]);
        changed.Use(i, types[(i + 1) % 4], 64 + 8 * i, 71 + 8 * i, 0, names[i % 4]);
    }
    changed.bytes[0x1B8] ^= 0x5A;
    return TableSet{"gpt128_", saved.bytes, changed.bytes};
}

// 128 logical partitions; changed, each EBR's partition of another type and the disk another
// signature.
TableSet LogicalSet() {
    std::vector<uint8_t> saved = LogicalPartitionsDisk(128);
    std::vector<uint8_t> changed = saved;
    changed[0x1B8] ^= 0x5A;
    const uint32_t step = 1536 / 128;
    for (unsigned i = 0; i < 128; ++i) changed[(512 + step * i) * 512 + 0x1BE + 4] = i % 2 ? 0x07 : 0x83;
    return TableSet{"logical128_", saved, changed};
}

struct Sample {
    std::vector<double> times[4];
    std::vector<double> ratios[2];
};

bool Measure(const TableSet& set) {
    const char* p = set.prefix;
    PutDriveImage(DRIVE, set.saved);
    if (!SaveTable()) return false;
    g_saved.assign(g_text.begin(), g_text.begin() + ptrdiff_t(g_textLength));
    const unsigned sectors = g_table.count;
    const std::vector<Run> runs = RunsOf(g_table);

    // Save table and Check disk against the bare reads, the four in turn.
    const int rounds = 31;
    const int repeats = 10;
    Sample read;
    for (int round = 0; round < rounds + 2; ++round) {
        double times[4] = {};
        for (int i = 0; i < repeats; ++i) {
            double start = Now();
            bool ok = SaveTable();
            double saved = Now();
            ok = BareReads(runs) && ok;
            double floor = Now();
            ok = CheckDisk() && ok;
            double checked = Now();
            ok = BareReads(runs) && ok;
            double end = Now();
            if (!ok) return false;
            times[0] += saved - start;
            times[1] += floor - saved;
            times[2] += checked - floor;
            times[3] += end - checked;
        }
        if (round < 2) continue;  // warm-up
        for (int k = 0; k < 4; ++k) read.times[k].push_back(times[k] / repeats);
        read.ratios[0].push_back(times[0] / times[1]);
        read.ratios[1].push_back(times[2] / times[3]);
    }
    double saveMs = Median(read.times[0]) * 1000;
    double checkMs = Median(read.times[2]) * 1000;
    std::vector<double> floors = read.times[1];
    floors.insert(floors.end(), read.times[3].begin(), read.times[3].end());
    double readFloorMs = Median(floors) * 1000;
    std::printf("figure %stable_sectors %u\n", p, sectors);
    std::printf("figure %stable_reads %u\n", p, unsigned(runs.size()));
    std::printf("figure %ssave_ms %.3f\n", p, saveMs);
    std::printf("figure %scheck_ms %.3f\n", p, checkMs);
    std::printf("figure %sread_floor_ms %.3f\n", p, readFloorMs);
    std::printf("figure %ssave_ratio %.2f\n", p, saveMs / readFloorMs);
    std::printf("figure %ssave_round_ratio %.2f\n", p, Median(read.ratios[0]));
    std::printf("figure %scheck_ratio %.2f\n", p, checkMs / readFloorMs);
    std::printf("figure %scheck_round_ratio %.2f\n", p, Median(read.ratios[1]));
    std::printf("figure %ssave_text_bytes %u\n", p, unsigned(g_saved.size()));
    // Where the time of both goes: the table read, its checks, each text made.
    std::vector<double> parts[4];
    for (int round = 0; round < rounds; ++round) {
        double times[4] = {};
        for (int i = 0; i < repeats; ++i) {
            double start = Now();
            bool ok = ReadDriveTable(DRIVE, &g_table) == TableReadResult::Read;
            double readAt = Now();
            CheckTable(g_table, &g_check);
            double checkedAt = Now();
            g_textLength = 0;
            ok = WriteTableText(g_table, g_check, WHEN, ReportLanguage::English, ToText, nullptr) && ok;
            double savedAt = Now();
            g_textLength = 0;
            ok = WriteCheckReport(g_table, g_check, ReportLanguage::English, ToText, nullptr) && ok;
            double reportedAt = Now();
            if (!ok) return false;
            times[0] += readAt - start;
            times[1] += checkedAt - readAt;
            times[2] += savedAt - checkedAt;
            times[3] += reportedAt - savedAt;
        }
        for (int k = 0; k < 4; ++k) parts[k].push_back(times[k] / repeats);
    }
    std::printf("figure %stable_read_ms %.3f\n", p, Median(parts[0]) * 1000);
    std::printf("figure %stable_checks_ms %.3f\n", p, Median(parts[1]) * 1000);
    std::printf("figure %ssave_text_ms %.3f\n", p, Median(parts[2]) * 1000);
    std::printf("figure %sreport_text_ms %.3f\n", p, Median(parts[3]) * 1000);

    // Restore table over the changed disk, against the bare writes that change it back.
    PutDriveImage(DRIVE, set.changed);
    ClearWayBack();
    if (!Prepare()) return false;
    // The sectors the restore writes, in its order, and what the changed disk held there.
    std::vector<uint64_t> lbas;
    std::vector<const uint8_t*> back;
    for (unsigned k = 0; k < g_work.order.count; ++k) {
        const TableSector& sector = g_work.file.sectors[g_work.order.sectors[k]];
        lbas.push_back(sector.lba);
        back.push_back(set.changed.data() + sector.lba * SECTOR);
    }
    const unsigned written = unsigned(lbas.size());
    const int restoreRounds = 11;
    Sample write;
    std::vector<double> prepare;
    std::vector<double> wayBack;
    std::vector<double> fullRatios;
    for (int round = 0; round < restoreRounds + 1; ++round) {
        ClearWayBack();
        ClearBareWayBack();
        double start = Now();
        bool ok = Prepare() && RestoreWithWayBack();
        double restored = Now();
        ok = BareWrites(lbas, back) && ok;
        double floor = Now();
        ok = BareWayBack(written, unsigned(round)) && ok;
        double bareWayBack = Now();
        ok = Prepare() && ok;
        double prepared = Now();
        ok = CycleAlone() && ok;
        double cycled = Now();
        ok = BareWrites(lbas, back) && ok;
        double end = Now();
        if (!ok) return false;
        if (round < 1) continue;  // warm-up
        write.times[0].push_back(restored - start);
        write.times[1].push_back(floor - restored);
        write.times[2].push_back(cycled - prepared);
        write.times[3].push_back(end - cycled);
        write.ratios[0].push_back((restored - start) / (floor - restored));
        write.ratios[1].push_back((cycled - prepared) / (end - cycled));
        prepare.push_back(prepared - bareWayBack);
        wayBack.push_back(bareWayBack - floor);
        fullRatios.push_back((restored - start) / (bareWayBack - restored));
    }
    ClearBareWayBack();
    // The disk holds the changed table again, as the bare writes left it.
    if (DriveImageBytes(DRIVE) != set.changed) return false;
    ClearWayBack();
    double restoreMs = Median(write.times[0]) * 1000;
    double cycleMs = Median(write.times[2]) * 1000;
    floors = write.times[1];
    floors.insert(floors.end(), write.times[3].begin(), write.times[3].end());
    double writeFloorMs = Median(floors) * 1000;
    std::printf("figure %srestore_sectors %u\n", p, written);
    std::printf("figure %srestore_ms %.3f\n", p, restoreMs);
    std::printf("figure %swrite_floor_ms %.3f\n", p, writeFloorMs);
    std::printf("figure %srestore_ratio %.2f\n", p, restoreMs / writeFloorMs);
    std::printf("figure %srestore_round_ratio %.2f\n", p, Median(write.ratios[0]));
    std::printf("figure %srestore_cycle_ms %.3f\n", p, cycleMs);
    std::printf("figure %srestore_cycle_ratio %.2f\n", p, cycleMs / writeFloorMs);
    std::printf("figure %srestore_cycle_round_ratio %.2f\n", p, Median(write.ratios[1]));
    std::printf("figure %srestore_runs %d\n", p, restoreRounds);
    // Where the rest goes: the decision before the confirmation, and the way back, against what
    // its own files ask of the system at the least.
    double prepareMs = Median(prepare) * 1000;
    double wayBackFloorMs = Median(wayBack) * 1000;
    std::printf("figure %srestore_prepare_ms %.3f\n", p, prepareMs);
    std::printf("figure %sway_back_ms %.3f\n", p, restoreMs - prepareMs - cycleMs);
    std::printf("figure %sway_back_floor_ms %.3f\n", p, wayBackFloorMs);
    std::printf("figure %srestore_full_floor_ratio %.2f\n", p, restoreMs / (writeFloorMs + wayBackFloorMs));
    std::printf("figure %srestore_full_floor_round_ratio %.2f\n", p, Median(fullRatios));
    return true;
}

}  // namespace

int main() {
    // For the change folder's security, which Wine does not keep; the image drives stay Wine's.
    if (!standin::Install()) {
        std::fprintf(stderr, "table_bench: the stand-in could not be installed\n");
        return 1;
    }
    InitBackupNamePattern();
    g_text.resize(4 * 1024 * 1024);
    g_floorFolder = WideOf(ModuleFolder()) + L"way-back-floor\\";
    CreateDirectoryW(g_floorFolder.c_str(), nullptr);
    RemoveAllDriveImages();
    for (const TableSet& set : {GptSet(), LogicalSet()}) {
        if (!Measure(set)) {
            std::fprintf(stderr, "table_bench: the set \"%s\" could not be measured\n", set.prefix);
            RemoveAllDriveImages();
            return 1;
        }
    }
    RemoveAllDriveImages();
    RemoveChangeFiles();
    RemoveDirectoryW(g_floorFolder.c_str());
    return 0;
}
