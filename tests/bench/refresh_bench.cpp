// Times the refresh of sixteen image drives inside the real dialog against its floors: a bare loop
// of the same system calls (open, 4096-byte read, the identity queries, on a GPT disk the reads of
// both headers and both entry arrays, close, backup check), and that loop plus the list-view
// messages of as many rows as the refresh lists, with ready texts, in the same run. Every fourth
// drive is a GPT disk with three partitions, and every fourth another an extended partition of
// four logical partitions, whose EBRs the floor reads too.
// Prints "figure NAME VALUE" lines for scripts/bench.sh.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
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

// The list-view messages of a refresh of rows rows alone (the last gptRows of them with a wide
// explanation, as GPT rows have), with texts made beforehand: what the list view itself costs,
// whatever the program around it does.
void ListLoop(int rows, int gptRows) {
    SendMessageA(g_list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(g_list, LVM_DELETEALLITEMS, 0, 0);
    static char texts[5][32] = {"disk0-0", "----", "100.00M", "07", "NTFS"};
    static wchar_t wide[] = L"Microsoft basic data \"Data\"";
    for (int row = 0; row < rows; ++row) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = texts[0];
        int index = int(SendMessageA(g_list, LVM_INSERTITEMA, 0, LPARAM(&item)));
        bool gpt = row >= rows - gptRows;
        for (int column = 1; column < 5; ++column) {
            item.iItem = index;
            item.iSubItem = column;
            item.pszText = texts[column];
            if (gpt && column == 4) {
                LVITEMW wideItem = {};
                wideItem.mask = LVIF_TEXT;
                wideItem.iItem = index;
                wideItem.iSubItem = column;
                wideItem.pszText = wide;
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

}  // namespace

int main() {
    GptImage gpt(512, 16384);
    gpt.Use(0, BASIC_DATA, 2048, 4095, 0, u"Data").Use(1, EFI_SYSTEM, 4096, 6143).Use(2, LINUX_FS, 6144, 16000);
    for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
        PutDriveImage(n, n % 4 == 3 ? gpt.bytes : n % 4 == 1 ? LogicalPartitionsDisk() : n % 2 ? InactiveNtfsDisk()
                                                                                            : WholeFat16Disk());
    }
    if (OpenMainDialog() == nullptr) return 1;
    int rows = int(ListRows().size());
    int gptRows = 0;
    int logicalRows = 0;
    for (const std::vector<std::string>& row : ListRows()) {
        gptRows += row[0].find("-g") != std::string::npos;
        logicalRows += row[0].find("-L") != std::string::npos;
    }

    const int rounds = 31;
    const int repeats = 5;  // calls per timed sample, so each sample is well above the timer's grain
    std::vector<double> refresh;
    std::vector<double> floor;
    std::vector<double> scan;
    std::vector<double> list;
    for (int round = 0; round < rounds + 2; ++round) {
        double start = Now();
        for (int i = 0; i < repeats; ++i) RefreshPartitionList();
        double middle = Now();
        for (int i = 0; i < repeats; ++i) FloorLoop();
        double end = Now();
        for (int i = 0; i < repeats; ++i) ScanDrives([](const DiskRow&, void*) {}, nullptr);
        double scanned = Now();
        for (int i = 0; i < repeats; ++i) ListLoop(rows, gptRows);
        double listed = Now();
        if (round < 2) continue;  // warm-up
        list.push_back((listed - scanned) / repeats);
        refresh.push_back((middle - start) / repeats);
        floor.push_back((end - middle) / repeats);
        scan.push_back((scanned - end) / repeats);
    }
    double refreshMs = Median(refresh) * 1000;
    double floorMs = Median(floor) * 1000;
    std::printf("figure refresh_ms %.3f\n", refreshMs);
    std::printf("figure refresh_floor_ms %.3f\n", floorMs);
    std::printf("figure refresh_ratio %.2f\n", refreshMs / floorMs);
    std::printf("figure refresh_rows %d\n", int(ListRows().size()));
    std::printf("figure refresh_gpt_rows %d\n", gptRows);
    std::printf("figure refresh_logical_rows %d\n", logicalRows);
    // The scan alone, without the list: what the refresh adds to the floor beyond the list view.
    std::printf("figure scan_ms %.3f\n", Median(scan) * 1000);
    double listMs = Median(list) * 1000;
    std::printf("figure list_ms %.3f\n", listMs);
    // The floor of a whole refresh: its system calls plus the list view's own work.
    std::printf("figure refresh_full_floor_ratio %.2f\n", refreshMs / (floorMs + listMs));
    CloseMainDialog();
    RemoveAllDriveImages();
    return 0;
}
