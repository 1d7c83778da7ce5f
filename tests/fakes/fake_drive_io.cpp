// The drive layer over in-memory disks, with switches for the faults the tests need.
#include "tests/fakes/fake_drive_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static FakeDrives g_fakes;
static uint32_t g_lastError = 0;

struct FakeOpen {
    unsigned n;
    bool forEdit;
};
static FakeOpen g_opens[64];
static unsigned g_openCount = 0;

FakeDrives& Fakes() { return g_fakes; }

FakeDrives& ResetFakeDrives() {
    g_fakes = FakeDrives();
    SetChangeFolder(FAKE_CHANGE_FOLDER, sizeof FAKE_CHANGE_FOLDER / sizeof FAKE_CHANGE_FOLDER[0] - 1);
    g_openCount = 0;
    g_lastError = 0;
    return g_fakes;
}

FakeDisk& InsertFakeDisk(unsigned n, const std::vector<uint8_t>& bytes) {
    FakeDisk& disk = g_fakes.disks[n];
    disk.present = true;
    disk.bytes = bytes;
    return disk;
}

uint32_t LastDriveError() { return g_lastError; }
void ClearDriveError() { g_lastError = 0; }

// Notes the disk's error and gives false, as the product's layer does where a call fails.
static bool Fail(const FakeDisk& disk) {
    g_lastError = disk.failError;
    return false;
}

static DriveHandle Open(unsigned n, bool forEdit) {
    if (n >= 32 || !g_fakes.disks[n].present) {
        g_lastError = FAKE_NO_SUCH_DISK;
        return nullptr;
    }
    if (forEdit && g_fakes.disks[n].failEditOpen) {
        Fail(g_fakes.disks[n]);
        return nullptr;
    }
    g_fakes.disks[n].opens++;
    FakeOpen* open = &g_opens[g_openCount++ % 64];
    *open = FakeOpen{n, forEdit};
    return open;
}

static FakeDisk& DiskOf(DriveHandle drive) { return g_fakes.disks[static_cast<FakeOpen*>(drive)->n]; }

static void LogEditCall(DriveHandle drive, const char* call) {
    if (static_cast<FakeOpen*>(drive)->forEdit) g_fakes.editCalls.push_back(call);
}

// What a real drive refuses: a transfer of part of a sector, or from inside one.
static bool RefusesPlace(const FakeDisk& disk, uint64_t offset, unsigned size) {
    return disk.sectorSize != 0 && (size % disk.sectorSize != 0 || offset % disk.sectorSize != 0);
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
    if (count == 0 && size > 0) Fail(disk);  // a drive that gives no byte, as a reader without media
    return count;
}

SectorSizeReport ReportSectorSize(DriveHandle drive) {
    LogEditCall(drive, "size");
    return DiskOf(drive).reported;
}

// The product's rule on the fake's report, so that a test sees the choice the product would make.
unsigned DriveLogicalSectorSize(DriveHandle drive) { return ChooseLogicalSectorSize(ReportSectorSize(drive)); }

// A read of size bytes from offset: the read-back switches act on the reads after a write.
static bool ReadAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size) {
    CheckAlignment(buffer);
    FakeDisk& disk = DiskOf(drive);
    if (RefusesPlace(disk, offset, size)) return Fail(disk);
    bool afterWrite = disk.writes > 0;
    unsigned limit = afterWrite ? std::min(disk.readLimit, disk.readBackLimit) : disk.readLimit;
    uint64_t left = offset < disk.bytes.size() ? disk.bytes.size() - offset : 0;
    unsigned count = unsigned(std::min<uint64_t>({size, left, limit}));
    if (count > 0) std::memcpy(buffer, disk.bytes.data() + offset, count);
    if (afterWrite && disk.readBackFlip >= offset && disk.readBackFlip < offset + count) {
        uint8_t& flipped = buffer[disk.readBackFlip - offset];
        flipped = uint8_t(~flipped);
    }
    return count == size || Fail(disk);
}

static bool WriteAt(DriveHandle drive, uint64_t offset, const uint8_t* buffer, unsigned size) {
    CheckAlignment(buffer);
    FakeDisk& disk = DiskOf(drive);
    disk.writes++;
    disk.lockedAtLastWrite = unsigned(std::count_if(g_fakes.volumes.begin(), g_fakes.volumes.end(),
                                                    [](const FakeVolume& v) { return v.locked; }));
    if (RefusesPlace(disk, offset, size) || disk.writes > disk.writesTaken) return Fail(disk);
    uint64_t left = offset < disk.bytes.size() ? disk.bytes.size() - offset : 0;
    unsigned count = unsigned(std::min<uint64_t>({size, left, disk.writeLimit}));
    if (count > 0) std::memcpy(disk.bytes.data() + offset, buffer, count);
    return count == size || Fail(disk);
}

bool ReadSectorZero(DriveHandle drive, uint8_t* buffer, unsigned size) {
    LogEditCall(drive, "read");
    return ReadAt(drive, 0, buffer, size);
}

bool WriteSectorZero(DriveHandle drive, const uint8_t* buffer, unsigned size) {
    LogEditCall(drive, "write");
    return WriteAt(drive, 0, buffer, size);
}

// A transfer at offset 0 is sector zero's, whichever call makes it, so that a test reads one log.
static std::string PlaceOf(const char* call, uint64_t offset) {
    return offset == 0 ? std::string(call) : call + ("@" + std::to_string(offset));
}

bool ReadDriveAt(DriveHandle drive, uint64_t offset, uint8_t* buffer, unsigned size) {
    LogEditCall(drive, PlaceOf("read", offset).c_str());
    return ReadAt(drive, offset, buffer, size);
}

bool WriteDriveAt(DriveHandle drive, uint64_t offset, const uint8_t* buffer, unsigned size) {
    LogEditCall(drive, PlaceOf("write", offset).c_str());
    return WriteAt(drive, offset, buffer, size);
}

bool FlushDrive(DriveHandle drive) {
    LogEditCall(drive, "flush");
    return !DiskOf(drive).failFlush || Fail(DiskOf(drive));
}

bool RefreshDriveLayout(DriveHandle drive) {
    LogEditCall(drive, "refresh");
    DiskOf(drive).refreshes++;
    if (g_fakes.refreshFails) return Fail(DiskOf(drive));
    unsigned n = static_cast<FakeOpen*>(drive)->n;
    for (FakeVolume& volume : g_fakes.volumes) {
        bool onDisk = std::any_of(volume.extents.begin(), volume.extents.end(),
                                  [&](const DiskExtent& e) { return e.disk == n; });
        if (onDisk && !volume.present) volume.arriving = true;
    }
    return true;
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

static LockRefusal g_lockRefusal = LockRefusal::None;
LockRefusal LastLockRefusal() { return g_lockRefusal; }

bool LockVolumesOver(unsigned n, const DiskRange* ranges, unsigned count, VolumeLocks* locks) {
    g_fakes.editCalls.push_back("lock");
    g_lockRefusal = LockRefusal::None;
    g_fakes.lockedRanges.assign(ranges, ranges + count);
    // Another program changes the disk in the moment before the lock holds.
    if (n < 32 && !g_fakes.disks[n].bytesOnLock.empty()) g_fakes.disks[n].bytes = g_fakes.disks[n].bytesOnLock;
    if (n < 32 && g_fakes.disks[n].identityChangesOnLock) g_fakes.disks[n].identity = g_fakes.disks[n].identityOnLock;
    locks->count = 0;
    for (size_t v = 0; v < g_fakes.volumes.size(); ++v) {
        FakeVolume& volume = g_fakes.volumes[v];
        bool over = std::any_of(volume.extents.begin(), volume.extents.end(),
                                [&](const DiskExtent& e) { return ExtentOverlapsAny(e, n, ranges, count); });
        if (!over) continue;
        if (volume.lockFails || locks->count == VOLUME_LOCK_LIMIT) {
            g_lockRefusal = volume.lockFails ? volume.refusal : LockRefusal::TooMany;
            Unlock(locks);
            g_lastError = FAKE_LOCK_REFUSED;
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

std::string FakeRecordName() { return std::string(CHANGE_STEM) + "-changes.txt"; }

static ChangeFilesReport g_report;

const ChangeFilesReport& LastChangeFilesReport() { return g_report; }

// As the product finds its folder before each use of the change files.
static void UseFakeFolder(ChangeFilesProblem problem = ChangeFilesProblem::None) {
    SetChangeFolder(FAKE_CHANGE_FOLDER, sizeof FAKE_CHANGE_FOLDER / sizeof FAKE_CHANGE_FOLDER[0] - 1);
    g_report = ChangeFilesReport{};
    g_report.problem = problem;
}

FakeFile* FindFakeFile(const std::string& name) {
    for (FakeFile& file : g_fakes.files) {
        if (file.name == name) return &file;
    }
    return nullptr;
}

UtcTime CurrentUtcTime() { return g_fakes.clock; }

// The change files' handles: the record and the temporary file are these two markers.
static int g_recordMarker;
static int g_temporaryMarker;
static const uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

bool OpenChangeFiles(ChangeFiles* files) {
    g_fakes.editCalls.push_back("open changes");
    files->record = nullptr;
    files->temporary = nullptr;
    files->temporaryPath[0] = u'\0';
    std::string recordName = FakeRecordName();
    UseFakeFolder(g_fakes.changeFilesFail ? ChangeFilesProblem::Failed : ChangeFilesProblem::None);
    if (g_fakes.changeFilesFail) return false;
    if (FindFakeFile(recordName) == nullptr) g_fakes.files.push_back(FakeFile{recordName, {}});
    FakeFile* record = FindFakeFile(recordName);
    if (record->bytes.empty()) record->bytes.assign(BYTE_ORDER_MARK, BYTE_ORDER_MARK + sizeof BYTE_ORDER_MARK);
    g_fakes.recordFlushed = record->bytes.size();
    files->record = &g_recordMarker;
    files->temporary = &g_temporaryMarker;
    g_fakes.changeFilesOpen++;
    return true;
}

bool PrepareNextCopy(ChangeFiles* files) {
    if (files->record == nullptr || g_fakes.copyFails) return false;
    if (files->temporary != nullptr) return true;
    g_fakes.editCalls.push_back("next copy");
    files->temporary = &g_temporaryMarker;
    return true;
}

bool SaveSectorCopy(ChangeFiles* files, unsigned n, const UtcTime& when, const uint8_t* sector, unsigned size,
                    char* name, size_t nameSize, uint64_t sectorNumber) {
    if (name == nullptr || nameSize == 0) return false;
    name[0] = '\0';
    if (files->temporary == nullptr || sector == nullptr || size == 0) return false;
    if (g_fakes.copyFails) {
        files->temporary = nullptr;
        return false;
    }
    // The product's names, the first that no file takes.
    for (unsigned serial = 1; serial <= COPY_SERIAL_LIMIT; ++serial) {
        char16_t path[MODULE_PATH_SIZE];
        if (!ChangeCopyPath(n, when, serial, name, nameSize, path, MODULE_PATH_SIZE, sectorNumber)) break;
        if (FindFakeFile(name) != nullptr) continue;
        g_fakes.files.push_back(FakeFile{name, std::vector<uint8_t>(sector, sector + size)});
        g_fakes.editCalls.push_back("copy");
        files->temporary = nullptr;
        return true;
    }
    name[0] = '\0';
    files->temporary = nullptr;
    return false;
}

bool AppendChangeLine(ChangeFiles* files, const char* line, bool flush) {
    if (files->record == nullptr || line == nullptr || g_fakes.lineFails) return false;
    std::string text(line);
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    FakeFile* record = FindFakeFile(FakeRecordName());
    if (record == nullptr) return false;
    text += "\r\n";
    record->bytes.insert(record->bytes.end(), text.begin(), text.end());
    g_fakes.editCalls.push_back("line");
    return !flush || FlushChangeRecord(files);
}

// A flush that fails leaves the worst the system may: none of the lines since the last flush kept.
bool FlushChangeRecord(ChangeFiles* files) {
    FakeFile* record = FindFakeFile(FakeRecordName());
    if (files->record == nullptr || record == nullptr) return false;
    if (g_fakes.recordFlushFails) {
        record->bytes.resize(std::min(record->bytes.size(), g_fakes.recordFlushed));
        return false;
    }
    g_fakes.editCalls.push_back("flush record");
    g_fakes.recordFlushed = record->bytes.size();
    return true;
}

void CloseChangeFiles(ChangeFiles* files) {
    if (files->record != nullptr) {
        g_fakes.changeFilesOpen--;
        g_fakes.editCalls.push_back("close changes");
    }
    files->record = nullptr;
    files->temporary = nullptr;
}

// The fake folder is there once anything was kept in it.
bool ChangeFolderExists() { return !g_fakes.files.empty(); }

bool ReadChangeRecord(char* buffer, size_t size, size_t* length, bool* cut) {
    *length = 0;
    *cut = false;
    UseFakeFolder();
    const FakeFile* record = FindFakeFile(FakeRecordName());
    if (record == nullptr) return false;
    const std::vector<uint8_t>& bytes = record->bytes;
    size_t start = bytes.size() >= 3 && std::equal(BYTE_ORDER_MARK, BYTE_ORDER_MARK + 3, bytes.begin()) ? 3 : 0;
    if (bytes.size() - start > size) {
        start = bytes.size() - size;
        *cut = true;
    }
    *length = bytes.size() - start;
    if (*length > 0) std::memcpy(buffer, bytes.data() + start, *length);
    return true;
}

bool ReadSectorCopy(const char* name, uint8_t* buffer, unsigned size, uint64_t* length) {
    *length = 0;
    UseFakeFolder();
    if (name == nullptr || std::strpbrk(name, "\\/:") != nullptr || std::strstr(name, "..") != nullptr) return false;
    const FakeFile* copy = FindFakeFile(name);
    if (copy != nullptr && g_fakes.copiesUnprotected) {
        g_report.problem = ChangeFilesProblem::CopyUnprotected;
        return false;
    }
    if (copy == nullptr) return false;
    size_t count = std::min<size_t>(size, copy->bytes.size());
    if (count > 0) std::memcpy(buffer, copy->bytes.data(), count);
    *length = copy->bytes.size();
    return true;
}

bool AcquireEditLock() {
    g_fakes.editCalls.push_back("edit lock");
    if (g_fakes.editLockFails) return false;
    g_fakes.editLockHeld = true;
    return true;
}

void ReleaseEditLock() {
    g_fakes.editCalls.push_back("edit unlock");
    g_fakes.editLockHeld = false;
}

LockRefusal EditLockRefusal() { return g_fakes.editLockTaken ? LockRefusal::EditLockTaken : LockRefusal::HeldByAnother; }

bool DiskHoldsRunningWindows(unsigned) { return false; }

std::string FakeVolumeName(unsigned v) {
    char name[VOLUME_NAME_SIZE];
    std::snprintf(name, sizeof name, "\\\\?\\Volume{0000%04x-0000-4000-8000-0000000000%02x}\\", v, v & 0xFF);
    return name;
}

static uint32_t LettersInUse() {
    uint32_t used = g_fakes.otherLetters;
    for (const FakeVolume& volume : g_fakes.volumes) {
        if (volume.present && volume.letter != 0) used |= 1u << (volume.letter - 'A');
    }
    return used;
}

// A lookup of the volume list: the volumes on their way arrive first, taking their own letter
// where the mount manager lets them.
static void ListVolumes() {
    g_fakes.volumeLookups++;
    for (FakeVolume& volume : g_fakes.volumes) {
        if (!volume.arriving || volume.arrivesAfter == FAKE_NEVER) continue;
        if (volume.arrivesAfter > 0) {
            volume.arrivesAfter--;
            continue;
        }
        volume.arriving = false;
        volume.present = true;
        if (volume.ownLetter != 0 && !volume.noLetterEntry && (LettersInUse() & (1u << (volume.ownLetter - 'A'))) == 0) {
            volume.letter = volume.ownLetter;
        }
    }
}

static FakeVolume* FakeVolumeNamed(const char* name, unsigned* number = nullptr) {
    for (size_t v = 0; v < g_fakes.volumes.size(); ++v) {
        if (g_fakes.volumes[v].present && FakeVolumeName(unsigned(v + 1)) == name) {
            if (number != nullptr) *number = unsigned(v + 1);
            return &g_fakes.volumes[v];
        }
    }
    return nullptr;
}

static bool FindOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    ListVolumes();
    *found = VolumeMount{};
    for (size_t v = 0; v < g_fakes.volumes.size(); ++v) {
        const FakeVolume& volume = g_fakes.volumes[v];
        if (!volume.present) continue;
        for (const DiskExtent& e : volume.extents) {
            if (!ExtentOverlaps(e, n, range.offset, range.length)) continue;
            std::snprintf(found->name, sizeof found->name, "%s", FakeVolumeName(unsigned(v + 1)).c_str());
            found->letter = volume.letter;
            return true;
        }
    }
    return false;
}

bool FindVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    g_fakes.editCalls.push_back("find volume");
    return FindOver(n, range, found);
}

char RemoveVolumeMountPoints(const char* name) {
    g_fakes.editCalls.push_back("remove mount points");
    FakeVolume* volume = FakeVolumeNamed(name);
    if (volume == nullptr) return 0;
    if (volume->pathsUnknown) return '?';
    volume->folders.clear();
    if (volume->letter == 0) return 0;
    if (volume->removeFails) return volume->letter;
    volume->letter = 0;
    volume->noLetterEntry = true;
    return 0;
}

// As the product's: fifty lookups at most, a tenth of a second apart.
bool AwaitVolumeOver(unsigned n, const DiskRange& range, VolumeMount* found) {
    g_fakes.editCalls.push_back("await volume");
    // A look at the start and one after each pause, as the system's wait makes them.
    for (unsigned attempt = 0; attempt <= ARRIVAL_WAIT_MS / ARRIVAL_LOOK_MS; ++attempt) {
        if (FindOver(n, range, found)) return true;
    }
    return false;
}

bool UsedDriveLetters(uint32_t* used) {
    *used = g_fakes.lettersUnknown ? 0 : LettersInUse();
    return !g_fakes.lettersUnknown;
}

bool AssignDriveLetter(const char* name, char letter) {
    g_fakes.editCalls.push_back(std::string("assign ") + letter);
    FakeVolume* volume = FakeVolumeNamed(name);
    if (volume == nullptr || volume->assignFails || volume->letter != 0 || letter < 'A' || letter > 'Z' ||
        (LettersInUse() & (1u << (letter - 'A'))) != 0) {
        return false;
    }
    volume->letter = letter;
    volume->noLetterEntry = false;
    return true;
}
