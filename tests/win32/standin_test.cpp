// The product's drive layer over the documented-Windows stand-in: the sector-size queries, the
// edit cycle on a 4096-byte disk; and the stand-in's own rules, where the product does not reach.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scan.h"
#include "core/sector_edit.h"
#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"

namespace {

class OverStandin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
    }
    void TearDown() override {
        // Every handle the product or the test opened on a modelled device is closed again.
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
    }
};

// A one-entry table in the first logical sector, loader code before it, and two more sectors of
// a pattern that no edit may touch.
std::vector<uint8_t> TypeSevenTable(size_t sectorSize, uint32_t first, uint32_t count) {
    Sector s(sectorSize);
    s.LoaderCode().Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, count, first).Signature();
    return ImageOf(s, 3 * sectorSize);
}

size_t DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
    return count;
}

HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

const DWORD SHARE_BOTH = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

}  // namespace

struct SizeCase {
    const char* name;
    unsigned logicalSector;
    bool geometry;
    bool alignment;
    unsigned reportedGeometry;
    unsigned reportedAlignment;
    unsigned chosen;
};

TEST_F(OverStandin, SectorSizeComesFromEitherQueryAnd512WithoutOne) {
    const SizeCase cases[] = {
        {"512, both queries", 512, true, true, 512, 512, 512},
        {"4096, both queries", 4096, true, true, 4096, 4096, 4096},
        {"4096, geometry only", 4096, true, false, 4096, 0, 4096},
        {"4096, alignment only", 4096, false, true, 0, 4096, 4096},
        {"4096, neither", 4096, false, false, 0, 0, 512},
    };
    for (const SizeCase& c : cases) {
        standin::Reset();
        standin::DiskModel disk = standin::Disk(5, TypeSevenTable(c.logicalSector, 1, 100), c.logicalSector);
        disk.answersGeometry = c.geometry;
        disk.answersAlignment = c.alignment;
        standin::AddDisk(disk);
        DriveHandle drive = OpenDriveForScan(5);
        ASSERT_NE(drive, nullptr) << c.name;
        SectorSizeReport report = ReportSectorSize(drive);
        EXPECT_EQ(report.geometry, c.reportedGeometry) << c.name;
        EXPECT_EQ(report.alignment, c.reportedAlignment) << c.name;
        EXPECT_EQ(DriveLogicalSectorSize(drive), c.chosen) << c.name;
        CloseDrive(drive);
    }
}

TEST_F(OverStandin, EditOfA4096ByteDiskMovesWholeSectorsAndChangesOneByte) {
    // Entry 0 from sector 2048 for 2048 sectors of 4096 bytes: bytes 0x800000 to 0xFFFFFF, which a
    // range counted in 512-byte sectors (0x100000 to 0x1FFFFF) would miss.
    const std::vector<uint8_t> before = TypeSevenTable(4096, 2048, 2048);
    standin::AddDisk(standin::Disk(6, before, 4096));
    unsigned volume = standin::AddVolume({{6, 0x800000, 0x800000}});
    ScanDrives([](const DiskRow&, void*) {}, nullptr);  // the list the edit compares the disk with
    DeleteFileA(BackupBesideModule(6).c_str());

    EXPECT_EQ(EditSectorZero(6, 0, SectorEdit{EditKind::TypeCode, 0x17, 0x07}), EditResult::Written)
        << standin::CallsText();

    std::vector<std::string> transfers = standin::CallsStartingWith("read disk6");
    std::vector<std::string> writes = standin::CallsStartingWith("write disk6");
    ASSERT_FALSE(transfers.empty());
    for (const std::string& line : transfers) EXPECT_EQ(line, "read disk6 @0 +4096");
    EXPECT_EQ(writes, std::vector<std::string>{"write disk6 @0 +4096"});
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk6 @0 +4096", "flush disk6", "unlock vol1"}))
        << standin::CallsText();
    EXPECT_FALSE(standin::IsVolumeLocked(volume));

    std::vector<uint8_t> after = standin::DiskBytes(6, 0, before.size());
    EXPECT_EQ(DifferingBytes(before, after), 1u);
    EXPECT_EQ(after[0x1C2], 0x17);
    EXPECT_TRUE(DriveImageBytes(6).empty()) << "the stand-in's disk is no Wine drive image";
}

// An extended partition holds as many logical volumes as were made in it, and a new type code for
// its entry drops or remounts each of them: every one must be locked. Up to the limit they are;
// one more, and the edit is refused before anything is written, with every lock given back.
TEST_F(OverStandin, VolumesOverTheEditUpToTheLockLimitAreLockedAndOneMoreRefusesIt) {
    struct LimitCase {
        unsigned volumes;
        EditResult result;
    };
    const LimitCase cases[] = {
        {VOLUME_LOCK_LIMIT, EditResult::Written},
        {VOLUME_LOCK_LIMIT + 1, EditResult::DiskInUse},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volumes << " volumes");
        standin::Reset();
        // Entry 0: an extended partition from 1 MB to the end of the 64 MB disk, 512 KB volumes in it.
        Sector table(512);
        table.LoaderCode().Entry(0, 0x00, 0x000101, 0x0F, 0xFEFFFF, 0x1F800, 2048).Signature();
        const std::vector<uint8_t> before = ImageOf(table, 3 * 512);
        standin::AddDisk(standin::Disk(3, before));
        for (unsigned i = 0; i < c.volumes; ++i) standin::AddVolume({{3, 0x100000 + uint64_t(i) * 0x80000, 0x80000}});
        ScanDrives([](const DiskRow&, void*) {}, nullptr);  // the list the edit compares the disk with
        DeleteFileA(BackupBesideModule(3).c_str());
        standin::ClearCalls();

        EXPECT_EQ(EditSectorZero(3, 0, SectorEdit{EditKind::TypeCode, 0x1F, 0x0F}), c.result) << standin::CallsText();

        std::vector<std::string> locks = standin::CallsStartingWith("lock ");
        std::vector<std::string> unlocks = standin::CallsStartingWith("unlock ");
        EXPECT_EQ(unlocks.size(), locks.size()) << "every lock taken is given back";
        for (unsigned v = 1; v <= c.volumes; ++v) EXPECT_FALSE(standin::IsVolumeLocked(v)) << "vol" << v;
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        if (c.result == EditResult::Written) {
            EXPECT_EQ(locks.size(), size_t(c.volumes));
            EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{"write disk3 @0 +512"});
            EXPECT_EQ(standin::DiskBytes(3, 0, before.size()), WithByte(before, 0x1C2, 0x1F));
        } else {
            EXPECT_LE(locks.size(), size_t(VOLUME_LOCK_LIMIT));
            EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
            EXPECT_EQ(standin::DiskBytes(3, 0, before.size()), before);
        }
    }
}

// What the stand-in does where the product does not go: each rule the tests of the product lean on.
TEST_F(OverStandin, FourKDiskRefusesPartSectorsAndTheFilePointerMoves) {
    standin::AddDisk(standin::Disk(2, TypeSevenTable(4096, 1, 100), 4096));
    HANDLE disk = CreateFileA("\\\\.\\PHYSICALDRIVE2", READ_WRITE, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buffer(8192);
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(disk, buffer.data(), 512, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(WriteFile(disk, buffer.data(), 4095, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(ReadFile(disk, buffer.data(), 4096, &got, nullptr));
    EXPECT_EQ(got, 4096u);
    EXPECT_EQ(SetFilePointer(disk, 0, nullptr, FILE_CURRENT), 4096u);  // moved by the read
    EXPECT_EQ(SetFilePointer(disk, 512, nullptr, FILE_BEGIN), 512u);
    EXPECT_FALSE(ReadFile(disk, buffer.data(), 4096, &got, nullptr));  // offset inside a sector
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetFilePointer(disk, -1024, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    CloseHandle(disk);
}

TEST_F(OverStandin, MountedVolumeRefusesDiskWritesUntilLockedOrDismounted) {
    standin::AddDisk(standin::Disk(1, TypeSevenTable(512, 2048, 4096)));
    unsigned volume = standin::AddVolume({{1, 0x100000, 0x200000}});
    HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive1", READ_WRITE, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> sector(512, 0xA5);
    DWORD put = 0;
    auto WriteAt = [&](LONG offset) {
        SetFilePointer(disk, offset, nullptr, FILE_BEGIN);
        return WriteFile(disk, sector.data(), 512, &put, nullptr) != FALSE;
    };
    EXPECT_TRUE(WriteAt(0)) << "sector zero lies outside every volume";
    EXPECT_FALSE(WriteAt(0x100000));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    HANDLE locker = OpenPath(standin::VolumeOpenName(volume), READ_WRITE, SHARE_BOTH);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    DWORD unused = 0;
    ASSERT_TRUE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_TRUE(WriteAt(0x100000));
    CloseHandle(locker);  // ends the lock
    EXPECT_FALSE(standin::IsVolumeLocked(volume));
    EXPECT_FALSE(WriteAt(0x100000));

    locker = OpenPath(standin::VolumeOpenName(volume), READ_WRITE, SHARE_BOTH);
    ASSERT_TRUE(DeviceIoControl(locker, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    CloseHandle(locker);
    EXPECT_TRUE(WriteAt(0x100000)) << "dismounted";
    CloseHandle(OpenPath(standin::VolumeOpenName(volume), 0, SHARE_BOTH));
    EXPECT_TRUE(standin::IsVolumeMounted(volume)) << "mounted again by the next open";
    EXPECT_FALSE(WriteAt(0x100000));
    CloseHandle(disk);
    EXPECT_EQ(standin::DiskBytes(1, 0x100000, 1)[0], 0xA5);
}

TEST_F(OverStandin, LockNeedsAReadWriteHandleSharingBothAndNoOtherHandle) {
    unsigned volume = standin::AddVolume({{1, 0, 0x100000}});
    std::wstring name = standin::VolumeOpenName(volume);
    DWORD unused = 0;
    struct HandleCase {
        DWORD access;
        DWORD share;
        bool locks;
    };
    const HandleCase cases[] = {
        {READ_WRITE, SHARE_BOTH, true},
        {GENERIC_READ, SHARE_BOTH, false},
        {READ_WRITE, FILE_SHARE_WRITE, false},
    };
    for (const HandleCase& c : cases) {
        HANDLE h = OpenPath(name, c.access, c.share);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr) != FALSE, c.locks);
        CloseHandle(h);
    }

    HANDLE user = OpenPath(name, GENERIC_READ, SHARE_BOTH);  // a program using the volume
    HANDLE locker = OpenPath(name, READ_WRITE, SHARE_BOTH);
    EXPECT_FALSE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(user);
    EXPECT_TRUE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_EQ(OpenPath(name, GENERIC_READ, SHARE_BOTH), INVALID_HANDLE_VALUE) << "locked: no other opener";
    CloseHandle(locker);
}

TEST_F(OverStandin, VolumeListAndExtentsAsDocumented) {
    standin::AddVolume({{0, 0x100000, 0x1000}});
    standin::AddVolume({{1, 0, 0x2000}, {2, 0, 0x3000}});  // spans two disks
    wchar_t name[MAX_PATH + 1];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(name), standin::VolumeListName(1));
    EXPECT_EQ(name[wcslen(name) - 1], L'\\');
    ASSERT_TRUE(FindNextVolumeW(search, name, MAX_PATH));
    EXPECT_EQ(std::wstring(name), standin::VolumeListName(2));
    EXPECT_FALSE(FindNextVolumeW(search, name, MAX_PATH));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindVolumeClose(search));

    // The list name opens the root folder, not the volume.
    EXPECT_EQ(OpenPath(standin::VolumeListName(2), 0, SHARE_BOTH), INVALID_HANDLE_VALUE);
    HANDLE volume = OpenPath(standin::VolumeOpenName(2), 0, SHARE_BOTH);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    union {
        VOLUME_DISK_EXTENTS extents;
        BYTE room[sizeof(VOLUME_DISK_EXTENTS) + sizeof(DISK_EXTENT)];
    } found;
    DWORD got = 0;
    EXPECT_FALSE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &found,
                                 sizeof(VOLUME_DISK_EXTENTS), &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(found.extents.NumberOfDiskExtents, 2u);
    EXPECT_EQ(got, sizeof(VOLUME_DISK_EXTENTS));
    ASSERT_TRUE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &found, sizeof found,
                                &got, nullptr));
    EXPECT_EQ(got, sizeof found);
    EXPECT_EQ(found.extents.Extents[1].DiskNumber, 2u);
    EXPECT_EQ(found.extents.Extents[1].ExtentLength.QuadPart, 0x3000);
    CloseHandle(volume);

    standin::Reset();
    EXPECT_EQ(FindFirstVolumeW(name, MAX_PATH), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
}

TEST_F(OverStandin, SharingViolationsAndWhatPassesThrough) {
    standin::AddDisk(standin::Disk(4, TypeSevenTable(512, 1, 100)));
    HANDLE reader = CreateFileA("\\\\.\\PHYSICALDRIVE4", GENERIC_READ, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // An editor that does not share reading while a reader holds the disk.
    EXPECT_EQ(CreateFileA("\\\\.\\PHYSICALDRIVE4", READ_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE editor = CreateFileA("\\\\.\\PHYSICALDRIVE4", READ_WRITE, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(editor, INVALID_HANDLE_VALUE);
    CloseHandle(editor);
    CloseHandle(reader);

    // Disks it does not model and ordinary files go to the system.
    PutDriveImage(9, std::vector<uint8_t>(4096, 0x5A));
    HANDLE image = CreateFileA("\\\\.\\PHYSICALDRIVE9", GENERIC_READ, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(image, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(4096);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(image, bytes.data(), 4096, &got, nullptr));
    EXPECT_EQ(bytes[100], 0x5A);
    EXPECT_TRUE(CloseHandle(image));
    RemoveDriveImage(9);
    EXPECT_EQ(standin::CallsStartingWith("open disk9"), std::vector<std::string>{});
}
