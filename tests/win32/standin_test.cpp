// The product's drive layer over the documented-Windows stand-in: the sector-size queries, the
// edit cycle on a 4096-byte disk; and the stand-in's own rules, where the product does not reach.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"
#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"

namespace {

// Each test runs against a freshly reset model with no drive images, so disk and volume numbers
// can be reused freely between tests.
class OverStandin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
    }
    // gtest runs this even after an ASSERT has ended the body early, so an early exit with a
    // handle still open adds a second failure here.
    void TearDown() override {
        // Every handle the product or the test opened on a modelled device is closed again.
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        // Comes after the handle check, which has to look at the state the test left behind and
        // print its calls.
        standin::Reset();
    }
};

// A one-entry table in the first logical sector, loader code before it, and two more sectors of
// a pattern that no edit may touch.
std::vector<uint8_t> TypeSevenTable(size_t sectorSize, uint32_t first, uint32_t count) {
    // The parameters come as first, count, but Entry takes the count before the first sector,
    // hence the swapped order in the call. For (4096, 1, 100) the entry starts at sector 1 and
    // runs for 100 sectors, and the image is 12288 bytes long.
    Sector s(sectorSize);
    s.LoaderCode().Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, count, first).Signature();
    return ImageOf(s, 3 * sectorSize);
}

// Compares only the common length: extra bytes at the end of the longer vector are not counted.
// Callers that care read back exactly as many bytes as they started with.
size_t DifferingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
    return count;
}

// Returns INVALID_HANDLE_VALUE on failure, not null. The caller owns the handle, and TearDown
// reports it if it stays open on a modelled device.
HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Windows checks sharing both ways: a new open must share the access that earlier handles hold,
// and those handles must share the access it asks for.
const DWORD SHARE_BOTH = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD READ_WRITE = GENERIC_READ | GENERIC_WRITE;

}  // namespace

// One row: which of the two queries the disk answers, what each is reported as (0 when it gives no
// answer), and the size the drive layer then works with.
struct SizeCase {
    const char* name;
    unsigned logicalSector;
    bool geometry;
    bool alignment;
    unsigned reportedGeometry;
    unsigned reportedAlignment;
    unsigned chosen;
};

// The last row shows the fallback: the disk really has 4096-byte sectors, but with both queries
// silent the drive layer settles on 512.
TEST_F(OverStandin, SectorSizeComesFromEitherQueryAnd512WithoutOne) {
    const SizeCase cases[] = {
        {"512, both queries", 512, true, true, 512, 512, 512},
        {"4096, both queries", 4096, true, true, 4096, 4096, 4096},
        {"4096, geometry only", 4096, true, false, 4096, 0, 4096},
        {"4096, alignment only", 4096, false, true, 0, 4096, 4096},
        {"4096, neither", 4096, false, false, 0, 0, 512},
    };
    for (const SizeCase& c : cases) {
        // Every row uses disk 5, so the disk of the row before must go first.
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
        // This handle has no owner object, so it must be closed by hand in each round.
        CloseDrive(drive);
    }
}

// Runs the whole edit on a disk with large sectors and checks it from three sides: the transfers
// in the call record, the lock on the volume, and the bytes left on the disk.
TEST_F(OverStandin, EditOfA4096ByteDiskMovesWholeSectorsAndChangesOneByte) {
    // Entry 0 from sector 2048 for 2048 sectors of 4096 bytes: bytes 0x800000 to 0xFFFFFF, which a
    // range counted in 512-byte sectors (0x100000 to 0x1FFFFF) would miss.
    const std::vector<uint8_t> before = TypeSevenTable(4096, 2048, 2048);
    standin::AddDisk(standin::Disk(6, before, 4096));
    // The extent is disk, start, length. Both numbers are 2048 * 4096 = 0x800000, so the volume
    // covers the partition exactly and the edit has to find and lock it.
    unsigned volume = standin::AddVolume({{6, 0x800000, 0x800000}});
    ScanDrives([](const DiskRow&, void*) {}, nullptr);  // the list the edit compares the disk with
    // A scan leaves a backup file beside the module. It is deleted after the scan, not before, so
    // that the edit starts without one.
    DeleteFileA(BackupBesideModule(6).c_str());

    // Changes the type code of entry 0 from 0x07, which the table was built with, to 0x17.
    EXPECT_EQ(EditSectorZero(6, 0, SectorEdit{EditKind::TypeCode, 0x17, 0x07}), EditResult::Written)
        << standin::CallsText();

    std::vector<std::string> transfers = standin::CallsStartingWith("read disk6");
    std::vector<std::string> writes = standin::CallsStartingWith("write disk6");
    // Without this the loop below would pass on an empty list and prove nothing about the size of
    // the reads.
    ASSERT_FALSE(transfers.empty());
    for (const std::string& line : transfers) EXPECT_EQ(line, "read disk6 @0 +4096");
    EXPECT_EQ(writes, std::vector<std::string>{"write disk6 @0 +4096"});
    // The volume has to be locked around the write and let go after the flush; the test names the
    // four calls that make up this cycle.
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk6 @0 +4096", "flush disk6", "unlock vol1"}))
        << standin::CallsText();
    EXPECT_FALSE(standin::IsVolumeLocked(volume));

    std::vector<uint8_t> after = standin::DiskBytes(6, 0, before.size());
    // One differing byte over all three sectors shows that the loader code, the rest of the first
    // sector and the pattern behind it came through the whole-sector write intact.
    EXPECT_EQ(DifferingBytes(before, after), 1u);
    // The partition table starts at 0x1BE and the type code is byte 4 of an entry, so entry 0 has
    // it at 0x1C2, also in a 4096-byte sector.
    EXPECT_EQ(after[0x1C2], 0x17);
    EXPECT_TRUE(DriveImageBytes(6).empty()) << "the stand-in's disk is no Wine drive image";
}

// An extended partition holds as many logical volumes as were made in it, and a new type code for
// its entry drops or remounts each of them: every one must be locked. Up to the limit they are;
// one more, and the edit is refused before anything is written, with every lock given back.
TEST_F(OverStandin, VolumesOverTheEditUpToTheLockLimitAreLockedAndOneMoreRefusesIt) {
    // The two rows sit on either side of the limit and are built from the constant, so they follow
    // it when it changes.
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
        // 0x1F800 is 129024 sectors; with the 2048 before them that makes 131072 sectors of 512
        // bytes, which is 64 MB, the end of the disk.
        table.LoaderCode().Entry(0, 0x00, 0x000101, 0x0F, 0xFEFFFF, 0x1F800, 2048).Signature();
        const std::vector<uint8_t> before = ImageOf(table, 3 * 512);
        standin::AddDisk(standin::Disk(3, before));
        // Volume 0 starts at 0x100000, volume 1 at 0x180000 and so on, each 0x80000 long, so they
        // touch but do not overlap. The extended partition has 63 MB, room for 126 of them, and a
        // higher lock limit would outgrow it.
        for (unsigned i = 0; i < c.volumes; ++i) standin::AddVolume({{3, 0x100000 + uint64_t(i) * 0x80000, 0x80000}});
        ScanDrives([](const DiskRow&, void*) {}, nullptr);  // the list the edit compares the disk with
        DeleteFileA(BackupBesideModule(3).c_str());
        // Drops what the setup and the scan recorded, so the locks, unlocks and writes counted
        // below belong to the edit alone.
        standin::ClearCalls();

        // Only the type code changes, 0x0F to 0x1F, but the entry spans all the volumes, so each
        // of them lies under the edit.
        EXPECT_EQ(EditSectorZero(3, 0, SectorEdit{EditKind::TypeCode, 0x1F, 0x0F}), c.result) << standin::CallsText();

        std::vector<std::string> locks = standin::CallsStartingWith("lock ");
        std::vector<std::string> unlocks = standin::CallsStartingWith("unlock ");
        // Holds for both rows: after a refusal too, the locks taken up to that point must be
        // undone.
        EXPECT_EQ(unlocks.size(), locks.size()) << "every lock taken is given back";
        for (unsigned v = 1; v <= c.volumes; ++v) EXPECT_FALSE(standin::IsVolumeLocked(v)) << "vol" << v;
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        if (c.result == EditResult::Written) {
            EXPECT_EQ(locks.size(), size_t(c.volumes));
            EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{"write disk3 @0 +512"});
            // Comparing all three sectors with the one expected change also catches a stray write
            // elsewhere.
            EXPECT_EQ(standin::DiskBytes(3, 0, before.size()), WithByte(before, 0x1C2, 0x1F));
        } else {
            // An upper bound and not an exact count: the test leaves open whether the edit counts
            // the volumes first or takes locks until it runs out.
            EXPECT_LE(locks.size(), size_t(VOLUME_LOCK_LIMIT));
            // The casts to int let gtest print the two values as numbers when they differ.
            EXPECT_EQ(int(LastLockRefusal()), int(LockRefusal::TooMany)) << "the in-use box says why";
            EXPECT_EQ(standin::CallsStartingWith("write "), std::vector<std::string>{});
            EXPECT_EQ(standin::DiskBytes(3, 0, before.size()), before);
        }
    }
}

// The EBRs of a 4096-byte disk are read as whole sectors at sector offsets, through the drive
// layer's aligned buffer, and its logical rows count in those sectors.
TEST_F(OverStandin, FourKDiskReadsItsEbrsAsWholeSectors) {
    // The table in sector zero holds one extended partition, sectors 4 to 63. The chain in it has
    // two EBRs, and where the second one lies must be worked out from the first.
    Sector zero(4096);
    zero.LoaderCode().Entry(0, 0x00, 0x000101, 0x0F, 0xFEFFFF, 60, 4).Signature();
    std::vector<uint8_t> bytes = ImageOf(zero, 64 * 4096);
    Sector first(4096);
    // Entry 0 counts from its own EBR: sector 4 + 1 = 5, for 9 sectors. Entry 1 counts from the
    // start of the extended partition: 4 + 10 = 14, where the next EBR lies.
    first.Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 9, 1).Entry(1, 0x00, 0x000101, 0x05, 0xFEFFFF, 50, 10).Signature();
    Sector second(4096);
    // The volume runs from 14 + 1 = 15 for 49 sectors, up to 63, the end of the extended
    // partition. The 0x80 is what makes its row read Active.
    second.Entry(0, 0x80, 0x000101, 0x83, 0xFEFFFF, 49, 1).Signature();
    // The two EBRs go to the sectors worked out above, as byte offsets 4 * 4096 and 14 * 4096.
    std::copy(first.bytes.begin(), first.bytes.end(), bytes.begin() + 4 * 4096);
    std::copy(second.bytes.begin(), second.bytes.end(), bytes.begin() + 14 * 4096);
    standin::AddDisk(standin::Disk(2, bytes, 4096));
    std::vector<std::string> rows;
    // The lambda captures nothing, so that it can be passed as a plain callback; the vector
    // reaches it through the context pointer.
    ScanDrives(
        [](const DiskRow& row, void* context) {
            RowText text;
            MakeRowText(row, &text);
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(text.label) + " " + text.status +
                                                                       " " + text.size);
        },
        &rows);
    // The sizes show 4096-byte sectors at work: 60 of them are 0.234 MB, 9 are 0.035 and 49 are
    // 0.191. The expected texts cut the digits and do not round: 0.035 is shown as 0.03. In
    // 512-byte sectors they would be eight times smaller.
    EXPECT_EQ(rows, (std::vector<std::string>{"disk2-0 ---- 0.23M", "disk2-L5 ---- 0.03M", "disk2-L6 Active 0.19M"}));
    std::vector<std::string> reads = standin::CallsStartingWith("read disk2");
    // The list is exact, so a read too many fails as well. 16384 is sector 4 and 57344 is sector
    // 14.
    EXPECT_EQ(reads, (std::vector<std::string>{"read disk2 @0 +4096", "read disk2 @16384 +4096", "read disk2 @57344 +4096"}))
        << standin::CallsText();
}

// What the stand-in does where the product does not go: each rule the tests of the product lean on.
TEST_F(OverStandin, FourKDiskRefusesPartSectorsAndTheFilePointerMoves) {
    // Checks both halves of the rule, transfer length and file offset, directly through the Win32
    // calls without the drive layer between.
    standin::AddDisk(standin::Disk(2, TypeSevenTable(4096, 1, 100), 4096));
    HANDLE disk = CreateFileA("\\\\.\\PHYSICALDRIVE2", READ_WRITE, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> buffer(8192);
    // Starts at a value no call here would give, so the later check for 0 shows that the failed
    // read did set the count.
    DWORD got = 99;
    EXPECT_FALSE(ReadFile(disk, buffer.data(), 512, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(got, 0u);
    // One byte short of a sector: a near miss is refused just like the much smaller read above.
    EXPECT_FALSE(WriteFile(disk, buffer.data(), 4095, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(ReadFile(disk, buffer.data(), 4096, &got, nullptr));
    EXPECT_EQ(got, 4096u);
    // Exactly 4096 also shows that the two refused transfers before this read left the pointer at
    // 0.
    EXPECT_EQ(SetFilePointer(disk, 0, nullptr, FILE_CURRENT), 4096u);  // moved by the read
    // Moving the pointer into a sector is allowed; only the transfer that follows is refused.
    EXPECT_EQ(SetFilePointer(disk, 512, nullptr, FILE_BEGIN), 512u);
    EXPECT_FALSE(ReadFile(disk, buffer.data(), 4096, &got, nullptr));  // offset inside a sector
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The pointer still stands at 512 after the refused read, so this would lead to -512. Had that
    // read moved it on to 4608, the seek would have succeeded.
    EXPECT_EQ(SetFilePointer(disk, -1024, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    CloseHandle(disk);
}

// Follows one volume through its states, mounted, locked, unlocked, dismounted and mounted again,
// trying the same write to its first sector in each.
TEST_F(OverStandin, MountedVolumeRefusesDiskWritesUntilLockedOrDismounted) {
    standin::AddDisk(standin::Disk(1, TypeSevenTable(512, 2048, 4096)));
    // Matches the table entry: 2048 * 512 = 0x100000 for the start and 4096 * 512 = 0x200000 for
    // the length.
    unsigned volume = standin::AddVolume({{1, 0x100000, 0x200000}});
    // The name is in mixed case here and in capitals in the other tests: device names are matched
    // without regard to case.
    HANDLE disk = CreateFileA("\\\\.\\PhysicalDrive1", READ_WRITE, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> sector(512, 0xA5);
    DWORD put = 0;
    // Seeks before each write, since a successful write moves the file pointer. WriteFile is the
    // last system call in it, so GetLastError after a false result gives the reason for the
    // refused write.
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
    // The lock belongs to this handle, yet it opens the sectors to writes through the separate
    // disk handle.
    ASSERT_TRUE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_TRUE(WriteAt(0x100000));
    CloseHandle(locker);  // ends the lock
    EXPECT_FALSE(standin::IsVolumeLocked(volume));
    EXPECT_FALSE(WriteAt(0x100000));

    locker = OpenPath(standin::VolumeOpenName(volume), READ_WRITE, SHARE_BOTH);
    // Unlike a lock, a dismount outlives the handle that asked for it, so the write after
    // CloseHandle still succeeds.
    ASSERT_TRUE(DeviceIoControl(locker, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    CloseHandle(locker);
    EXPECT_TRUE(WriteAt(0x100000)) << "dismounted";
    // Opening with no access rights at all is enough to mount the volume again; the handle itself
    // is not needed and is closed at once.
    CloseHandle(OpenPath(standin::VolumeOpenName(volume), 0, SHARE_BOTH));
    EXPECT_TRUE(standin::IsVolumeMounted(volume)) << "mounted again by the next open";
    EXPECT_FALSE(WriteAt(0x100000));
    CloseHandle(disk);
    // Shows that the permitted writes reached the disk and did not merely report success.
    EXPECT_EQ(standin::DiskBytes(1, 0x100000, 1)[0], 0xA5);
}

// Goes through the conditions for a lock one at a time: first the access and share mode of the
// handle itself, then other handles on the same volume.
TEST_F(OverStandin, LockNeedsAReadWriteHandleSharingBothAndNoOtherHandle) {
    // Disk 1 is not added to the model: opening and locking depend on the volume alone.
    unsigned volume = standin::AddVolume({{1, 0, 0x100000}});
    std::wstring name = standin::VolumeOpenName(volume);
    DWORD unused = 0;
    struct HandleCase {
        DWORD access;
        DWORD share;
        bool locks;
    };
    // The second row fails for want of write access, the third because it does not share reading.
    const HandleCase cases[] = {
        {READ_WRITE, SHARE_BOTH, true},
        {GENERIC_READ, SHARE_BOTH, false},
        {READ_WRITE, FILE_SHARE_WRITE, false},
    };
    for (const HandleCase& c : cases) {
        HANDLE h = OpenPath(name, c.access, c.share);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr) != FALSE, c.locks);
        // Must be closed before the next row, since a second open handle would refuse the lock and
        // hide the condition under test.
        CloseHandle(h);
    }

    HANDLE user = OpenPath(name, GENERIC_READ, SHARE_BOTH);  // a program using the volume
    HANDLE locker = OpenPath(name, READ_WRITE, SHARE_BOTH);
    // This handle meets both conditions above, so the refusal can only come from the other
    // program's handle.
    EXPECT_FALSE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(user);
    // The same handle can try again: a refused lock does not spoil it, and it succeeds once the
    // other handle is gone.
    EXPECT_TRUE(DeviceIoControl(locker, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &unused, nullptr));
    EXPECT_EQ(OpenPath(name, GENERIC_READ, SHARE_BOTH), INVALID_HANDLE_VALUE) << "locked: no other opener";
    CloseHandle(locker);
}

// Covers the two things needed to find the volumes over a disk: walking the volume list, and
// asking a volume for its extents when there are more of them than the buffer holds.
TEST_F(OverStandin, VolumeListAndExtentsAsDocumented) {
    standin::AddVolume({{0, 0x100000, 0x1000}});
    standin::AddVolume({{1, 0, 0x2000}, {2, 0, 0x3000}});  // spans two disks
    wchar_t name[MAX_PATH + 1];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(name), standin::VolumeListName(1));
    // A volume name from the list ends in a backslash, which is what sets it apart from the name
    // that opens the volume itself.
    EXPECT_EQ(name[wcslen(name) - 1], L'\\');
    ASSERT_TRUE(FindNextVolumeW(search, name, MAX_PATH));
    EXPECT_EQ(std::wstring(name), standin::VolumeListName(2));
    // The end of the list is reported as a failure, so a caller has to look at the error to tell
    // it from a real one.
    EXPECT_FALSE(FindNextVolumeW(search, name, MAX_PATH));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    // A volume search has its own closing function; CloseHandle is not for it.
    EXPECT_TRUE(FindVolumeClose(search));

    // The list name opens the root folder, not the volume.
    EXPECT_EQ(OpenPath(standin::VolumeListName(2), 0, SHARE_BOTH), INVALID_HANDLE_VALUE);
    // The extents can be asked for through a handle opened with no access rights, so the query
    // needs neither read nor write access.
    HANDLE volume = OpenPath(standin::VolumeOpenName(2), 0, SHARE_BOTH);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    // VOLUME_DISK_EXTENTS is declared with an array of one extent. The byte array adds room for a
    // second, and the union keeps that memory aligned for the structure.
    union {
        VOLUME_DISK_EXTENTS extents;
        BYTE room[sizeof(VOLUME_DISK_EXTENTS) + sizeof(DISK_EXTENT)];
    } found;
    DWORD got = 0;
    // With room for one extent the call fails but still fills in the true count, from which a
    // caller can work out the size for the next attempt.
    EXPECT_FALSE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &found,
                                 sizeof(VOLUME_DISK_EXTENTS), &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(found.extents.NumberOfDiskExtents, 2u);
    EXPECT_EQ(got, sizeof(VOLUME_DISK_EXTENTS));
    ASSERT_TRUE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &found, sizeof found,
                                &got, nullptr));
    EXPECT_EQ(got, sizeof found);
    // Index 1 lies past the declared array but inside the room the union provides.
    EXPECT_EQ(found.extents.Extents[1].DiskNumber, 2u);
    EXPECT_EQ(found.extents.Extents[1].ExtentLength.QuadPart, 0x3000);
    CloseHandle(volume);

    standin::Reset();
    // With no volumes at all it is already the first call that fails, with the same error that
    // ends a list.
    EXPECT_EQ(FindFirstVolumeW(name, MAX_PATH), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
}

// First the sharing rules for a modelled disk, then the opposite case, a disk number that the
// model does not know.
TEST_F(OverStandin, SharingViolationsAndWhatPassesThrough) {
    standin::AddDisk(standin::Disk(4, TypeSevenTable(512, 1, 100)));
    HANDLE reader = CreateFileA("\\\\.\\PHYSICALDRIVE4", GENERIC_READ, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // An editor that does not share reading while a reader holds the disk.
    EXPECT_EQ(CreateFileA("\\\\.\\PHYSICALDRIVE4", READ_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The refused open asked for the same access as the one below; it differs only in not sharing
    // the reading that the first handle does.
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
    // The byte comes from the image file, which shows that the open and the read both went to the
    // system.
    EXPECT_EQ(bytes[100], 0x5A);
    EXPECT_TRUE(CloseHandle(image));
    RemoveDriveImage(9);
    EXPECT_EQ(standin::CallsStartingWith("open disk9"), std::vector<std::string>{});
}

namespace {

// Used for the expected length and for offsets at the end of the disk, so it must stay equal to
// the size the model gives by default.
constexpr uint64_t DISK_SIZE = 64ull << 20;  // what standin::Disk gives
constexpr unsigned BUS_SATA = 11;
constexpr unsigned BUS_USB = 7;
// A product of 100 characters after the vendor: the model keeps the first 63 of "ATA PPP...".
const std::string LONG_MODEL = "ATA " + std::string(59, 'P');

// Opens the drive, asks once and closes it again, so that a test can compare the result or look at
// the calls this made. When the drive does not open, the filled pattern comes back along with a
// test failure.
DiskIdentity IdentityOf(unsigned n) {
    DiskIdentity identity;
    std::memset(&identity, 0x5A, sizeof identity);  // every part must be set, present or not
    DriveHandle drive = OpenDriveForScan(n);
    // EXPECT and a return instead of ASSERT, which gtest allows only in functions that return
    // void.
    EXPECT_NE(drive, nullptr);
    if (drive == nullptr) return identity;
    ReportDiskIdentity(drive, &identity);
    CloseDrive(drive);
    return identity;
}

// The rows of one scan, by drive.
std::vector<unsigned> ScannedDrives() {
    std::vector<unsigned> drives;
    ScanDrives([](const DiskRow& row, void* c) { static_cast<std::vector<unsigned>*>(c)->push_back(row.drive); },
               &drives);
    return drives;
}

unsigned Count(const std::vector<unsigned>& values, unsigned value) {
    return unsigned(std::count(values.begin(), values.end(), value));
}

// The start is aligned for the largest sector, so it satisfies each alignment mask used here;
// tests add 4 or 8 to it to get a buffer that does not. It is shared, so a test must fill or clear
// it before relying on its contents.
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_buffer[2 * MAX_LOGICAL_SECTOR_SIZE + 64];

}  // namespace

// What a row expects. The length is compared only with hasLength, and bus and removable only with
// hasBus. The two texts are borrowed pointers and must outlive the table.
struct IdentityCase {
    const char* name;
    std::function<void(standin::DiskModel&)> change;
    bool hasLength;
    const char* model;   // null: none
    const char* serial;  // null: none
    bool hasBus;
    unsigned bus;
    bool removable;
};

// The device descriptor's texts are byte offsets into what the call returned: each is taken only
// within the bytes returned and up to its terminator; a text cut by the end of the buffer is none.
TEST_F(OverStandin, IdentityFromTheLengthAndDeviceQueries) {
    // The descriptor's fixed part is 36 bytes; the texts follow the bus data in order vendor
    // ("ATA     " and its terminator: 9), product (17), revision (4), serial (13).
    const IdentityCase cases[] = {
        {"every query answers", [](standin::DiskModel&) {}, true, "ATA STANDIN DISK", "STANDIN5", true, BUS_SATA, false},
        {"length from the geometry", [](standin::DiskModel& d) { d.answersLength = false; }, true, "ATA STANDIN DISK",
         "STANDIN5", true, BUS_SATA, false},
        {"no length", [](standin::DiskModel& d) { d.answersLength = d.answersGeometry = false; }, false,
         "ATA STANDIN DISK", "STANDIN5", true, BUS_SATA, false},
        {"no descriptor", [](standin::DiskModel& d) { d.answersDevice = false; }, true, nullptr, nullptr, false, 0, false},
        {"product only", [](standin::DiskModel& d) { d.vendor = ""; }, true, "STANDIN DISK", "STANDIN5", true, BUS_SATA,
         false},
        {"vendor only", [](standin::DiskModel& d) { d.product = "    "; }, true, "ATA", "STANDIN5", true, BUS_SATA, false},
        {"no serial", [](standin::DiskModel& d) { d.serial = ""; }, true, "ATA STANDIN DISK", nullptr, true, BUS_SATA,
         false},
        {"serial of spaces", [](standin::DiskModel& d) { d.serial = "        "; }, true, "ATA STANDIN DISK", nullptr,
         true, BUS_SATA, false},
        {"a card reader on USB", [](standin::DiskModel& d) {
             // The product is padded with spaces to 16 characters, while the expected model ends
             // right after "SD/MMC": padding is trimmed and the two parts are joined by one space.
             d.vendor = "Generic-";
             d.product = "SD/MMC          ";
             d.serial = "";
             d.busType = BUS_USB;
             d.removable = true;
         }, true, "Generic- SD/MMC", nullptr, true, BUS_USB, true},
        {"unprintable bytes dropped", [](standin::DiskModel& d) { d.serial = "\x01" "AB\x7f C\tD \xe9"; }, true,
         "ATA STANDIN DISK", "AB CD", true, BUS_SATA, false},
        {"long texts cut to fit", [](standin::DiskModel& d) { d.product = std::string(100, 'P'); },
         true, LONG_MODEL.c_str(), "STANDIN5", true, BUS_SATA, false},
        // 36 + 953 + 9 + 17 + 4 = 1019: the serial starts 5 bytes before the end of 1024 and its
        // terminator lies past them.
        {"serial cut by the end of the buffer", [](standin::DiskModel& d) { d.rawPropertiesLength = 953; }, true,
         "ATA STANDIN DISK", nullptr, true, BUS_SATA, false},
        // The vendor text at 1020: four bytes of it returned, no terminator; the others past the end.
        {"every text past the bytes returned", [](standin::DiskModel& d) { d.rawPropertiesLength = 984; }, true,
         nullptr, nullptr, true, BUS_SATA, false},
        {"no media: the device still answers", [](standin::DiskModel& d) { d.noMedia = true; }, false,
         "ATA STANDIN DISK", "STANDIN5", true, BUS_SATA, false},
    };
    // The rows share one path. Note that to take the length away a row must switch off two
    // queries, since the geometry stands in for a missing length answer.
    for (const IdentityCase& c : cases) {
        standin::Reset();
        standin::DiskModel disk = standin::Disk(5, TypeSevenTable(512, 1, 100));
        // The change is made before the disk is added, so the model has its final form when it is
        // first opened.
        c.change(disk);
        standin::AddDisk(disk);
        DiskIdentity identity = IdentityOf(5);
        EXPECT_EQ(identity.hasLength, c.hasLength) << c.name;
        if (c.hasLength) {
            EXPECT_EQ(identity.length, DISK_SIZE) << c.name;
        }
        EXPECT_EQ(identity.hasModel, c.model != nullptr) << c.name;
        // A missing text must still be an empty string. As the structure was filled with 0x5A
        // beforehand, this passes only if the terminator was really written.
        EXPECT_STREQ(identity.model, c.model ? c.model : "") << c.name;
        EXPECT_EQ(identity.hasSerial, c.serial != nullptr) << c.name;
        EXPECT_STREQ(identity.serial, c.serial ? c.serial : "") << c.name;
        EXPECT_EQ(identity.hasBus, c.hasBus) << c.name;
        if (c.hasBus) {
            EXPECT_EQ(identity.bus, c.bus) << c.name;
            EXPECT_EQ(identity.removable, c.removable) << c.name;
        }
    }
}

// Both sources give the same length, so the result cannot tell them apart; the call record can.
TEST_F(OverStandin, LengthComesFromTheLengthQueryBeforeTheGeometry) {
    standin::AddDisk(standin::Disk(5, TypeSevenTable(512, 1, 100)));
    // The identity itself is not used here, only the calls that asking for it leaves behind.
    IdentityOf(5);
    EXPECT_TRUE(standin::CallsInclude({"length disk5", "device disk5"})) << standin::CallsText();
    EXPECT_TRUE(standin::CallsStartingWith("geometry disk5").empty()) << "asked only when the length is not given";

    standin::Reset();
    standin::DiskModel disk = standin::Disk(5, TypeSevenTable(512, 1, 100));
    disk.answersLength = false;
    standin::AddDisk(disk);
    IdentityOf(5);
    // Error 50 is ERROR_NOT_SUPPORTED. The geometry is asked after it, and the failure does not
    // keep the device query from being made.
    EXPECT_TRUE(standin::CallsInclude({"length disk5: error 50", "geometry disk5", "device disk5"}))
        << standin::CallsText();
}

// What the stand-in does for a buffer smaller than the descriptor, as IOCTL_STORAGE_QUERY_PROPERTY
// documents it: what fits, with the whole size in the header; nothing asked, only whether it exists.
TEST_F(OverStandin, DeviceDescriptorInASmallBuffer) {
    standin::AddDisk(standin::Disk(5, TypeSevenTable(512, 1, 100)));
    HANDLE disk = CreateFileA("\\\\.\\PHYSICALDRIVE5", GENERIC_READ, SHARE_BOTH, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    // Just the version and the size, 8 bytes, the usual first step to learn how large a buffer the
    // whole descriptor needs.
    STORAGE_DESCRIPTOR_HEADER header = {};
    DWORD got = 99;
    ASSERT_TRUE(DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header, sizeof header, &got,
                                nullptr));
    EXPECT_EQ(got, sizeof header);
    // The size is that of the whole descriptor, 79 bytes, although only the 8 of the header were
    // returned.
    EXPECT_EQ(header.Size, 36u + 9 + 17 + 4 + 13);
    EXPECT_TRUE(DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, nullptr, 0, &got, nullptr));
    EXPECT_EQ(got, 0u);
    // Four bytes cannot hold even the header, so this fails instead of returning a part.
    EXPECT_FALSE(DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header, 4, &got, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(disk);
}

// A row prepares the disk, runs one operation that must fail, and names the error the drive layer
// must keep. Each operation opens and closes its own drive.
struct ErrorCase {
    const char* name;
    std::function<void(standin::DiskModel&)> change;
    std::function<bool()> operation;  // false: it failed
    DWORD error;
};

// Every drive operation that fails says why, taken where it failed.
TEST_F(OverStandin, LastDriveErrorSaysWhyAnOperationFailed) {
    // Stands for the other program's handle. It is static so that the lambdas can set it without a
    // capture, and it stays open past the operation until the loop closes it.
    static HANDLE other = INVALID_HANDLE_VALUE;
    const ErrorCase cases[] = {
        {"write-protected disk", [](standin::DiskModel& d) { d.writeProtected = true; },
         [] {
             // DriveHold closes the drive when the lambda returns, on each path. The read comes
             // first and has to succeed here, as a write-protected disk can still be read; the
             // error then comes from the write.
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && ReadSectorZero(drive.Get(), g_buffer, 512) &&
                    WriteSectorZero(drive.Get(), g_buffer, 512);
         },
         ERROR_WRITE_PROTECT},
        {"reader without media, scan read", [](standin::DiskModel& d) { d.noMedia = true; },
         [] {
             DriveHold drive(OpenDriveForScan(5));
             return drive.IsOpen() && ReadDriveStart(drive.Get(), g_buffer, SCAN_READ_SIZE) > 0;
         },
         ERROR_NOT_READY},
        {"reader without media, edit read", [](standin::DiskModel& d) { d.noMedia = true; },
         [] {
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && ReadSectorZero(drive.Get(), g_buffer, 512);
         },
         ERROR_NOT_READY},
        {"another program holds the disk without sharing writes", [](standin::DiskModel&) {},
         [] {
             // Shares reading only, so an open that asks for write access is refused.
             other = CreateFileA("\\\\.\\PHYSICALDRIVE5", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen();
         },
         ERROR_SHARING_VIOLATION},
        {"a write into a mounted volume", [](standin::DiskModel&) { standin::AddVolume({{5, 0x100000, 0x100000}}); },
         [] {
             // Writes at the first byte of the volume that this row has added.
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && WriteDriveAt(drive.Get(), 0x100000, g_buffer, 512);
         },
         ERROR_ACCESS_DENIED},
        {"a buffer the reader cannot take", [](standin::DiskModel& d) { d.alignmentMask = 511; },
         [] {
             // A mask of 511 asks for addresses that are multiples of 512. The buffer itself is
             // one, so 8 bytes further is not.
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && ReadSectorZero(drive.Get(), g_buffer + 8, 512);
         },
         ERROR_INVALID_PARAMETER},
        {"a read past the end of the disk", [](standin::DiskModel&) {},
         [] {
             // Starts at the last sector of the disk and asks for two, so the second half lies
             // past the end.
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && ReadDriveAt(drive.Get(), DISK_SIZE - 512, g_buffer, 1024);
         },
         ERROR_HANDLE_EOF},
        // The system calls it done, but only the disk's last sector was taken.
        {"a write that comes short at the end of the disk", [](standin::DiskModel&) {},
         [] {
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && WriteDriveAt(drive.Get(), DISK_SIZE - 512, g_buffer, 1024);
         },
         ERROR_HANDLE_EOF},
        {"a flush that fails", [](standin::DiskModel& d) { d.flushFails = true; },
         [] {
             DriveHold drive(OpenDriveForEdit(5));
             return drive.IsOpen() && FlushDrive(drive.Get());
         },
         ERROR_IO_DEVICE},
        {"a volume in use cannot be locked", [](standin::DiskModel&) { standin::AddVolume({{5, 0, 0x100000}}); },
         [] {
             // Shares everything, so the volume can still be opened for locking. It is the lock
             // request itself that is refused, hence access denied.
             other = CreateFileW(standin::VolumeOpenName(1).c_str(), GENERIC_READ, SHARE_BOTH, nullptr, OPEN_EXISTING,
                                 0, nullptr);
             DiskRange start = {0, 512};
             VolumeLocks locks;
             return LockVolumesOver(5, &start, 1, &locks);
         },
         ERROR_ACCESS_DENIED},
        {"a volume open without sharing cannot be opened to lock",
         [](standin::DiskModel&) { standin::AddVolume({{5, 0, 0x100000}}); },
         [] {
             // Shares nothing, so it already fails at the open and no lock is ever requested,
             // which gives a different error from the row above.
             other = CreateFileW(standin::VolumeOpenName(1).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
             DiskRange start = {0, 512};
             VolumeLocks locks;
             return LockVolumesOver(5, &start, 1, &locks);
         },
         ERROR_SHARING_VIOLATION},
    };
    for (const ErrorCase& c : cases) {
        standin::Reset();
        standin::DiskModel disk = standin::Disk(5, TypeSevenTable(512, 1, 100));
        c.change(disk);
        standin::AddDisk(disk);
        // Clears what the row before left. Otherwise an operation that forgot to record its error
        // could pass with the old one.
        ClearDriveError();
        EXPECT_EQ(LastDriveError(), 0u);
        EXPECT_FALSE(c.operation()) << c.name;
        EXPECT_EQ(LastDriveError(), c.error) << c.name << "\n" << standin::CallsText();
        // Closed only after the error was compared, and set back so that a row which opens nothing
        // does not close an old handle again.
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
        other = INVALID_HANDLE_VALUE;
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << c.name;
    }

    // What succeeds leaves the error as it was; only ClearDriveError clears it.
    {
        // The block closes the drive before the error is looked at, so a successful open, read and
        // close are all covered.
        DriveHold drive(OpenDriveForEdit(5));
        ASSERT_TRUE(drive.IsOpen());
        EXPECT_TRUE(ReadSectorZero(drive.Get(), g_buffer, 512));
    }
    // This is the error of the last row in the table above; whoever adds a row at the end has to
    // change it here too.
    EXPECT_EQ(LastDriveError(), DWORD(ERROR_SHARING_VIOLATION));
    ClearDriveError();
    EXPECT_EQ(LastDriveError(), 0u);
}

// Reads and writes at any sector move whole sectors at sector offsets, and only those.
TEST_F(OverStandin, ReadAndWriteAtAnySectorOf512And4096ByteDisks) {
    // The same steps run for both sizes with offsets counted in sectors, so a size of 512 assumed
    // somewhere would show up in the second round.
    for (unsigned sector : {512u, 4096u}) {
        standin::Reset();
        standin::AddDisk(standin::Disk(6, TypeSevenTable(sector, 1, 100), sector));
        const std::vector<uint8_t> before = standin::DiskBytes(6, 0, 4 * sector);
        // Declared inside the loop so that the drive is closed before the next round resets the
        // model.
        DriveHold drive(OpenDriveForEdit(6));
        ASSERT_TRUE(drive.IsOpen());
        // Gives 1, 6, 11 and so on, wrapping at 256, so that neighbouring bytes differ and a shift
        // by a few bytes would be noticed.
        for (unsigned i = 0; i < sector; ++i) g_buffer[i] = uint8_t(i * 5 + 1);
        ASSERT_TRUE(WriteDriveAt(drive.Get(), 2ull * sector, g_buffer, sector)) << sector;
        // For 512 this is "@1024 +512", for 4096 it is "@8192 +4096": a single transfer, not one
        // for each 512 bytes.
        std::string at = "@" + std::to_string(2 * sector) + " +" + std::to_string(sector);
        EXPECT_EQ(standin::CallsStartingWith("write disk6"), std::vector<std::string>{"write disk6 " + at});

        std::vector<uint8_t> expected = before;
        std::copy(g_buffer, g_buffer + sector, expected.begin() + 2 * sector);
        EXPECT_EQ(standin::DiskBytes(6, 0, 4 * sector), expected) << "only that sector changed: " << sector;

        // The buffer still holds what was written, so without this a read that did nothing could
        // look right in part.
        std::memset(g_buffer, 0, 2 * sector);
        // Two sectors in one read: sector 1, which the write left alone, and sector 2, which it
        // replaced.
        ASSERT_TRUE(ReadDriveAt(drive.Get(), sector, g_buffer, 2 * sector)) << sector;
        EXPECT_TRUE(std::equal(g_buffer, g_buffer + 2 * sector, expected.begin() + sector)) << sector;
        // The last sector of the disk, and one past it.
        EXPECT_TRUE(ReadDriveAt(drive.Get(), DISK_SIZE - sector, g_buffer, sector)) << sector;
        ClearDriveError();
        // DISK_SIZE is the first offset past the disk. The read just before it, one sector lower,
        // succeeds.
        EXPECT_FALSE(ReadDriveAt(drive.Get(), DISK_SIZE, g_buffer, sector)) << sector;
        EXPECT_EQ(LastDriveError(), DWORD(ERROR_HANDLE_EOF)) << sector;

        // Part of a sector, or from inside one: refused on either disk, nothing written.
        ClearDriveError();
        // Offset 768 on the one disk and 4352 on the other, both inside a sector, while the length
        // is a whole one.
        EXPECT_FALSE(WriteDriveAt(drive.Get(), sector + 256, g_buffer, sector)) << sector;
        EXPECT_EQ(LastDriveError(), DWORD(ERROR_INVALID_PARAMETER)) << sector;
        // The offset is right but the length is half a sector. On the large-sector disk that is
        // 2048, a multiple of 512 and still refused.
        EXPECT_FALSE(ReadDriveAt(drive.Get(), sector, g_buffer, sector / 2)) << sector;
        EXPECT_EQ(standin::DiskBytes(6, 0, 4 * sector), expected) << sector;
    }
}

// A card reader that takes transfers only into aligned buffers: the scan reads into its own aligned
// buffer, lists the disk and keeps what the system said of it.
TEST_F(OverStandin, ScanListsADiskThatRefusesMisalignedBuffers) {
    standin::DiskModel reader = standin::Disk(2, TypeSevenTable(512, 1, 100));
    // The mask names the address bits that must be zero, so only buffers on a multiple of the
    // largest sector size are accepted.
    reader.alignmentMask = MAX_LOGICAL_SECTOR_SIZE - 1;
    reader.vendor = "Generic-";
    reader.product = "SD/MMC";
    reader.busType = BUS_USB;
    reader.removable = true;
    standin::AddDisk(reader);
    EXPECT_EQ(ScannedDrives(), std::vector<unsigned>{2});
    // A failed call is recorded with its error at the end of the line, so an exact match also says
    // that the read succeeded, and at the first attempt.
    EXPECT_TRUE(standin::CallsStartingWith("read disk2 @0 +4096") ==
                std::vector<std::string>{"read disk2 @0 +4096"})
        << standin::CallsText();
    // The record the scan kept of the drive: the bytes at its start and its identity, both checked
    // without reading the disk again.
    const ListedDrive& listed = ListedDriveOf(2);
    ASSERT_TRUE(listed.listed);
    EXPECT_EQ(listed.start[0x1C2], 0x07);
    EXPECT_TRUE(listed.identity.hasLength);
    EXPECT_EQ(listed.identity.length, DISK_SIZE);
    EXPECT_STREQ(listed.identity.model, "Generic- SD/MMC");
    EXPECT_STREQ(listed.identity.serial, "STANDIN2");
    EXPECT_TRUE(listed.identity.removable);

    // The same reader refuses what a stack buffer of 32-bit Windows may be.
    DriveHold drive(OpenDriveForEdit(2));
    ASSERT_TRUE(drive.IsOpen());
    // The address is a multiple of 4 but no more, which the mask refuses.
    EXPECT_FALSE(ReadSectorZero(drive.Get(), g_buffer + 4, 512));
    EXPECT_EQ(LastDriveError(), DWORD(ERROR_INVALID_PARAMETER));
}

// A reader without a card lists nothing and keeps no backup of zeros; once a card is in, the same
// number lists it and keeps its backup.
TEST_F(OverStandin, ReaderWithoutMediaGivesNoRowAndNoBackup) {
    // A file left by an earlier run would make the check that no backup was kept fail for the
    // wrong reason.
    RemoveFile(BackupBesideModule(4));
    standin::DiskModel reader = standin::Disk(4, TypeSevenTable(512, 1, 100));
    reader.noMedia = true;
    standin::AddDisk(reader);
    EXPECT_EQ(Count(ScannedDrives(), 4), 0u);
    EXPECT_FALSE(ListedDriveOf(4).listed);
    EXPECT_FALSE(PathExists(BackupBesideModule(4)));
    // Error 21 is ERROR_NOT_READY. The exact list also shows that the scan tried once and did not
    // repeat the read.
    EXPECT_EQ(standin::CallsStartingWith("read disk4"), std::vector<std::string>{"read disk4 @0 +4096: error 21"});

    reader.noMedia = false;
    // Adding a disk under a number already in use replaces it, which is how the card is put in
    // here.
    standin::AddDisk(reader);
    EXPECT_EQ(Count(ScannedDrives(), 4), 1u);
    EXPECT_TRUE(ListedDriveOf(4).listed);
    std::vector<uint8_t> backup;
    EXPECT_TRUE(ReadWholeFile(BackupBesideModule(4), &backup));
    // The backup is compared with the disk as the model holds it, from offset 0 for the full
    // backup size.
    EXPECT_EQ(backup, standin::DiskBytes(4, 0, BACKUP_SIZE));
    RemoveFile(BackupBesideModule(4));
}

// Two disks with the same code at the same place: the sector cannot tell them apart, what the
// system says of them can.
TEST_F(OverStandin, AnotherDiskUnderTheSameNumberHasAnotherIdentity) {
    const std::vector<uint8_t> table = TypeSevenTable(512, 1, 100);
    standin::AddDisk(standin::Disk(3, table));
    ScannedDrives();
    // A copy, not a reference: the next scan writes its own findings for drive 3, and both sets
    // are needed for the comparison.
    const ListedDrive first = ListedDriveOf(3);

    standin::DiskModel other = standin::Disk(3, table);
    // Only the serial and the size change; model and table stay equal, so these two must carry the
    // difference.
    other.serial = "WD-0042";
    other.size = 2 * DISK_SIZE;
    standin::AddDisk(other);
    ScannedDrives();
    const ListedDrive& second = ListedDriveOf(3);

    ASSERT_TRUE(first.listed && second.listed);
    // Compares everything the scan read from the start of the disk, which shows that the contents
    // alone would take the second disk for the first.
    EXPECT_EQ(std::memcmp(first.start, second.start, SCAN_READ_SIZE), 0) << "the same sector";
    EXPECT_STREQ(first.identity.model, second.identity.model);
    EXPECT_STRNE(first.identity.serial, second.identity.serial);
    EXPECT_STREQ(second.identity.serial, "WD-0042");
    EXPECT_NE(first.identity.length, second.identity.length);
    // The scans left a backup for drive 3 on the real file system, which Reset of the model does
    // not reach.
    RemoveFile(BackupBesideModule(3));
}
