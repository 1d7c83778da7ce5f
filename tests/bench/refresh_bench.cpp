// Times the refresh of sixteen image drives inside the real dialog against its floors: a bare loop
// of the same system calls (open, 4096-byte read, the identity queries, on a GPT disk the reads of
// both headers and both entry arrays, on a disk with an extended partition the read of every EBR,
// close, backup check), and that loop plus the list-view messages of the rows the refresh lists,
// with their texts read back from the list beforehand, in the same run, the four in turn. Three sets of drives: today's (every fourth drive a
// GPT disk with three partitions, every fourth another an extended partition of four logical
// partitions, the rest MBR and boot-record disks), sixteen GPT disks of 128 partitions each, and
// sixteen MBR disks of 128 logical partitions each, the largest tables the program lists.
// For each set, the start's first scan too: the dialog made over the set, against the same dialog
// made over one small disk, round by round; the difference is what the set costs the start, to be
// held against a refresh of the same set.
// Prints "figure NAME VALUE" lines for scripts/bench.sh, named with the set's prefix.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <commctrl.h>

#include "core/listing/scan.h"
#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "ui/main_dialog.h"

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

// The identity queries the scan makes of a drive that gave bytes: the length, the geometry where
// the length is not given (as under Wine), the device descriptor.
void IdentityQueries(HANDLE drive) {
    DWORD got = 0;
    GET_LENGTH_INFORMATION length;
    if (!DeviceIoControl(drive, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr)) {
        static BYTE geometry[256];
        DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry, sizeof geometry, &got, nullptr);
    }
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    static BYTE device[1024];
    DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, device, sizeof device, &got, nullptr);
}

uint64_t Le(const uint8_t* p, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Reads size bytes at a sector of 512 bytes, as the scan does through its drive layer.
void ReadAt(HANDLE drive, uint64_t lba, uint8_t* buffer, DWORD size) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(lba * 512);
    DWORD got = 0;
    if (SetFilePointerEx(drive, at, nullptr, FILE_BEGIN)) ReadFile(drive, buffer, size, &got, nullptr);
}

// The sectors the GPT reader reads: the primary header and its array, then the backup header
// where the primary says and its array.
void GptReads(HANDLE drive, const uint8_t* start) {
    alignas(4096) static uint8_t header[512];
    alignas(4096) static uint8_t array[GPT_ARRAY_LIMIT];
    ReadAt(drive, 1, header, 512);
    uint64_t backup = Le(header + 32, 8);
    uint64_t arrayBytes = Le(start + 512 + 80, 4) * Le(start + 512 + 84, 4);
    DWORD arraySize = DWORD((arrayBytes + 511) / 512 * 512);
    ReadAt(drive, Le(header + 72, 8), array, arraySize);
    ReadAt(drive, backup, header, 512);
    ReadAt(drive, Le(header + 72, 8), array, arraySize);
}

// The EBRs of each extended entry of sector zero, one sector each, following the links.
void EbrReads(HANDLE drive, const uint8_t* start) {
    alignas(4096) static uint8_t ebr[512];
    for (unsigned j = 0; j < 4; ++j) {
        const uint8_t* entry = start + 0x1BE + 16 * j;
        if (entry[4] != 0x05 && entry[4] != 0x0F && entry[4] != 0x85) continue;
        uint64_t first = Le(entry + 8, 4);
        uint64_t at = first;
        for (unsigned reads = 0; reads < 129; ++reads) {
            ReadAt(drive, at, ebr, 512);
            const uint8_t* link = nullptr;
            for (unsigned k = 0; k < 4 && link == nullptr; ++k) {
                const uint8_t* e = ebr + 0x1BE + 16 * k;
                if ((e[4] == 0x05 || e[4] == 0x0F || e[4] == 0x85) && Le(e + 12, 4) != 0) link = e;
            }
            if (link == nullptr) break;
            at = first + Le(link + 8, 4);
        }
    }
}

// What a refresh asks of the system, and nothing else.
void FloorLoop() {
    alignas(4096) static uint8_t buffer[SCAN_READ_SIZE];
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
        char path[DRIVE_PATH_SIZE];
        DrivePath(n, path, sizeof path);
        HANDLE drive = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (drive == INVALID_HANDLE_VALUE) continue;
        DWORD got = 0;
        ReadFile(drive, buffer, sizeof buffer, &got, nullptr);
        if (got > 0) IdentityQueries(drive);
        if (got > 0 && buffer[0x1C2] == 0xEE) GptReads(drive, buffer);
        if (got > 0) EbrReads(drive, buffer);
        CloseHandle(drive);
        char16_t backup[MODULE_PATH_SIZE];
        if (BackupPath(n, backup, MODULE_PATH_SIZE)) {
            wchar_t wide[MODULE_PATH_SIZE];
            for (size_t i = 0; (wide[i] = wchar_t(backup[i])) != L'\0'; ++i) {
            }
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(wide, &found);
            if (search != INVALID_HANDLE_VALUE) FindClose(search);
        }
    }
}

// A row's texts as the list shows them: the first four columns, and the explanation, wide for a
// GPT row as the program sets it.
struct ShownTexts {
    char columns[4][32];
    char explanation[128];
    wchar_t wide[128];
    bool isWide;
};

// The texts of every row the list shows now, read back from it.
std::vector<ShownTexts> ShownRows() {
    std::vector<ShownTexts> rows;
    int count = int(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        ShownTexts row = {};
        for (int column = 0; column < 4; ++column) {
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = row.columns[column];
            item.cchTextMax = int(sizeof row.columns[column]);
            SendMessageA(g_list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&item));
        }
        LVITEMW wide = {};
        wide.iSubItem = 4;
        wide.pszText = row.wide;
        wide.cchTextMax = int(sizeof row.wide / sizeof row.wide[0]);
        SendMessageW(g_list, LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&wide));
        LVITEMA narrow = {};
        narrow.iSubItem = 4;
        narrow.pszText = row.explanation;
        narrow.cchTextMax = int(sizeof row.explanation);
        SendMessageA(g_list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&narrow));
        row.isWide = std::strstr(row.columns[0], "-g") != nullptr;
        rows.push_back(row);
    }
    return rows;
}

// The list-view messages of a refresh that lists these rows alone, with their texts made
// beforehand (a GPT row's explanation set wide, as the program sets it): what the list view
// itself costs, whatever the program around it does.
void ListLoop(std::vector<ShownTexts>& rows) {
    SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t row = 0; row < rows.size(); ++row) {
        ShownTexts& texts = rows[row];
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = int(row);
        item.pszText = texts.columns[0];
        int index = int(SendMessageA(g_list, LVM_INSERTITEMA, 0, LPARAM(&item)));
        for (int column = 1; column < 5; ++column) {
            item.iItem = index;
            item.iSubItem = column;
            item.pszText = column < 4 ? texts.columns[column] : texts.explanation;
            if (texts.isWide && column == 4) {
                LVITEMW wideItem = {};
                wideItem.mask = LVIF_TEXT;
                wideItem.iItem = index;
                wideItem.iSubItem = column;
                wideItem.pszText = texts.wide;
                SendMessageW(g_list, LVM_SETITEMW, 0, LPARAM(&wideItem));
                continue;
            }
            SendMessageA(g_list, LVM_SETITEMA, 0, LPARAM(&item));
        }
    }
    SendMessageA(g_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(g_list, nullptr, TRUE);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<uint8_t> TodaysDisk(unsigned n) {
    static GptImage gpt = [] {
        GptImage image(512, 16384);
        image.Use(0, BASIC_DATA, 2048, 4095, 0, u"Data").Use(1, EFI_SYSTEM, 4096, 6143).Use(2, LINUX_FS, 6144, 16000);
        return image;
    }();
    return n % 4 == 3 ? gpt.bytes : n % 4 == 1 ? LogicalPartitionsDisk() : n % 2 ? InactiveNtfsDisk() : WholeFat16Disk();
}

// 128 partitions of eight sectors, every entry of the usual array used, named as Windows and
// Linux name theirs.
std::vector<uint8_t> FullGptDisk(unsigned) {
    static GptImage gpt = [] {
        GptImage image(512, 2048);
        const char* types[4] = {BASIC_DATA, LINUX_FS, BASIC_DATA, EFI_SYSTEM};
        const char16_t* names[4] = {u"Basic data partition", u"root", u"Data", u"EFI system partition"};
        for (unsigned i = 0; i < 128; ++i) image.Use(i, types[i % 4], 64 + 8 * i, 71 + 8 * i, 0, names[i % 4]);
        return image;
    }();
    return gpt.bytes;
}

std::vector<uint8_t> FullLogicalDisk(unsigned) { return LogicalPartitionsDisk(128); }

struct DiskSet {
    const char* prefix;  // of its figures' names; empty for today's, whose names stay as they were
    std::vector<uint8_t> (*disk)(unsigned n);
    int repeats;  // calls per timed sample, so each sample is well above the timer's grain
};

// The start over a set is timed against the start over one small disk: the set's files step
// aside under other names (the drive links then point at nothing) and the small disk takes drive
// 0's name.
std::string ParkedPath(unsigned n) { return DriveImagePath(n) + "-parked"; }
std::string SmallDiskPath() { return DriveImagePath(0) + "-small"; }
bool Park(bool park) {
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
        std::string from = park ? DriveImagePath(n) : ParkedPath(n);
        std::string to = park ? ParkedPath(n) : DriveImagePath(n);
        if (n == 0 && !park && !MoveFileExA(DriveImagePath(0).c_str(), SmallDiskPath().c_str(), 0)) return false;
        if (!MoveFileExA(from.c_str(), to.c_str(), 0)) return false;
        if (n == 0 && park && !MoveFileExA(SmallDiskPath().c_str(), DriveImagePath(0).c_str(), 0)) return false;
    }
    return true;
}

// Seconds to make the dialog, its first scan listed; the check that follows the start is left
// in its queue and goes with the window. Negative where the list does not hold rows rows (any
// number but none, where rows is negative).
double TimeStart(int rows) {
    CloseMainDialog();
    double start = Now();
    HWND dialog = CreateMainDialog(GetModuleHandleA(nullptr));
    double made = Now() - start;
    LRESULT listed = dialog == nullptr ? 0 : SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0);
    if (listed == 0 || (rows >= 0 && listed != rows)) return -1;
    return made;
}

bool Measure(const DiskSet& set) {
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) PutDriveImage(n, set.disk(n));
    if (OpenMainDialog() == nullptr) return false;
    std::vector<ShownTexts> shown = ShownRows();
    int rows = int(shown.size());
    int gptRows = 0;
    int logicalRows = 0;
    for (const std::vector<std::string>& row : ListRows()) {
        gptRows += row[0].find("-g") != std::string::npos;
        logicalRows += row[0].find("-L") != std::string::npos;
    }

    const int rounds = 31;
    const int repeats = set.repeats;
    std::vector<double> refresh;
    std::vector<double> floor;
    std::vector<double> scan;
    std::vector<double> list;
    std::vector<double> rounded;  // each round's refresh / (floor + list view): the load of the moment cancels
    for (int round = 0; round < rounds + 2; ++round) {
        // The four in turn within each repeat, so that a change in the machine's load meets all.
        double times[4] = {};
        for (int i = 0; i < repeats; ++i) {
            double start = Now();
            RefreshPartitionList();
            double middle = Now();
            FloorLoop();
            double end = Now();
            ScanDrives([](const DiskRow&, void*) {}, nullptr);
            double scanned = Now();
            ListLoop(shown);
            double listed = Now();
            times[0] += middle - start;
            times[1] += end - middle;
            times[2] += scanned - end;
            times[3] += listed - scanned;
        }
        if (round < 2) continue;  // warm-up
        refresh.push_back(times[0] / repeats);
        floor.push_back(times[1] / repeats);
        scan.push_back(times[2] / repeats);
        list.push_back(times[3] / repeats);
        rounded.push_back(times[0] / (times[1] + times[3]));
    }
    const char* p = set.prefix;
    double refreshMs = Median(refresh) * 1000;
    double floorMs = Median(floor) * 1000;
    std::printf("figure %srefresh_ms %.3f\n", p, refreshMs);
    std::printf("figure %srefresh_floor_ms %.3f\n", p, floorMs);
    std::printf("figure %srefresh_ratio %.2f\n", p, refreshMs / floorMs);
    std::printf("figure %srefresh_rows %d\n", p, rows);
    std::printf("figure %srefresh_gpt_rows %d\n", p, gptRows);
    std::printf("figure %srefresh_logical_rows %d\n", p, logicalRows);
    // The scan alone, without the list: what the refresh adds to the floor beyond the list view.
    std::printf("figure %sscan_ms %.3f\n", p, Median(scan) * 1000);
    double listMs = Median(list) * 1000;
    std::printf("figure %slist_ms %.3f\n", p, listMs);
    // The floor of a whole refresh: its system calls plus the list view's own work.
    std::printf("figure %srefresh_full_floor_ratio %.2f\n", p, refreshMs / (floorMs + listMs));
    std::printf("figure %srefresh_full_floor_round_ratio %.2f\n", p, Median(rounded));

    // The start over the set against the start over one small disk, alternating; each round's
    // difference is what the set cost that start.
    WriteWholeFile(SmallDiskPath(), ActiveNtfsDisk());  // a name no drive link points at
    const int startRounds = 21;
    std::vector<double> firstScan;
    for (int round = 0; round < startRounds + 1; ++round) {
        double full = TimeStart(rows);
        if (full < 0 || !Park(true)) return false;
        double small = TimeStart(-1);
        if (small < 0 || !Park(false)) return false;
        if (round > 0) firstScan.push_back(full - small);
    }
    CloseMainDialog();
    DeleteFileA(SmallDiskPath().c_str());
    double firstScanMs = Median(firstScan) * 1000;
    std::printf("figure %sfirst_scan_ms %.3f\n", p, firstScanMs);
    std::printf("figure %sfirst_scan_runs %d\n", p, startRounds);
    // Near or below 1 where the start reads every disk once (its scan runs beside the making of
    // the controls); near 2 where it reads them all again.
    std::printf("figure %sfirst_scan_ratio %.2f\n", p, firstScanMs / refreshMs);
    return true;
}

}  // namespace

int main() {
    const DiskSet sets[] = {
        {"", TodaysDisk, 5},
        {"gpt128_", FullGptDisk, 2},
        {"logical128_", FullLogicalDisk, 2},
    };
    for (const DiskSet& set : sets) {
        if (!Measure(set)) {
            std::fprintf(stderr, "refresh_bench: the set \"%s\" could not be measured\n", set.prefix);
            return 1;
        }
    }
    RemoveAllDriveImages();
    return 0;
}
