// The rewrite rules, the byte changes on crafted sectors and the edit cycle over the fake drives.
#include "core/edits/mbr_edit.h"

#include <gtest/gtest.h>

#include "core/listing/scan.h"

#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/disks.h"
#include "tests/fakes/fake_drive_io.h"

namespace {

using Calls = std::vector<std::string>;

// The shared table and whole-disk volume, as a sector of the given size or as a disk with a pattern
// after sector zero that no edit may touch.
Sector MbrSector(size_t size = 512) { return TwoEntryTable(size); }
Sector BootSector(size_t size = 512) { return WholeDiskVolume(size); }
std::vector<uint8_t> MbrDisk(size_t size = 8192) { return ImageOf(TwoEntryTable(512), size); }
std::vector<uint8_t> BootDisk(size_t size = 8192) { return ImageOf(WholeDiskVolume(512), size); }

void NoRow(const DiskRow&, void*) {}

// The list as a refresh makes it, which an edit compares the disk with; then a clean record of the
// drive operations.
void ListDrives() {
    ScanDrives(NoRow, nullptr);
    Fakes().editCalls.clear();
    Fakes().backups.clear();
    for (FakeDisk& disk : Fakes().disks) disk.opens = disk.closes = 0;
}

// An edit as the user confirmed it: the new code, and the code the list showed.
SectorEdit TypeCode(uint32_t code, uint32_t shown) { return SectorEdit{EditKind::TypeCode, code, shown}; }
SectorEdit Release(uint32_t shown = 0xF8) { return SectorEdit{EditKind::Release, 0, shown}; }

}  // namespace

struct CodePair {
    uint32_t oldCode;
    uint32_t newCode;
    bool same;
    bool compatible;
};

TEST(EditRules, SameAndCompatibleCodes) {
    const CodePair cases[] = {
        {0x07, 0x07, true, true},
        {0x07, 0x17, false, true},
        {0x07, 0x0B, false, false},
        {0x07, 0x107, false, true},  // only 07 could be stored: neither same nor incompatible
        {0x00, 0xF0, false, true},
        {0x7FFFFFFF, 0x0F, false, true},
        // At and above 0x80000000 the codes are negative and keep negative remainders.
        {0x80000007, 0x07, false, false},        // -9 against 7
        {0x80000007, 0xFFFFFFF7, false, true},   // -9 against -9
        {0x80000000, 0x00, false, true},         // the most negative value divides evenly
        {0x80000000, 0x80000000, true, true},
        {0x80000001, 0x0F, false, false},        // -15 against 15
        {0x80000001, 0xFFFFFFF1, false, true},
        {0xFFFFFFFF, 0x0F, false, false},        // -1 against 15
        {0xFFFFFFFF, 0xFFFFFFEF, false, true},   // -1 against -17 % 16 = -1
        {0xFFFFFFF0, 0x10, false, true},         // -16 gives 0
    };
    for (const CodePair& c : cases) {
        std::ostringstream name;
        name << std::hex << c.oldCode << " " << c.newCode;
        EXPECT_EQ(IsSameCode(c.oldCode, c.newCode), c.same) << name.str();
        EXPECT_EQ(IsCompatibleCode(c.oldCode, c.newCode), c.compatible) << name.str();
        EXPECT_EQ(IsCompatibleCode(c.newCode, c.oldCode), c.compatible) << name.str() << " swapped";
    }
}

TEST(EditRules, ActiveWarningOnlyForTextsBeginningWithCapitalA) {
    const struct {
        const char* text;
        bool warn;
    } cases[] = {{"Active", true}, {"A", true}, {"----", false}, {"PBR", false},
                 {"", false},      {"active", false}, {" Active", false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(NeedsActiveWarning(c.text), c.warn) << (c.text ? c.text : "(null)");
}

struct TypeCodeCase {
    const char* name;
    Sector sector;
    unsigned entry;
    uint32_t code;
    size_t changedAt;
    uint8_t stored;
};

TEST(ApplyEdits, TypeCodeChangesExactlyOneByte) {
    Sector mixed = MbrSector();
    mixed.Entry(1, 0x00, 0x000200, 0x0B, 0x000100, 50);  // start above end: a boot record from here
    Sector oddStatus = MbrSector();
    oddStatus.bytes[0x1EE] = 0x01;
    const TypeCodeCase cases[] = {
        {"entry 2 of a table", MbrSector(), 2, 0x17, 0x1E2, 0x17},
        {"entry 0 of a table", MbrSector(), 0, 0x17, 0x1C2, 0x17},
        {"absent entry 3 passes the test", MbrSector(), 3, 0x0C, 0x1F2, 0x0C},
        {"whole-disk boot record", BootSector(), 0, 0xF0, MEDIA_BYTE_AT, 0xF0},
        {"entry that fails by its addresses", mixed, 1, 0xF0, MEDIA_BYTE_AT, 0xF0},
        {"entry before it still passes", mixed, 0, 0x27, 0x1C2, 0x27},
        {"status byte 01", oddStatus, 3, 0xF9, MEDIA_BYTE_AT, 0xF9},
        {"only the low eight bits", MbrSector(), 2, 0x107, 0x1E2, 0x07},
        {"code above 0x80000000", MbrSector(), 2, 0xFFFFFFAB, 0x1E2, 0xAB},
    };
    for (const TypeCodeCase& c : cases) {
        Sector sector = c.sector;
        EXPECT_TRUE(ApplyTypeCode(sector.data(), c.entry, c.code)) << c.name;
        EXPECT_EQ(sector.bytes, WithByte(c.sector.bytes, c.changedAt, c.stored)) << c.name;
    }
}

TEST(ApplyEdits, ReleaseZerosAllButTheSignature) {
    Sector odd = BootSector(4096);
    odd.bytes[510] = 0x12;
    odd.bytes[511] = 0x34;
    for (Sector sector : {BootSector(4096), odd}) {
        const std::vector<uint8_t> before = sector.bytes;
        EXPECT_TRUE(ApplyRelease(sector.data(), 0));
        // Bytes 0 to 509 are zero; the signature and everything after sector zero stay.
        EXPECT_EQ(sector.bytes, Released(before));
    }
}

TEST(ApplyEdits, NothingToChange) {
    const struct {
        const char* name;
        Sector sector;
        unsigned entry;
    } cases[] = {
        {"entry 1 of a table passes the test", MbrSector(), 1},
        {"an all-zero sector", Sector(512), 0},
        {"entry index past the table", BootSector(), 4},
    };
    for (const auto& c : cases) {
        Sector sector = c.sector;
        EXPECT_FALSE(ApplyRelease(sector.data(), c.entry)) << c.name;
        EXPECT_EQ(sector.bytes, c.sector.bytes) << c.name;
    }
    Sector sector = BootSector();
    EXPECT_FALSE(ApplyTypeCode(sector.data(), 4, 0x17));
    EXPECT_EQ(sector.bytes, BootSector().bytes);
}

struct PastTheTableCase {
    const char* name;
    const Sector* sector;
    unsigned entry;
    SectorEdit edit;
};

TEST(EditRules, EntryIndexPastTheTableHoldsNoConfirmedCode) {
    // Where entries 4 on would lie, bytes that would pass for what the user confirmed: entries of
    // type 07 that pass the entry test behind a table (no signature where entry 4's status would
    // be), entries that fail it behind a boot record of media F8. Only the refusal of the index
    // keeps them from being read.
    Sector table = MbrSector(4096);
    table.bytes[0x1FE] = 0x00;
    table.bytes[0x1FF] = 0x00;
    Sector boot = BootSector(4096);
    for (unsigned j = 4; Sector::At(j) + 16 <= 4096; ++j) {
        table.Entry(j, 0x00, 0x000101, 0x07, 0xFEFFFF, 100);
        boot.Entry(j, 0x01, 0x000101, 0x0B, 0xFEFFFF, 100);
    }
    // Sector zero alone, 512 bytes: from entry 5 on, the entry lies past the buffer's end, which
    // the sanitizers of the host build report.
    const Sector alone = MbrSector(512);
    const PastTheTableCase cases[] = {
        {"table, entry 4", &table, 4, TypeCode(0x17, 0x07)},
        {"table, entry 5", &table, 5, TypeCode(0x17, 0x07)},
        {"table, the last entry the sector could hold", &table, 227, TypeCode(0x17, 0x07)},
        {"boot record, entry 4, release", &boot, 4, Release(0xF8)},
        {"boot record, entry 5, release", &boot, 5, Release(0xF8)},
        {"boot record, entry 100, rewrite", &boot, 100, TypeCode(0xF0, 0xF8)},
        {"512 bytes, entry 5", &alone, 5, TypeCode(0x17, 0x07)},
        {"512 bytes, entry 64, release", &alone, 64, Release(0xF8)},
    };
    for (const PastTheTableCase& c : cases) {
        // A copy of exactly the sector's size, so that a read past it is a read past the buffer.
        std::vector<uint8_t> bytes = c.sector->bytes;
        EXPECT_FALSE(HoldsConfirmedCode(bytes.data(), c.entry, c.edit)) << c.name;
    }
}

struct CycleCase {
    const char* name;
    bool present;
    std::vector<uint8_t> disk;
    void (*setUp)(FakeDisk& disk);
    unsigned entry;
    SectorEdit edit;
    EditResult result;
    std::vector<uint8_t> after;  // the whole disk after the cycle
    Calls calls;
};

TEST(EditCycle, EveryResult) {
    const std::vector<uint8_t> mbr = MbrDisk();
    const std::vector<uint8_t> boot = BootDisk();
    const std::vector<uint8_t> tiny(mbr.begin(), mbr.begin() + 100);
    auto none = [](FakeDisk&) {};
    const Calls written = {"edit lock", "open", "size", "read", "lock", "read", "write", "flush", "read", "refresh",
                           "release", "close", "edit unlock"};
    const Calls refused = {"edit lock", "open", "size", "read", "close", "edit unlock"};
    const CycleCase cases[] = {
        {"no such drive", false, mbr, none, 0, TypeCode(0x17, 0x07), EditResult::AccessFailed, mbr,
         {"edit lock", "open", "edit unlock"}},
        {"edit open refused", true, mbr, [](FakeDisk& d) { d.failEditOpen = true; }, 0, TypeCode(0x17, 0x07),
         EditResult::AccessFailed, mbr, {"edit lock", "open", "edit unlock"}},
        {"short read", true, mbr, [](FakeDisk& d) { d.readLimit = 511; }, 0, TypeCode(0x17, 0x07),
         EditResult::AccessFailed, mbr, refused},
        {"disk of 100 bytes", true, tiny, none, 0, TypeCode(0x17, 0x07), EditResult::AccessFailed, tiny, refused},
        {"short write", true, mbr, [](FakeDisk& d) { d.writeLimit = 100; }, 2, TypeCode(0x17, 0x83),
         EditResult::WriteFailed, mbr,
         {"edit lock", "open", "size", "read", "lock", "read", "write", "refresh", "release", "close", "edit unlock"}},
        {"type rewrite", true, mbr, none, 2, TypeCode(0x17, 0x83), EditResult::Written,
         WithByte(mbr, 0x1E2, 0x17), written},
        {"code FF", true, mbr, none, 2, TypeCode(0xFF, 0x83), EditResult::Written, WithByte(mbr, 0x1E2, 0xFF),
         written},
        {"media byte rewrite", true, boot, none, 0, TypeCode(0xF0, 0xF8), EditResult::Written,
         WithByte(boot, MEDIA_BYTE_AT, 0xF0), written},
        {"release", true, boot, none, 0, Release(), EditResult::Written, Released(boot), written},
        // The disk no longer holds what the user confirmed: nothing is locked or written.
        {"type byte holds another code", true, mbr, none, 2, TypeCode(0x17, 0x07), EditResult::DiskChanged, mbr,
         refused},
        {"release of a table", true, mbr, none, 0, Release(0x07), EditResult::DiskChanged, mbr, refused},
        {"release of another media byte", true, boot, none, 0, Release(0xF0), EditResult::DiskChanged, boot,
         refused},
        {"sector changed before the lock held", true, mbr,
         [](FakeDisk& d) { d.bytesOnLock = WithByte(d.bytes, 0x1C2, 0x0C); }, 2, TypeCode(0x17, 0x83),
         EditResult::DiskChanged, WithByte(mbr, 0x1C2, 0x0C),
         {"edit lock", "open", "size", "read", "lock", "read", "release", "close", "edit unlock"}},
        {"entry past the table", true, boot, none, 4, Release(), EditResult::DiskChanged, boot, {}},
    };
    for (const CycleCase& c : cases) {
        ResetFakeDrives();
        FakeDisk& disk = InsertFakeDisk(1, c.disk);
        disk.present = c.present;
        c.setUp(disk);
        ListDrives();
        EXPECT_EQ(EditSectorZero(1, c.entry, c.edit), c.result) << c.name;
        EXPECT_EQ(disk.bytes, c.after) << c.name;
        EXPECT_EQ(Fakes().editCalls, c.calls) << c.name;
        EXPECT_EQ(disk.closes, disk.opens) << c.name;
        EXPECT_LE(disk.opens, 1u) << c.name;
        EXPECT_TRUE(Fakes().backups.empty()) << c.name;
        EXPECT_EQ(Fakes().unalignedEditIo, 0u) << c.name;
    }
}

TEST(EditCycle, ADiskThatChangedSinceTheListIsLeftAlone) {
    // The list showed disk1-1 as a partition entry of type 0B; since then the disk became one whole
    // volume, whose media byte happens to hold the code confirmed next: nothing is written either
    // way, since the sector is not the listed one.
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(1, MbrDisk());
    ListDrives();
    const std::vector<uint8_t> boot = BootDisk();
    disk.bytes = boot;
    EXPECT_EQ(EditSectorZero(1, 1, TypeCode(0x1B, 0x0B)), EditResult::DiskChanged);
    EXPECT_EQ(EditSectorZero(1, 1, TypeCode(0x17, 0xF8)), EditResult::DiskChanged);
    EXPECT_EQ(disk.bytes, boot);
    // Listed again, the media byte of the boot record is what the entry test picks.
    ListDrives();
    EXPECT_EQ(EditSectorZero(1, 1, TypeCode(0x1B, 0x0B)), EditResult::DiskChanged);
    EXPECT_EQ(EditSectorZero(1, 1, TypeCode(0x17, 0xF8)), EditResult::Written);
    EXPECT_EQ(disk.bytes, WithByte(boot, MEDIA_BYTE_AT, 0x17));

    // The list showed a boot record; the disk now holds a partition table: nothing to release.
    ListDrives();
    const std::vector<uint8_t> mbr = MbrDisk();
    disk.bytes = mbr;
    EXPECT_EQ(EditSectorZero(1, 0, Release(0x17)), EditResult::DiskChanged);
    EXPECT_EQ(disk.bytes, mbr);
    EXPECT_EQ(disk.writes, 1u);
    EXPECT_EQ(disk.opens, disk.closes);
}

TEST(EditCycle, AnotherDiskUnderTheSameNumberIsLeftAlone) {
    // The listed stick was unplugged and another disk took its number, even one whose entry 0 and
    // media byte hold the codes the list showed.
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(4, MbrDisk());
    ListDrives();
    Sector other(8192);
    other.Entry(0, 0x00, 0x000101, 0x07, 0xFEFFFF, 5000).Signature();
    disk.bytes = other.bytes;
    EXPECT_EQ(EditSectorZero(4, 0, TypeCode(0x17, 0x07)), EditResult::DiskChanged);
    EXPECT_EQ(disk.bytes, other.bytes);
    EXPECT_EQ(disk.writes, 0u);
    // A drive the list never saw is never written.
    InsertFakeDisk(5, MbrDisk());
    EXPECT_EQ(EditSectorZero(5, 0, TypeCode(0x17, 0x07)), EditResult::DiskChanged);
    EXPECT_EQ(Fakes().disks[5].writes, 0u);
}

namespace {

// A disk of 4096-byte logical sectors: it says so by the given report and refuses transfers of
// part of a sector.
FakeDisk& InsertFourKDisk(unsigned n, const std::vector<uint8_t>& bytes, SectorSizeReport report) {
    FakeDisk& disk = InsertFakeDisk(n, bytes);
    disk.sectorSize = 4096;
    disk.reported = report;
    return disk;
}

}  // namespace

TEST(EditCycle, FourKSectorChangesOnlyTheNamedBytes) {
    const std::vector<uint8_t> mbr = MbrDisk(16384);
    const std::vector<uint8_t> boot = BootDisk(16384);
    for (SectorSizeReport report : {SectorSizeReport{4096, 0}, SectorSizeReport{0, 4096}}) {
        ResetFakeDrives();
        FakeDisk& disk = InsertFourKDisk(3, mbr, report);
        ListDrives();
        EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17, 0x83)), EditResult::Written);
        EXPECT_EQ(disk.bytes, WithByte(mbr, 0x1E2, 0x17));  // one byte of the 4096 written

        disk.bytes = boot;
        ListDrives();
        EXPECT_EQ(EditSectorZero(3, 0, Release()), EditResult::Written);
        EXPECT_EQ(disk.bytes, Released(boot));  // 510 to 4095 go back as read
        EXPECT_EQ(Fakes().unalignedEditIo, 0u);
    }
}

TEST(EditCycle, FourKDiskThatDoesNotTellIsLeftAlone) {
    // Taken for 512 bytes, the read is refused as a drive refuses part of a sector.
    ResetFakeDrives();
    const std::vector<uint8_t> mbr = MbrDisk(16384);
    FakeDisk& disk = InsertFourKDisk(3, mbr, SectorSizeReport{0, 0});
    ListDrives();
    EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17, 0x83)), EditResult::AccessFailed);
    EXPECT_EQ(disk.bytes, mbr);
    EXPECT_EQ(disk.writes, 0u);
}

TEST(EditCycle, ReleaseLocksEveryVolumeOfTheDisk) {
    ResetFakeDrives();
    const uint64_t GB = uint64_t(1) << 30;
    const std::vector<uint8_t> boot = BootDisk();
    FakeDisk& disk = InsertFakeDisk(1, boot);
    Fakes().volumes = {
        FakeVolume{{{1, 0, 8 * GB}}},                 // the volume that fills disk 1
        FakeVolume{{{1, 1 << 20, GB}}},               // a volume further in on disk 1
        FakeVolume{{{2, 0, GB}}},                     // a whole-disk volume of disk 2
        FakeVolume{{{2, 1 << 20, GB}, {1, 0, GB}}},   // spanned, with an extent at offset 0 of disk 1
    };
    ListDrives();
    EXPECT_EQ(EditSectorZero(1, 0, Release()), EditResult::Written);
    EXPECT_EQ(disk.bytes, Released(boot));
    EXPECT_EQ(disk.lockedAtLastWrite, 3u);
    const unsigned lockCounts[] = {1, 1, 0, 1};
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(Fakes().volumes[v].lockCount, lockCounts[v]) << v;
        EXPECT_FALSE(Fakes().volumes[v].locked) << v;
    }
}

TEST(EditCycle, LockThatFailsWritesNothing) {
    ResetFakeDrives();
    const std::vector<uint8_t> boot = BootDisk();
    FakeDisk& disk = InsertFakeDisk(1, boot);
    const uint64_t GB = uint64_t(1) << 30;
    Fakes().volumes = {FakeVolume{{{1, 0, GB}}}, FakeVolume{{{1, 0, GB}}, true}};
    ListDrives();
    EXPECT_EQ(EditSectorZero(1, 0, Release()), EditResult::DiskInUse);
    EXPECT_EQ(disk.bytes, boot);
    EXPECT_EQ(disk.writes, 0u);
    EXPECT_EQ(Fakes().editCalls, (Calls{"edit lock", "open", "size", "read", "lock", "close", "edit unlock"}));
    EXPECT_FALSE(Fakes().volumes[0].locked);  // the lock already taken is given back
    EXPECT_EQ(disk.closes, 1u);
}

TEST(EditCycle, WriteThatDoesNotHoldIsAFailure) {
    const std::vector<uint8_t> mbr = MbrDisk(16384);
    const struct {
        const char* name;
        void (*setUp)(FakeDisk& disk);
        Calls calls;
    } cases[] = {
        {"flush fails", [](FakeDisk& d) { d.failFlush = true; },
         {"edit lock", "open", "size", "read", "lock", "read", "write", "flush", "refresh", "release", "close",
          "edit unlock"}},
        {"read-back fails", [](FakeDisk& d) { d.readBackLimit = 0; },
         {"edit lock", "open", "size", "read", "lock", "read", "write", "flush", "read", "refresh", "release", "close",
          "edit unlock"}},
        {"read-back comes short", [](FakeDisk& d) { d.readBackLimit = 4095; }, {}},
        {"read-back differs in the first byte", [](FakeDisk& d) { d.readBackFlip = 0; }, {}},
        {"read-back differs in the changed byte", [](FakeDisk& d) { d.readBackFlip = 0x1E2; }, {}},
        {"read-back differs past 512", [](FakeDisk& d) { d.readBackFlip = 512; }, {}},
        {"read-back differs in the last byte", [](FakeDisk& d) { d.readBackFlip = 4095; }, {}},
    };
    for (const auto& c : cases) {
        ResetFakeDrives();
        FakeDisk& disk = InsertFourKDisk(3, mbr, SectorSizeReport{4096, 4096});
        c.setUp(disk);
        ListDrives();
        EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17, 0x83)), EditResult::WriteFailed) << c.name;
        if (!c.calls.empty()) EXPECT_EQ(Fakes().editCalls, c.calls) << c.name;
        EXPECT_EQ(disk.refreshes, 1u) << c.name;
        EXPECT_EQ(disk.closes, 1u) << c.name;
    }
}

namespace {

// A table whose partitions lie apart: entry 0 from sector 2048 (2000 sectors), entry 2 from
// sector 8192 (4000 sectors).
std::vector<uint8_t> SpreadDisk() {
    Sector s(512);
    s.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2000, 2048).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4000, 8192);
    return ImageOf(s.Signature(), 65536);
}

}  // namespace

TEST(EditCycle, RewriteLocksSectorZeroAndThatPartition) {
    const std::vector<uint8_t> disk = SpreadDisk();
    for (unsigned sectorSize : {512u, 4096u}) {
        ResetFakeDrives();
        FakeDisk& fake = InsertFakeDisk(1, disk);
        if (sectorSize == 4096) {
            fake.sectorSize = 4096;
            fake.reported = SectorSizeReport{4096, 0};
        }
        Fakes().volumes = {
            FakeVolume{{{1, 2048ull * sectorSize, 2000ull * sectorSize}}},  // entry 0's volume
            FakeVolume{{{1, 8192ull * sectorSize, 4000ull * sectorSize}}},  // entry 2's volume
            FakeVolume{{{2, 8192ull * sectorSize, 4000ull * sectorSize}}},  // another disk's
        };
        ListDrives();
        EXPECT_EQ(EditSectorZero(1, 2, TypeCode(0x93, 0x83)), EditResult::Written) << sectorSize;
        EXPECT_EQ(fake.bytes, WithByte(disk, 0x1E2, 0x93)) << sectorSize;
        const std::vector<DiskRange>& ranges = Fakes().lockedRanges;
        ASSERT_EQ(ranges.size(), 2u);
        EXPECT_EQ(ranges[0].offset, 0u);
        EXPECT_EQ(ranges[0].length, sectorSize);
        EXPECT_EQ(ranges[1].offset, 8192ull * sectorSize);
        EXPECT_EQ(ranges[1].length, 4000ull * sectorSize);
        EXPECT_EQ(fake.lockedAtLastWrite, 1u) << sectorSize;
        const unsigned lockCounts[] = {0, 1, 0};
        for (size_t v = 0; v < 3; ++v) EXPECT_EQ(Fakes().volumes[v].lockCount, lockCounts[v]) << v;
    }
}

TEST(EditCycle, RunningSystemPartitionIsRefusedOthersOfItsDiskAreNot) {
    // The system's volume on entry 0 is always in use and cannot be locked.
    ResetFakeDrives();
    const std::vector<uint8_t> disk = SpreadDisk();
    FakeDisk& fake = InsertFakeDisk(0, disk);
    Fakes().volumes = {FakeVolume{{{0, 2048ull * 512, 2000ull * 512}}, true},
                       FakeVolume{{{0, 8192ull * 512, 4000ull * 512}}}};
    ListDrives();
    EXPECT_EQ(EditSectorZero(0, 0, TypeCode(0x17, 0x07)), EditResult::DiskInUse);
    EXPECT_EQ(fake.bytes, disk);
    EXPECT_EQ(EditSectorZero(0, 2, TypeCode(0x82, 0x83)), EditResult::Written);
    EXPECT_EQ(fake.bytes, WithByte(disk, 0x1E2, 0x82));
    ListDrives();
    EXPECT_EQ(EditSectorZero(0, 0, Release(0xF8)), EditResult::DiskChanged);  // a table, not a boot record
}

TEST(EditRanges, BootRecordRewriteLocksOnlySectorZero) {
    Sector boot = BootSector();
    DiskRange ranges[EDIT_RANGE_LIMIT];
    ASSERT_EQ(EditRanges(boot.data(), 0, TypeCode(0xF0, 0xF8), 4096, ranges), 1u);
    EXPECT_EQ(ranges[0].offset, 0u);
    EXPECT_EQ(ranges[0].length, 4096u);
    ASSERT_EQ(EditRanges(boot.data(), 0, Release(), 512, ranges), 1u);
    EXPECT_EQ(ranges[0].length, WHOLE_DISK);
    // Entry counts of 32 bits times 4096 stay in 64 bits.
    Sector big(512);
    big.Entry(1, 0x00, 0x000101, 0x07, 0xFEFFFF, 0xFFFFFFFF, 0xFFFFFFF0);
    ASSERT_EQ(EditRanges(big.data(), 1, TypeCode(0x17, 0x07), 4096, ranges), 2u);
    EXPECT_EQ(ranges[1].offset, 0xFFFFFFF0ull * 4096);
    EXPECT_EQ(ranges[1].length, 0xFFFFFFFFull * 4096);
}
