// The drive layer over in-memory disks, with switches for the faults the tests need.
#include "tests/fakes/fake_drive_io.h"

#include <algorithm>
#include <cstring>

static FakeDrives g_fakes;

struct FakeOpen {
    unsigned n;
    bool forEdit;
};
static FakeOpen g_opens[64];
static unsigned g_openCount = 0;

FakeDrives& Fakes() { return g_fakes; }

FakeDrives& ResetFakeDrives() {
    g_fakes = FakeDrives();
    g_openCount = 0;
    return g_fakes;
}

FakeDisk& InsertFakeDisk(unsigned n, const std::vector<uint8_t>& bytes) {
    FakeDisk& disk = g_fakes.disks[n];
    disk.present = true;
    disk.bytes = bytes;
    return disk;
}

static DriveHandle Open(unsigned n, bool forEdit) {
    if (n >= 32 || !g_fakes.disks[n].present) return nullptr;
    if (forEdit && g_fakes.disks[n].failEditOpen) return nullptr;
    g_fakes.disks[n].opens++;
    FakeOpen* open = &g_opens[g_openCount++ % 64];
    *open = FakeOpen{n, forEdit};
    return open;
}

static FakeDisk& DiskOf(DriveHandle drive) { return g_fakes.disks[static_cast<FakeOpen*>(drive)->n]; }

static void LogEditCall(DriveHandle drive, const char* call) {
    if (static_cast<FakeOpen*>(drive)->forEdit) g_fakes.editCalls.push_back(call);
}

// What a real drive refuses: a transfer of part of a sector.
static bool RefusesLength(const FakeDisk& disk, unsigned size) {
    return disk.sectorSize != 0 && size % disk.sectorSize != 0;
}

static void CheckAlignment(const void* buffer) {
    if (reinterpret_cast<uintptr_t>(buffer) % MAX_LOGICAL_SECTOR_SIZE != 0) g_fakes.unalignedEditIo++;
}

DriveHandle OpenDriveForScan(unsigned n) {
    g_fakes.scanOpens.push_back(n);
    return Open(n, false);
}

DriveHandle OpenDriveForEdit(unsigned n) {
    g_fakes.editCalls.push_back("open");
    return Open(n, true);
}

unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size) {
    FakeDisk& disk = DiskOf(drive);
    unsigned count = std::min<unsigned>({size, unsigned(disk.bytes.size()), disk.readLimit});
    std::memcpy(buffer, disk.bytes.data(), count);
    return count;
}

SectorSizeReport ReportSectorSize(DriveHandle drive) {
    LogEditCall(drive, "size");
    return DiskOf(drive).reported;
}

// The product's rule on the fake's report, so that a test sees the choice the product would make.
unsigned DriveLogicalSectorSize(DriveHandle drive) { return ChooseLogicalSectorSize(ReportSectorSize(drive)); }

bool ReadSectorZero(DriveHandle drive, uint8_t* buffer, unsigned size) {
    LogEditCall(drive, "read");
    CheckAlignment(buffer);
    FakeDisk& disk = DiskOf(drive);
    if (RefusesLength(disk, size)) return false;
    bool afterWrite = disk.writes > 0;
    unsigned limit = afterWrite ? std::min(disk.readLimit, disk.readBackLimit) : disk.readLimit;
    unsigned count = std::min<unsigned>({size, unsigned(disk.bytes.size()), limit});
    std::memcpy(buffer, disk.bytes.data(), count);
    if (afterWrite && disk.readBackFlip < count) buffer[disk.readBackFlip] = uint8_t(~buffer[disk.readBackFlip]);
    return count == size;
}

bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer, unsigned size) {
    LogEditCall(drive, "write");
    CheckAlignment(buffer);
    FakeDisk& disk = DiskOf(drive);
    disk.writes++;
    disk.lockedAtLastWrite = unsigned(std::count_if(g_fakes.volumes.begin(), g_fakes.volumes.end(),
                                                    [](const FakeVolume& v) { return v.locked; }));
    if (RefusesLength(disk, size)) return false;
    unsigned count = std::min<unsigned>({size, unsigned(disk.bytes.size()), disk.writeLimit});
    std::memcpy(disk.bytes.data(), buffer, count);
    return count == size;
}

bool FlushDrive(DriveHandle drive) {
    LogEditCall(drive, "flush");
    return !DiskOf(drive).failFlush;
}

void RefreshDriveLayout(DriveHandle drive) {
    LogEditCall(drive, "refresh");
    DiskOf(drive).refreshes++;
}

void CloseDrive(DriveHandle drive) {
    LogEditCall(drive, "close");
    DiskOf(drive).closes++;
}

// The volume handles are indices into the fake's volume list, counted from 1.
static void Unlock(VolumeLocks* locks) {
    for (unsigned i = 0; i < locks->count; ++i) {
        g_fakes.volumes[reinterpret_cast<size_t>(locks->volumes[i]) - 1].locked = false;
    }
    locks->count = 0;
}

bool LockVolumesOver(unsigned n, const DiskRange* ranges, unsigned count, VolumeLocks* locks) {
    g_fakes.editCalls.push_back("lock");
    g_fakes.lockedRanges.assign(ranges, ranges + count);
    // Another program changes the disk in the moment before the lock holds.
    if (n < 32 && !g_fakes.disks[n].bytesOnLock.empty()) g_fakes.disks[n].bytes = g_fakes.disks[n].bytesOnLock;
    locks->count = 0;
    for (size_t v = 0; v < g_fakes.volumes.size(); ++v) {
        FakeVolume& volume = g_fakes.volumes[v];
        bool over = std::any_of(volume.extents.begin(), volume.extents.end(),
                                [&](const DiskExtent& e) { return ExtentOverlapsAny(e, n, ranges, count); });
        if (!over) continue;
        if (volume.lockFails || locks->count == VOLUME_LOCK_LIMIT) {
            Unlock(locks);
            return false;
        }
        volume.locked = true;
        volume.lockCount++;
        locks->volumes[locks->count++] = reinterpret_cast<void*>(v + 1);
    }
    return true;
}

void ReleaseVolumes(VolumeLocks* locks) {
    g_fakes.editCalls.push_back("release");
    Unlock(locks);
}


void InitBackupNamePattern() {
    static const char16_t PATH[] = u"C:\\tools\\abcdef.exe";
    SetBackupStem(PATH, sizeof PATH / sizeof PATH[0] - 1);
}

void WriteFirstSightBackup(unsigned n, const uint8_t* buffer) {
    g_fakes.backups.push_back(FakeBackup{n, std::vector<uint8_t>(buffer, buffer + BACKUP_SIZE)});
}

void ReportDiskIdentity(DriveHandle drive, DiskIdentity* identity) { *identity = DiskOf(drive).identity; }

bool DiskHoldsRunningWindows(unsigned) { return false; }
