// The edit cycle over the fake drives as the window runs it: the disk compared with the listed one,
// a copy and a record line before every write, and the undo of a rewrite and of a release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/changes/change_record.h"
#include "core/changes/crc32.h"
#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"
#include "core/edits/undo.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/fake_drive_io.h"

namespace {

void NoRow(const DiskRow&, void*) {}

// The list as a refresh makes it, then a clean record of the drive operations.
void ListDrives() {
    InitBackupNamePattern();  // the fake's program, whatever other tests left behind
    ScanDrives(NoRow, nullptr);
    Fakes().editCalls.clear();
    Fakes().backups.clear();
    for (FakeDisk& disk : Fakes().disks) disk.opens = disk.closes = 0;
}

// An edit of a row as the window makes it: against the listed disk, with the change files.
EditOutcome EditAsListed(unsigned n, unsigned j, const SectorEdit& edit, bool keep = true) {
    const ListedDrive& listed = ListedDriveOf(n);
    ExpectedDisk expected = {listed.listed ? listed.start : nullptr, SCAN_READ_SIZE, &listed.identity, false};
    ChangeFiles files;
    if (!keep) return EditDisk(n, j, edit, expected, nullptr, ChangeNote{nullptr});
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = EditDisk(n, j, edit, expected, &files, ChangeNote{nullptr});
    CloseChangeFiles(&files);
    return outcome;
}

SectorEdit TypeCode(uint32_t code, uint32_t shown) { return SectorEdit{EditKind::TypeCode, code, shown}; }
SectorEdit Release(uint32_t shown) { return SectorEdit{EditKind::Release, 0, shown}; }

EditOutcome Undo(UndoPlan* plan, UndoState expected = UndoState::Ready) {
    UndoSkips skips = {};
    EXPECT_EQ(FindUndo(skips, plan), expected);
    if (expected != UndoState::Ready) return EditOutcome{EditResult::DiskChanged, 0, LockRefusal::None};
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = UndoChange(*plan, &files);
    CloseChangeFiles(&files);
    return outcome;
}

std::string RecordText() {
    const FakeFile* record = FindFakeFile(FakeRecordName());
    return record == nullptr ? "" : std::string(record->bytes.begin(), record->bytes.end());
}

std::vector<std::string> RecordLines() {
    std::string text = RecordText();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

DiskIdentity Stick(const char* serial) {
    DiskIdentity identity = {};
    identity.hasLength = true;
    identity.length = 30752636928ull;
    identity.hasModel = true;
    std::strcpy(identity.model, "USB Flash Disk");
    identity.hasSerial = true;
    std::strcpy(identity.serial, serial);
    identity.hasBus = true;
    identity.bus = 7;
    identity.removable = true;
    return identity;
}

// A FAT32 stick as Windows partitions it: entry 0 of type 0C, and a disk signature.
std::vector<uint8_t> Fat32Stick(uint32_t signature) {
    Sector s(512);
    s.LoaderCode().Entry(0, 0x00, 0x000101, 0x0C, 0xFEFFFF, 60063744, 2048).Put(0x1B8, signature, 4);
    return ImageOf(s.Signature(), 16384);
}

// Boot sectors of volumes that fill the disk, with the fields their file systems set by themselves.
std::vector<uint8_t> Fat16Volume() {
    Sector s(512);
    s.Boot(512, 0xF8, 65536, " FAT16   ").BootCodeOverTable();
    s.bytes[0x26] = 0x29;  // extended boot signature: 0x25 is the dirty flag
    s.Put(0x27, 0x1234ABCD, 4);  // volume serial
    return ImageOf(s.Signature(), 16384);
}
std::vector<uint8_t> Fat32Volume() {
    Sector s(512);
    s.Boot(512, 0xF8, 8388608, "\0\0\0\0\0\0\0\0\0").BootCodeOverTable();
    s.Put(0x16, 0, 2);     // no FAT16 sectors-per-FAT: a FAT32 boot sector
    s.bytes[0x42] = 0x29;  // its extended boot signature: 0x41 holds the dirty flag
    s.Put(0x43, 0x5678EF01, 4);
    std::memcpy(&s.bytes[0x52], "FAT32   ", 8);
    return ImageOf(s.Signature(), 16384);
}
std::vector<uint8_t> ExfatVolume() {
    Sector s(512);
    s.bytes[0] = 0xEB;
    s.bytes[1] = 0x76;
    s.bytes[2] = 0x90;
    std::memcpy(&s.bytes[3], "EXFAT   ", 8);
    s.Put(0x64, 0x9ABC0123, 4);  // volume serial
    s.BootCodeOverTable();
    return ImageOf(s.Signature(), 16384);
}

// A stick, listed and hidden (0C to 1C) as the window does it, with its copy and record.
FakeDisk& HiddenStick(const std::vector<uint8_t>& stick) {
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(1, stick);
    disk.identity = Stick("AA01");
    ListDrives();
    EXPECT_EQ(EditAsListed(1, 0, TypeCode(0x1C, 0x0C)).result, EditResult::Written);
    return disk;
}

}  // namespace

TEST(DiskGuard, AnotherStickWithTheSameCodeIsRefused) {
    // Two FAT32 sticks partitioned by Windows both hold 0C in entry 0; only their signatures differ.
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(2, Fat32Stick(0x11111111));
    ListDrives();
    const std::vector<uint8_t> other = Fat32Stick(0x22222222);
    disk.bytes = other;
    EXPECT_EQ(EditAsListed(2, 0, TypeCode(0x1C, 0x0C)).result, EditResult::DiskChanged);
    EXPECT_EQ(disk.bytes, other);
    EXPECT_EQ(disk.writes, 0u);
    EXPECT_TRUE(Fakes().files.empty() || RecordLines().empty());
}

TEST(DiskGuard, TheSystemsWordOnTheDiskMustMatch) {
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    const struct {
        const char* name;
        bool listedKnown;
        DiskIdentity now;
        EditResult result;
    } cases[] = {
        {"same stick", true, Stick("AA01"), EditResult::Written},
        {"another serial", true, Stick("AA02"), EditResult::DiskChanged},
        {"the query answered at the listing and fails now", true, DiskIdentity{}, EditResult::DiskChanged},
        {"nothing said at the listing (Wine)", false, Stick("AA02"), EditResult::Written},
    };
    for (const auto& c : cases) {
        ResetFakeDrives();
        FakeDisk& disk = InsertFakeDisk(2, stick);
        if (c.listedKnown) disk.identity = Stick("AA01");
        ListDrives();
        disk.identity = c.now;
        EXPECT_EQ(EditAsListed(2, 0, TypeCode(0x1C, 0x0C)).result, c.result) << c.name;
        EXPECT_EQ(disk.writes, c.result == EditResult::Written ? 1u : 0u) << c.name;
    }
}

TEST(DiskGuard, FileSystemFlagsChangedByThemselvesDoNotStopARelease) {
    const struct {
        const char* name;
        std::vector<uint8_t> volume;
        size_t at;
        uint8_t value;
        EditResult result;
    } cases[] = {
        {"FAT16 dirty flag", Fat16Volume(), 0x25, 0x01, EditResult::Written},
        {"FAT32 dirty flag", Fat32Volume(), 0x41, 0x01, EditResult::Written},
        {"exFAT VolumeFlags", ExfatVolume(), 0x6A, 0x02, EditResult::Written},
        {"exFAT PercentInUse", ExfatVolume(), 0x70, 0x37, EditResult::Written},
        {"FAT16 volume serial", Fat16Volume(), 0x27, 0x77, EditResult::DiskChanged},
        {"FAT32 volume serial", Fat32Volume(), 0x43, 0x77, EditResult::DiskChanged},
        {"exFAT volume serial", ExfatVolume(), 0x64, 0x77, EditResult::DiskChanged},
    };
    for (const auto& c : cases) {
        const uint8_t media = c.volume[0x15];
        for (bool underTheLocks : {false, true}) {
            std::string name = std::string(c.name) + (underTheLocks ? " (as the volume was locked)" : " (since listed)");
            ResetFakeDrives();
            FakeDisk& disk = InsertFakeDisk(3, c.volume);
            ListDrives();
            std::vector<uint8_t> flagged = WithByte(c.volume, c.at, c.value);
            if (underTheLocks) disk.bytesOnLock = flagged;
            else disk.bytes = flagged;
            EXPECT_EQ(EditAsListed(3, 0, Release(media)).result, c.result) << name;
            // The write is made from the sector as read under the locks: the flag as the file
            // system left it stays in what is written.
            EXPECT_EQ(disk.bytes, c.result == EditResult::Written ? Released(flagged) : flagged) << name;
        }
    }
}

TEST(WayBack, EveryWriteLeavesACopyAndARecord) {
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    FakeDisk& disk = HiddenStick(stick);

    ASSERT_NE(FindFakeFile("morvane1-20261222-071530.dat"), nullptr);
    const std::vector<uint8_t> copy = FindFakeFile("morvane1-20261222-071530.dat")->bytes;
    EXPECT_EQ(copy, std::vector<uint8_t>(stick.begin(), stick.begin() + 512));
    EXPECT_EQ(RecordText().compare(0, 3, "\xEF\xBB\xBF"), 0);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(Crc32(stick.data(), 512)));
    const std::vector<std::string> expected = {
        "2026-12-22 07:15:30 UTC pending morvane1-20261222-071530.dat drive=1 length=30752636928 "
        "model=\"USB Flash Disk\" serial=\"AA01\" rewrite entry=0 from=0C to=1C size=512 crc32=" + std::string(crc),
        "2026-12-22 07:15:30 UTC written morvane1-20261222-071530.dat",
    };
    EXPECT_EQ(RecordLines(), expected);
    // The copy is saved and the change recorded before the write, under the locks.
    const std::vector<std::string>& calls = Fakes().editCalls;
    auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("lock"), at("copy"));
    EXPECT_LT(at("copy"), at("line"));
    EXPECT_LT(at("line"), at("write"));

    // A second write in the same second gets a name of its own; the first copy stays.
    ListDrives();
    ASSERT_EQ(EditAsListed(1, 0, TypeCode(0x0C, 0x1C)).result, EditResult::Written);
    ASSERT_NE(FindFakeFile("morvane1-20261222-071530-2.dat"), nullptr);
    EXPECT_EQ(FindFakeFile("morvane1-20261222-071530.dat")->bytes, copy);
    EXPECT_EQ(disk.bytes, stick);
}

TEST(WayBack, ACopyThatCannotBeWrittenStopsTheWrite) {
    ResetFakeDrives();
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    FakeDisk& disk = InsertFakeDisk(1, stick);
    ListDrives();
    for (bool copyFails : {true, false}) {
        Fakes().copyFails = copyFails;
        Fakes().lineFails = !copyFails;
        EXPECT_EQ(EditAsListed(1, 0, TypeCode(0x1C, 0x0C)).result, EditResult::CopyFailed) << copyFails;
        EXPECT_EQ(disk.bytes, stick);
        EXPECT_EQ(disk.writes, 0u);
        EXPECT_EQ(disk.refreshes, 0u);
        EXPECT_FALSE(Fakes().volumes.size() > 0 && Fakes().volumes[0].locked);
    }
    // Going on without them, as the user may choose: written, and nothing recorded.
    Fakes().lineFails = false;
    Fakes().files.clear();
    EXPECT_EQ(EditAsListed(1, 0, TypeCode(0x1C, 0x0C), false).result, EditResult::Written);
    EXPECT_TRUE(Fakes().files.empty());
}

TEST(Undo, PutsBackTheOldCodeAndOnlyIt) {
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    FakeDisk& disk = HiddenStick(stick);
    // Another program writes elsewhere on the disk since: that stays.
    disk.bytes[9000] ^= 0xFF;
    std::vector<uint8_t> after = disk.bytes;

    UndoPlan plan;
    EXPECT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(plan.change.oldCode, 0x0C);
    EXPECT_EQ(plan.change.newCode, 0x1C);
    EXPECT_EQ(disk.bytes, WithByte(after, TypeByteAt(0), 0x0C));
    std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find(" undo=morvane1-20261222-071530.dat rewrite entry=0 from=1C to=0C "), std::string::npos)
        << lines[2];
    // Undone, and an undo is never itself taken back.
    EXPECT_EQ(Undo(&plan, UndoState::NothingToUndo).result, EditResult::DiskChanged);
}

TEST(Undo, WritesTheReleasedBootRecordBack) {
    for (bool signedSince : {false, true}) {
        ResetFakeDrives();
        const std::vector<uint8_t> volume = Fat16Volume();
        FakeDisk& disk = InsertFakeDisk(3, volume);
        ListDrives();
        ASSERT_EQ(EditAsListed(3, 0, Release(0xF8)).result, EditResult::Written);
        // Windows writes a disk signature on a disk it finds without one.
        if (signedSince) {
            for (size_t i = 0x1B8; i < 0x1BC; ++i) disk.bytes[i] = uint8_t(0xA0 + i);
        }
        UndoPlan plan;
        EXPECT_EQ(Undo(&plan).result, EditResult::Written) << signedSince;
        EXPECT_EQ(disk.bytes, volume) << signedSince;
    }
}

TEST(Undo, RefusedWhereTheDiskNoLongerHoldsWhatTheChangeWrote) {
    const struct {
        const char* name;
        size_t at;
        DiskIdentity identity;
    } cases[] = {
        {"the table was changed again", TypeByteAt(0), Stick("AA01")},
        {"a boot code byte", 0x10, Stick("AA01")},
        {"another stick under the number", NO_OFFSET, Stick("AA02")},
    };
    for (const auto& c : cases) {
        FakeDisk& disk = HiddenStick(Fat32Stick(0x11111111));
        if (c.at != NO_OFFSET) disk.bytes[c.at] ^= 0x40;
        disk.identity = c.identity;
        std::vector<uint8_t> before = disk.bytes;
        UndoPlan plan;
        UndoSkips skips = {};
        ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready) << c.name;
        EXPECT_FALSE(DiskHoldsChange(plan)) << c.name;
        ChangeFiles files;
        ASSERT_TRUE(OpenChangeFiles(&files));
        EXPECT_EQ(UndoChange(plan, &files).result, EditResult::DiskChanged) << c.name;
        CloseChangeFiles(&files);
        EXPECT_EQ(disk.bytes, before) << c.name;
    }
}

TEST(Undo, ADiskThatNowReportsAnotherSectorSizeDoesNotHoldTheChange) {
    // Behind sector zero the disk holds zeros, as the tail of a plan that was never filled does:
    // only the sector size tells that the 512 bytes recorded are not this disk's first sector.
    std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    std::fill(stick.begin() + 512, stick.end(), uint8_t(0));
    FakeDisk& disk = HiddenStick(stick);
    disk.reported = {4096, 4096};
    std::unique_ptr<UndoPlan> plan(new UndoPlan());
    UndoSkips skips = {};
    ASSERT_EQ(FindUndo(skips, plan.get()), UndoState::Ready);
    EXPECT_EQ(plan->size, 512u);
    EXPECT_FALSE(DiskHoldsChange(*plan));
    const std::vector<uint8_t> before = disk.bytes;
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    EXPECT_EQ(UndoChange(*plan, &files).result, EditResult::DiskChanged);
    CloseChangeFiles(&files);
    EXPECT_EQ(disk.bytes, before);
}

TEST(Undo, AStopBetweenTheCopyAndTheWrite) {
    // The record holds a pending line and no outcome: the disk tells whether the write happened.
    for (bool written : {true, false}) {
        const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
        FakeDisk& disk = HiddenStick(stick);
        // Take the outcome line away, as a stop before it would have left the record.
        FakeFile* record = FindFakeFile(FakeRecordName());
        std::string text(record->bytes.begin(), record->bytes.end());
        text.erase(text.find("2026-12-22 07:15:30 UTC written"));
        record->bytes.assign(text.begin(), text.end());
        if (!written) disk.bytes = stick;
        UndoPlan plan;
        if (written) {
            EXPECT_EQ(Undo(&plan).result, EditResult::Written);
            EXPECT_EQ(disk.bytes, stick);
        } else {
            Undo(&plan, UndoState::NothingToUndo);
        }
    }
}

TEST(Undo, TheCopyMustBeTheOneRecorded) {
    const struct {
        const char* name;
        void (*spoil)();
        UndoState state;
    } cases[] = {
        {"copy deleted", [] { Fakes().files.erase(Fakes().files.begin() + 1); }, UndoState::CopyMissing},
        {"copy changed", [] { FindFakeFile("morvane1-20261222-071530.dat")->bytes[100] ^= 1; }, UndoState::CopyDiffers},
        {"copy cut short", [] { FindFakeFile("morvane1-20261222-071530.dat")->bytes.resize(500); }, UndoState::CopyDiffers},
        {"copy others may change", [] { Fakes().copiesUnprotected = true; }, UndoState::CopyUnprotected},
        // The copy and its CRC are intact, but the code the line says the rewrite replaced is not
        // the copy's: whoever wrote the record, its words do not describe that sector.
        {"old code not the copy's", [] {
             FakeFile* record = FindFakeFile(FakeRecordName());
             std::string text(record->bytes.begin(), record->bytes.end());
             size_t at = text.find(" from=0C to=1C ");
             ASSERT_NE(at, std::string::npos);
             text.replace(at, 15, " from=0B to=1C ");
             record->bytes.assign(text.begin(), text.end());
         }, UndoState::CopyDiffers},
        {"record names another file", [] {
             FakeFile* record = FindFakeFile(FakeRecordName());
             std::string text(record->bytes.begin(), record->bytes.end());
             for (size_t at; (at = text.find("morvane1-20261222-071530.dat")) != std::string::npos;) {
                 text.replace(at, 28, "..\\windows\\system32\\x.dat");
             }
             record->bytes.assign(text.begin(), text.end());
         }, UndoState::NothingToUndo},
    };
    for (const auto& c : cases) {
        FakeDisk& disk = HiddenStick(Fat32Stick(0x11111111));
        ASSERT_EQ(Fakes().files.size(), 2u);
        ASSERT_EQ(Fakes().files[1].name, "morvane1-20261222-071530.dat") << c.name;
        c.spoil();
        std::vector<uint8_t> before = disk.bytes;
        UndoPlan plan;
        UndoSkips skips = {};
        EXPECT_EQ(FindUndo(skips, &plan), c.state) << c.name;
        EXPECT_EQ(disk.bytes, before) << c.name;
    }
}

TEST(Undo, CorruptLinesAreSkippedAndLeftAsTheyAre) {
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    FakeDisk& disk = HiddenStick(stick);
    FakeFile* record = FindFakeFile(FakeRecordName());
    const std::string junk = "2026-12-22 07:16:00 UTC pending garbage\r\nnot a line at all\n\xFF\xFE\n";
    record->bytes.insert(record->bytes.end(), junk.begin(), junk.end());
    const std::vector<uint8_t> spoilt = record->bytes;
    UndoPlan plan;
    UndoSkips skips = {};
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_EQ(plan.change.copy, std::string("morvane1-20261222-071530.dat"));
    EXPECT_EQ(FindFakeFile(FakeRecordName())->bytes, spoilt);
}

TEST(Undo, NewestFirstAndSkippedOnesPassedOver) {
    ResetFakeDrives();
    FakeDisk& one = InsertFakeDisk(1, Fat32Stick(0x11111111));
    FakeDisk& two = InsertFakeDisk(2, Fat32Stick(0x22222222));
    ListDrives();
    ASSERT_EQ(EditAsListed(1, 0, TypeCode(0x1C, 0x0C)).result, EditResult::Written);
    Fakes().clock.second = 31;
    ASSERT_EQ(EditAsListed(2, 0, TypeCode(0x0B, 0x0C)).result, EditResult::Written);
    UndoPlan plan;
    UndoSkips skips = {};
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_EQ(plan.change.drive, 2u);
    SkipUndo(&skips, plan.change.copy);
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_EQ(plan.change.drive, 1u);
    SkipUndo(&skips, plan.change.copy);
    EXPECT_EQ(FindUndo(skips, &plan), UndoState::NothingToUndo);
    EXPECT_EQ(one.writes + two.writes, 2u);
}

// Every copy of the program on the machine shares the change files: a change made by one saved
// as "morvane (1).exe" is undone by another called "tool.exe", and the names hold neither.
TEST(Undo, AChangeOfOneCopyOfTheProgramIsUndoneByAnother) {
    ResetFakeDrives();
    const std::vector<uint8_t> stick = Fat32Stick(0x11111111);
    FakeDisk& disk = InsertFakeDisk(1, stick);
    static const char16_t FIRST[] = u"C:\\Users\\me\\Downloads\\morvane (1).exe";
    SetBackupStem(FIRST, sizeof FIRST / sizeof FIRST[0] - 1);
    ScanDrives(NoRow, nullptr);
    ASSERT_EQ(EditAsListed(1, 0, TypeCode(0x1C, 0x0C)).result, EditResult::Written);
    ASSERT_NE(FindFakeFile("morvane1-20261222-071530.dat"), nullptr);
    std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" pending morvane1-20261222-071530.dat drive=1 "), std::string::npos) << lines[0];

    static const char16_t SECOND[] = u"D:\\tool.exe";
    SetBackupStem(SECOND, sizeof SECOND / sizeof SECOND[0] - 1);
    UndoPlan plan;
    EXPECT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(disk.bytes, stick);
}
