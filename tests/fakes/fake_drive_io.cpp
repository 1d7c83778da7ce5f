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

DriveHandle OpenDriveForScan(unsigned n) {
    g_fakes.scanOpens.push_back(n);
    return Open(n, false);
}

DriveHandle OpenDriveForEdit(unsigned n) {
    g_fakes.editCalls.push_back("open");
    return Open(n, true);
}

static void LogEditCall(DriveHandle drive, const char* call) {
    if (static_cast<FakeOpen*>(drive)->forEdit) g_fakes.editCalls.push_back(call);
}

unsigned ReadDriveStart(DriveHandle drive, uint8_t* buffer, unsigned size) {
    FakeDisk& disk = DiskOf(drive);
    unsigned count = std::min<unsigned>({size, unsigned(disk.bytes.size()), disk.readLimit});
    std::memcpy(buffer, disk.bytes.data(), count);
    return count;
}

bool ReadSectorZero(DriveHandle drive, uint8_t* buffer) {
    LogEditCall(drive, "read");
    return ReadDriveStart(drive, buffer, 512) == 512;
}

bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer) {
    LogEditCall(drive, "write");
    FakeDisk& disk = DiskOf(drive);
    disk.writes++;
    unsigned count = std::min<unsigned>({512u, unsigned(disk.bytes.size()), disk.writeLimit});
    std::memcpy(disk.bytes.data(), buffer, count);
    return count == 512;
}

void CloseDrive(DriveHandle drive) {
    LogEditCall(drive, "close");
    DiskOf(drive).closes++;
}

bool FileExists(const char*) { return false; }

void InitBackupNamePattern() {
    static const char PATH[] = "C:\\tools\\abcdef.exe";
    SetBackupStem(PATH, sizeof PATH - 1);
}

void WriteFirstSightBackup(unsigned n, const uint8_t* buffer) {
    g_fakes.backups.push_back(FakeBackup{n, std::vector<uint8_t>(buffer, buffer + BACKUP_SIZE)});
}
