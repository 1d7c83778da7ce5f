// The rewrite rules, the byte changes on crafted sectors and the edit cycle over the fake drives.
#include "core/sector_edit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/sectors.h"

namespace {

using Calls = std::vector<std::string>;

// A partition table with entries 0 (active) and 2, and a pattern after sector zero that no edit
// may touch.
Sector MbrDisk(size_t size = 8192) {
    Sector s(size);
    // Both entries have a status of 00 or 80 and a start below their end, so they pass the entry
    // test. Entries 1 and 3 get no values, which also passes.
    s.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2000).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4000).Signature();
    for (size_t i = SECTOR_ZERO_SIZE; i < size; ++i) s.bytes[i] = uint8_t(i * 13 + 1);
    return s;
}

// A volume that fills the disk, its boot code running over the partition-table area.
Sector BootDisk(size_t size = 8192) {
    Sector s(size);
    // The boot code laid over the table makes entry 0 fail the entry test. That failure sends a
    // type rewrite to the media byte and lets a release go ahead.
    s.Boot(512, 0xF8, 204800, "EFAT16   ").BootCodeOverTable().Signature();
    // Values 0x90 to 0x9A are never zero, so a byte that a release leaves behind shows. The loop
    // stops at the table to keep what BootCodeOverTable put there.
    for (size_t i = 0x3E; i < PARTITION_TABLE_OFFSET; ++i) s.bytes[i] = uint8_t(0x90 + i % 11);
    for (size_t i = SECTOR_ZERO_SIZE; i < size; ++i) s.bytes[i] = uint8_t(i * 7 + 3);
    return s;
}

// The vector comes by value, so the caller's copy stays as the picture of the disk before the
// edit. The offset is not checked and must lie inside the vector.
std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// The end of the fill is exclusive: byte 509 is the last one cleared, and the signature at 510 and
// 511 keeps whatever it held. The vector must have at least 510 bytes.
std::vector<uint8_t> Released(std::vector<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.begin() + 510, uint8_t(0));
    return bytes;
}

SectorEdit TypeCode(uint32_t code) { return SectorEdit{EditKind::TypeCode, code}; }
SectorEdit Release() { return SectorEdit{EditKind::Release, 0}; }

}  // namespace

struct CodePair {
    uint32_t oldCode;
    uint32_t newCode;
    bool same;
    bool compatible;
};

// Two codes are compatible when their remainders by 16 agree, taken as signed 32-bit numbers: 0x07
// and 0x17 (23) both give 7, while 0x0B gives 11. Being the same needs all 32 bits equal, so 0x07
// and 0x107 are compatible but not the same.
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
        // Compatibility must not depend on which code is the old one, so each pair is also asked
        // the other way round.
        EXPECT_EQ(IsCompatibleCode(c.newCode, c.oldCode), c.compatible) << name.str() << " swapped";
    }
}

// Only the first character counts, with its case and with no skipping of leading spaces. Null and
// the empty text are valid input and give no warning.
TEST(EditRules, ActiveWarningOnlyForTextsBeginningWithCapitalA) {
    const struct {
        const char* text;
        bool warn;
    } cases[] = {{"Active", true}, {"A", true}, {"----", false}, {"PBR", false},
                 {"", false},      {"active", false}, {" Active", false}, {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(NeedsActiveWarning(c.text), c.warn) << (c.text ? c.text : "(null)");
}

// The offset changedAt counts from the start of the sector. The code has 32 bits but stored has
// eight, so a row can show what is cut off: 0x107 is stored as 0x07.
struct TypeCodeCase {
    const char* name;
    Sector sector;
    unsigned entry;
    uint32_t code;
    size_t changedAt;
    uint8_t stored;
};

// The entry test picks the byte. An entry that passes gets its own type byte, at 0x1BE + 16 *
// entry + 4, which for entry 2 is 0x1E2. An entry that fails sends the code to the media byte of
// the boot record, whichever index was asked for.
TEST(ApplyEdits, TypeCodeChangesExactlyOneByte) {
    Sector mixed = MbrDisk(512);
    // The status 00 is valid here, so the addresses alone make the entry fail: start 0x000200
    // against end 0x000100. Entry 0 of the same sector still passes, because each entry is judged
    // by itself.
    mixed.Entry(1, 0x00, 0x000200, 0x0B, 0x000100, 50);  // start above end: a boot record from here
    Sector oddStatus = MbrDisk(512);
    // The rest of entry 3 is zero and would pass, so the status byte alone decides this case.
    oddStatus.bytes[EntryOffset(3) + ENTRY_STATUS] = 0x01;
    const TypeCodeCase cases[] = {
        {"entry 2 of a table", MbrDisk(512), 2, 0x17, 0x1E2, 0x17},
        {"entry 0 of a table", MbrDisk(512), 0, 0x17, 0x1C2, 0x17},
        {"absent entry 3 passes the test", MbrDisk(512), 3, 0x0C, 0x1F2, 0x0C},
        {"whole-disk boot record", BootDisk(512), 0, 0xF0, BOOT_MEDIA_BYTE, 0xF0},
        {"entry that fails by its addresses", mixed, 1, 0xF0, BOOT_MEDIA_BYTE, 0xF0},
        {"entry before it still passes", mixed, 0, 0x27, 0x1C2, 0x27},
        {"status byte 01", oddStatus, 3, 0xF9, BOOT_MEDIA_BYTE, 0xF9},
        {"only the low eight bits", MbrDisk(512), 2, 0x107, 0x1E2, 0x07},
        {"code above 0x80000000", MbrDisk(512), 2, 0xFFFFFFAB, 0x1E2, 0xAB},
    };
    for (const TypeCodeCase& c : cases) {
        // The edit works on a copy. The untouched sector in the case then gives the expected
        // bytes, and comparing whole vectors shows a stray change at any offset.
        Sector sector = c.sector;
        EXPECT_TRUE(ApplyTypeCode(sector.data(), c.entry, c.code)) << c.name;
        EXPECT_EQ(sector.bytes, WithByte(c.sector.bytes, c.changedAt, c.stored)) << c.name;
    }
}

TEST(ApplyEdits, ReleaseZerosAllButTheSignature) {
    Sector odd = BootDisk(4096);
    // An unusual signature proves that the two bytes are kept as found and not written anew with
    // fixed values.
    odd.bytes[510] = 0x12;
    odd.bytes[511] = 0x34;
    for (Sector sector : {BootDisk(4096), odd}) {
        const std::vector<uint8_t> before = sector.bytes;
        EXPECT_TRUE(ApplyRelease(sector.data(), 0));
        // Bytes 0 to 509 are zero; the signature and everything after sector zero stay.
        EXPECT_EQ(sector.bytes, Released(before));
    }
}

// A release needs an entry that fails the entry test. An all-zero entry passes it, so an empty
// sector is refused like a real table. False must also mean that no byte was touched.
TEST(ApplyEdits, NothingToChange) {
    const struct {
        const char* name;
        Sector sector;
        unsigned entry;
    } cases[] = {
        {"entry 1 of a table passes the test", MbrDisk(512), 1},
        {"an all-zero sector", Sector(512), 0},
        {"entry index past the table", BootDisk(512), 4},
    };
    for (const auto& c : cases) {
        Sector sector = c.sector;
        EXPECT_FALSE(ApplyRelease(sector.data(), c.entry)) << c.name;
        EXPECT_EQ(sector.bytes, c.sector.bytes) << c.name;
    }
    Sector sector = BootDisk(512);
    // Index 4 is one past the last entry. On this same sector index 0 would be accepted, so it is
    // the index that causes the refusal.
    EXPECT_FALSE(ApplyTypeCode(sector.data(), 4, 0x17));
    EXPECT_EQ(sector.bytes, BootDisk(512).bytes);
}

struct CycleCase {
    const char* name;
    bool present;
    std::vector<uint8_t> disk;
    // This is a plain function pointer, so only lambdas without captures fit. It runs after the
    // disk is inserted and sets failures on that live fake.
    void (*setUp)(FakeDisk& disk);
    unsigned entry;
    SectorEdit edit;
    EditResult result;
    std::vector<uint8_t> after;  // the whole disk after the cycle
    // An empty list here means that no drive call may happen at all; it is compared like the
    // others.
    Calls calls;
};

// A full cycle opens the drive, asks its size, locks, reads, changes the bytes in memory, writes,
// flushes, reads back, refreshes, releases and closes. A stop before the write skips the refresh;
// a failed write still gets it. Once the lock is held, each way out releases and closes.
TEST(EditCycle, EveryResult) {
    const std::vector<uint8_t> mbr = MbrDisk().bytes;
    const std::vector<uint8_t> boot = BootDisk().bytes;
    // The disk ends before sector zero does, so the read comes short although the drive itself
    // reports no fault.
    const std::vector<uint8_t> tiny(mbr.begin(), mbr.begin() + 100);
    auto none = [](FakeDisk&) {};
    const Calls written = {"open",  "size",    "lock",    "read",   "write", "flush",
                           "read",  "refresh", "release", "close"};
    // In the short write, 100 bytes are accepted and the changed byte 0x1E2 (482) lies beyond
    // them, so the disk still equals its old content. An entry past the table is turned down
    // before the drive is opened, which is why its call list is empty.
    const CycleCase cases[] = {
        {"no such drive", false, mbr, none, 0, TypeCode(0x17), EditResult::AccessFailed, mbr, {"open"}},
        {"edit open refused", true, mbr, [](FakeDisk& d) { d.failEditOpen = true; }, 0, TypeCode(0x17),
         EditResult::AccessFailed, mbr, {"open"}},
        {"short read", true, mbr, [](FakeDisk& d) { d.readLimit = 511; }, 0, TypeCode(0x17),
         EditResult::AccessFailed, mbr, {"open", "size", "lock", "read", "release", "close"}},
        {"disk of 100 bytes", true, tiny, none, 0, TypeCode(0x17), EditResult::AccessFailed, tiny,
         {"open", "size", "lock", "read", "release", "close"}},
        {"short write", true, mbr, [](FakeDisk& d) { d.writeLimit = 100; }, 2, TypeCode(0x17),
         EditResult::WriteFailed, mbr, {"open", "size", "lock", "read", "write", "refresh", "release", "close"}},
        {"type rewrite", true, mbr, none, 2, TypeCode(0x17), EditResult::Written, WithByte(mbr, 0x1E2, 0x17),
         written},
        {"media byte rewrite", true, boot, none, 0, TypeCode(0xF0), EditResult::Written,
         WithByte(boot, BOOT_MEDIA_BYTE, 0xF0), written},
        {"release", true, boot, none, 0, Release(), EditResult::Written, Released(boot), written},
        {"release of a table", true, mbr, none, 0, Release(), EditResult::NothingWritten, mbr,
         {"open", "size", "lock", "read", "release", "close"}},
        {"entry past the table", true, boot, none, 4, Release(), EditResult::NothingWritten, boot, {}},
    };
    for (const CycleCase& c : cases) {
        // The call log and the counters are shared by the whole fake, so without a reset each case
        // would also see the calls of the one before.
        ResetFakeDrives();
        FakeDisk& disk = InsertFakeDisk(1, c.disk);
        disk.present = c.present;
        c.setUp(disk);
        EXPECT_EQ(EditSectorZero(1, c.entry, c.edit), c.result) << c.name;
        EXPECT_EQ(disk.bytes, c.after) << c.name;
        EXPECT_EQ(Fakes().editCalls, c.calls) << c.name;
        // Equal counts hold for the refused opens too, where there is nothing to close.
        EXPECT_EQ(disk.closes, disk.opens) << c.name;
        EXPECT_LE(disk.opens, 1u) << c.name;
        EXPECT_TRUE(Fakes().backups.empty()) << c.name;
        EXPECT_EQ(Fakes().unalignedEditIo, 0u) << c.name;
    }
}

TEST(EditCycle, DecisionFollowsTheFreshSector) {
    // The list showed disk1-1 as a partition entry; since then the disk became one whole volume,
    // so the rewrite goes to the media byte and not to entry 1's type byte.
    ResetFakeDrives();
    const std::vector<uint8_t> boot = BootDisk().bytes;
    FakeDisk& disk = InsertFakeDisk(1, boot);
    EXPECT_EQ(EditSectorZero(1, 1, TypeCode(0x17)), EditResult::Written);
    EXPECT_EQ(disk.bytes, WithByte(boot, BOOT_MEDIA_BYTE, 0x17));

    // The list showed a boot record; the disk now holds a partition table: nothing to release.
    const std::vector<uint8_t> mbr = MbrDisk().bytes;
    // The content is swapped under the same fake disk without a reset, so its counters go on from
    // the first edit.
    disk.bytes = mbr;
    EXPECT_EQ(EditSectorZero(1, 0, Release()), EditResult::NothingWritten);
    EXPECT_EQ(disk.bytes, mbr);
    // The counts cover both edits: only the first wrote, but each opened and closed the drive
    // once.
    EXPECT_EQ(disk.writes, 1u);
    EXPECT_EQ(disk.opens, 2u);
    EXPECT_EQ(disk.closes, 2u);
}

namespace {

// A disk of 4096-byte logical sectors: it says so by the given report and refuses transfers of
// part of a sector.
FakeDisk& InsertFourKDisk(unsigned n, const std::vector<uint8_t>& bytes, SectorSizeReport report) {
    FakeDisk& disk = InsertFakeDisk(n, bytes);
    // The size that the fake enforces and the size that it reports are set apart, so a test can
    // let them disagree.
    disk.sectorSize = 4096;
    disk.reported = report;
    return disk;
}

// A pattern over the rest of the first 4096-byte sector, so that a byte lost there shows.
Sector FourK(Sector s) {
    // The period of 53 does not divide 512, so bytes moved by one 512-byte step would also show.
    // The sector must hold at least 4096 bytes.
    for (size_t i = SECTOR_ZERO_SIZE; i < 4096; ++i) s.bytes[i] = uint8_t(0xA0 + i % 53);
    return s;
}

}  // namespace

TEST(EditCycle, FourKSectorChangesOnlyTheNamedBytes) {
    const std::vector<uint8_t> mbr = FourK(MbrDisk(16384)).bytes;
    const std::vector<uint8_t> boot = FourK(BootDisk(16384)).bytes;
    // The size arrives in one field of the report with zero in the other, and either field alone
    // must be enough to choose 4096-byte transfers.
    for (SectorSizeReport report : {SectorSizeReport{4096, 0}, SectorSizeReport{0, 4096}}) {
        ResetFakeDrives();
        FakeDisk& disk = InsertFourKDisk(3, mbr, report);
        EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17)), EditResult::Written);
        EXPECT_EQ(disk.bytes, WithByte(mbr, 0x1E2, 0x17));  // one byte of the 4096 written

        disk.bytes = boot;
        EXPECT_EQ(EditSectorZero(3, 0, Release()), EditResult::Written);
        EXPECT_EQ(disk.bytes, Released(boot));  // 510 to 4095 go back as read
        EXPECT_EQ(Fakes().unalignedEditIo, 0u);
    }
}

TEST(EditCycle, FourKDiskThatDoesNotTellIsLeftAlone) {
    // Taken for 512 bytes, the read is refused as a drive refuses part of a sector.
    ResetFakeDrives();
    const std::vector<uint8_t> mbr = FourK(MbrDisk(16384)).bytes;
    FakeDisk& disk = InsertFourKDisk(3, mbr, SectorSizeReport{0, 0});
    EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17)), EditResult::AccessFailed);
    EXPECT_EQ(disk.bytes, mbr);
    EXPECT_EQ(disk.writes, 0u);
}

TEST(EditCycle, VolumesOverTheSectorAreLockedForTheWrite) {
    ResetFakeDrives();
    const uint64_t GB = uint64_t(1) << 30;
    const std::vector<uint8_t> boot = BootDisk().bytes;
    FakeDisk& disk = InsertFakeDisk(1, boot);
    // A volume counts when any of its extents begins at offset 0 of disk 1, so the second extent
    // of the spanned volume has to be looked at too. The volume starting 1 MiB in does not cover
    // sector zero and stays unlocked.
    Fakes().volumes = {
        FakeVolume{{{1, 0, 8 * GB}}},                 // the volume that fills disk 1
        FakeVolume{{{1, 1 << 20, GB}}},               // a volume further in on disk 1
        FakeVolume{{{2, 0, GB}}},                     // a whole-disk volume of disk 2
        FakeVolume{{{2, 1 << 20, GB}, {1, 0, GB}}},   // spanned, with an extent at offset 0 of disk 1
    };
    EXPECT_EQ(EditSectorZero(1, 0, Release()), EditResult::Written);
    EXPECT_EQ(disk.bytes, Released(boot));
    // Both locks must be held at the moment of the write itself; the loop below then checks that
    // they were taken once and given back.
    EXPECT_EQ(disk.lockedAtLastWrite, 2u);
    const unsigned lockCounts[] = {1, 0, 0, 1};
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(Fakes().volumes[v].lockCount, lockCounts[v]) << v;
        EXPECT_FALSE(Fakes().volumes[v].locked) << v;
    }
}

TEST(EditCycle, LockThatFailsWritesNothing) {
    ResetFakeDrives();
    const std::vector<uint8_t> boot = BootDisk().bytes;
    FakeDisk& disk = InsertFakeDisk(1, boot);
    const uint64_t GB = uint64_t(1) << 30;
    // The second volume refuses its lock after the first has been taken, so the edit has to undo a
    // half-finished locking.
    Fakes().volumes = {FakeVolume{{{1, 0, GB}}}, FakeVolume{{{1, 0, GB}}, true}};
    EXPECT_EQ(EditSectorZero(1, 0, Release()), EditResult::DiskInUse);
    EXPECT_EQ(disk.bytes, boot);
    EXPECT_EQ(disk.writes, 0u);
    // The sector is not even read when locking fails, and the drive is still closed.
    EXPECT_EQ(Fakes().editCalls, (Calls{"open", "size", "lock", "close"}));
    EXPECT_FALSE(Fakes().volumes[0].locked);  // the lock already taken is given back
    EXPECT_EQ(disk.closes, 1u);
}

// A write that was accepted counts only after the flush succeeds and the read-back matches. The
// flipped offsets 0, 0x1E2, 512 and 4095 show that the comparison covers the whole 4096-byte
// transfer, not just the changed byte or the first 512.
TEST(EditCycle, WriteThatDoesNotHoldIsAFailure) {
    const std::vector<uint8_t> mbr = FourK(MbrDisk(16384)).bytes;
    const struct {
        const char* name;
        void (*setUp)(FakeDisk& disk);
        Calls calls;
    } cases[] = {
        {"flush fails", [](FakeDisk& d) { d.failFlush = true; },
         {"open", "size", "lock", "read", "write", "flush", "refresh", "release", "close"}},
        {"read-back fails", [](FakeDisk& d) { d.readBackLimit = 0; },
         {"open", "size", "lock", "read", "write", "flush", "read", "refresh", "release", "close"}},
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
        EXPECT_EQ(EditSectorZero(3, 2, TypeCode(0x17)), EditResult::WriteFailed) << c.name;
        // Here an empty list means that the order of calls is not checked for the case.
        if (!c.calls.empty()) EXPECT_EQ(Fakes().editCalls, c.calls) << c.name;
        // The new bytes may already be on the disk when the check fails, so the refresh is due
        // here as after a success.
        EXPECT_EQ(disk.refreshes, 1u) << c.name;
        EXPECT_EQ(disk.closes, 1u) << c.name;
    }
}
