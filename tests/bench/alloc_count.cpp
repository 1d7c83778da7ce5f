// Counts the heap allocations of one refresh's work in the portable code: the scan of sixteen
// drives and the texts of every row, for three sets of drives: today's (every fourth a GPT disk,
// whose table is read and listed, and every fourth another an extended partition of four logical
// partitions, whose EBRs are walked), sixteen GPT disks of 128 partitions each, and sixteen MBR
// disks of 128 logical partitions each. The drive layer here serves images made before the count
// and allocates nothing itself, so every count is the code's own. Expected: none.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/listing/listed_gpt.h"
#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "platform/drive_io.h"
#include "platform/volume_mounts.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

static unsigned long g_allocations = 0;

extern "C" void* malloc(size_t size) {
    ++g_allocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    ++g_allocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
    ++g_allocations;
    return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }

// Each drive's whole image, made before any count; none where it is empty.
static std::vector<uint8_t> g_disks[DRIVE_COUNT];

// Today's set: even drives a partition table of four entries, odd ones a whole-disk volume, and
// every fourth a small GPT disk with two partitions; drives 1, 5, 9 and 13 an extended partition
// of four logical partitions, their EBRs in sectors 1, 3, 5 and 7.
static std::vector<uint8_t> TodaysDisk(unsigned n) {
    if (n % 4 == 3) {
        GptImage gpt(512, 128);
        gpt.Use(0, BASIC_DATA, 40, 60, 0, u"Data").Use(1, LINUX_FS, 61, 90, 0, u"root");
        return gpt.bytes;
    }
    Sector s(SCAN_READ_SIZE);
    if (n % 4 == 1) {
        s.Entry(0, 0x00, 0x000001, 0x0F, 0x0000FE, 64, 1);
        for (unsigned i = 0; i < 4; ++i) {
            Sector ebr(512);
            ebr.Entry(0, 0x00, 0x000001, 0x83, 0x0000FE, 1, 1);
            if (i < 3) ebr.Entry(1, 0x00, 0x000001, 0x05, 0x0000FE, 2, 2 * (i + 1));
            std::memcpy(s.data() + (1 + 2 * i) * 512, ebr.Signature().data(), 512);
        }
    } else if (n % 2 == 0) {
        for (unsigned j = 0; j < 4; ++j) {
            s.Entry(j, j == 0 ? 0x80 : 0x00, 0x000001, uint8_t(0x07 + j), 0x0000FE, (n + 1) << 16, 0);
        }
    } else {
        s.Boot(512, 0xF8, 0x10000, " FAT16   ").BootCodeOverTable();
    }
    return s.Signature().bytes;
}

// 128 partitions of eight sectors, every entry of the usual array used.
static std::vector<uint8_t> FullGptDisk(unsigned) {
    GptImage gpt(512, 2048);
    const char* types[2] = {BASIC_DATA, LINUX_FS};
    for (unsigned i = 0; i < 128; ++i) gpt.Use(i, types[i % 2], 64 + 8 * i, 71 + 8 * i, 0, u"Basic data partition");
    return gpt.bytes;
}

static std::vector<uint8_t> FullLogicalDisk(unsigned) { return LogicalPartitionsDisk(128); }

static unsigned g_handles[DRIVE_COUNT];
DriveHandle OpenDriveForScan(unsigned n) { return n < DRIVE_COUNT ? &g_handles[n] : nullptr; }
DriveHandle OpenDriveForEdit(unsigned n) { return OpenDriveForScan(n); }
static unsigned DriveOf(DriveHandle drive) { return unsigned(static_cast<unsigned*>(drive) - g_handles); }
unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size) {
    const std::vector<uint8_t>& disk = g_disks[DriveOf(drive)];
    unsigned count = size < SCAN_READ_SIZE ? size : SCAN_READ_SIZE;
    if (count > disk.size()) count = unsigned(disk.size());
    std::memcpy(buffer, disk.data(), count);
    return count;
}
bool ReadSectorZero(DriveHandle, uint8_t*, unsigned) { return false; }
bool WriteSectorZero(DriveHandle, const uint8_t*, unsigned) { return false; }
bool FlushDrive(DriveHandle) { return false; }
bool RefreshDriveLayout(DriveHandle) { return false; }
void CloseDrive(DriveHandle) {}
SectorSizeReport ReportSectorSize(DriveHandle) { return SectorSizeReport{0, 0}; }
unsigned DriveLogicalSectorSize(DriveHandle drive) { return ChooseLogicalSectorSize(ReportSectorSize(drive)); }
LockRefusal LastLockRefusal() { return LockRefusal::None; }
bool LockVolumesOver(unsigned, const DiskRange*, unsigned, VolumeLocks* locks) {
    locks->count = 0;
    return true;
}
void ReleaseVolumes(VolumeLocks*) {}
void ReportDiskIdentity(DriveHandle, DiskIdentity* identity) { *identity = DiskIdentity{}; }
void InitBackupNamePattern() {}
void WriteFirstSightBackup(unsigned, const uint8_t*) {}
// The GPT's sectors and the EBRs, as the scan reads them.
bool ReadDriveAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size) {
    const std::vector<uint8_t>& disk = g_disks[DriveOf(drive)];
    if (offset > disk.size() || size > disk.size() - offset) return false;
    std::memcpy(buffer, disk.data() + offset, size);
    return true;
}
bool WriteDriveAt(DriveHandle, uint64_t, const uint8_t*, unsigned) { return false; }
uint32_t LastDriveError() { return 0; }
void ClearDriveError() {}
UtcTime CurrentUtcTime() { return UtcTime{2026, 1, 1, 0, 0, 0}; }
bool OpenChangeFiles(ChangeFiles* files) {
    files->record = nullptr;
    files->temporary = nullptr;
    return false;
}
bool SaveSectorCopy(ChangeFiles*, unsigned, const UtcTime&, const uint8_t*, unsigned, char*, size_t, uint64_t) {
    return false;
}
bool PrepareNextCopy(ChangeFiles*) { return false; }
bool AppendChangeLine(ChangeFiles*, const char*, bool) { return false; }
bool FlushChangeRecord(ChangeFiles*) { return false; }
void CloseChangeFiles(ChangeFiles*) {}
bool ChangeFolderExists() { return false; }
bool ReadChangeRecord(char*, size_t, size_t* length, bool* cut) {
    *length = 0;
    *cut = false;
    return false;
}
bool ReadSectorCopy(const char*, uint8_t*, unsigned, uint64_t* length) {
    *length = 0;
    return false;
}
bool AcquireEditLock() { return false; }
void ReleaseEditLock() {}
bool FindVolumeOver(unsigned, const DiskRange&, VolumeMount*) { return false; }
char RemoveVolumeMountPoints(const char*) { return 0; }
bool AwaitVolumeOver(unsigned, const DiskRange&, VolumeMount*) { return false; }
bool UsedDriveLetters(uint32_t*) { return false; }
bool AssignDriveLetter(const char*, char) { return false; }

static void ShowRow(const DiskRow& row, void* context) {
    RowText text;
    MakeRowText(row, &text);
    if (row.gpt != nullptr) {
        char16_t explanation[GPT_EXPLANATION_SIZE];
        *static_cast<size_t*>(context) += GptExplanation(*row.gpt, explanation, GPT_EXPLANATION_SIZE);
    }
    *static_cast<size_t*>(context) += std::strlen(text.label) + std::strlen(text.size) + std::strlen(text.explanation);
}

struct DiskSet {
    const char* prefix;  // of its figures' names; empty for today's, whose names stay as they were
    std::vector<uint8_t> (*disk)(unsigned n);
};

int main() {
    const DiskSet sets[] = {{"", TodaysDisk}, {"gpt128_", FullGptDisk}, {"logical128_", FullLogicalDisk}};
    size_t characters = 0;
    for (const DiskSet& set : sets) {
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) g_disks[n] = set.disk(n);
        ScanDrives(ShowRow, &characters);  // warm-up: first use of anything lazily set up
        unsigned long before = g_allocations;
        ScanDrives(ShowRow, &characters);
        unsigned long during = g_allocations - before;
        std::printf("figure %srefresh_allocations %lu\n", set.prefix, during);
        unsigned gptRows = 0;
        unsigned logicalRows = 0;
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) {
            gptRows += ListedGptOf(n).rowCount;
            logicalRows += ListedLogicalOf(n).count;
        }
        std::printf("figure %sallocation_scan_gpt_rows %u\n", set.prefix, gptRows);
        std::printf("figure %sallocation_scan_logical_rows %u\n", set.prefix, logicalRows);
    }
    return characters == 0;
}
