// The rewrite of a logical partition's type over the fake drive layer: the one byte written in its
// EBR, what it locks and records, the guard that refuses a disk changed since the listing, the
// refusals made before any disk access, the drive letter of a hide and a show, and the undo with
// its own refusals.
#include "core/edits/ebr_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/changes/crc32.h"
#include "core/edits/drive_letters.h"
#include "core/edits/undo.h"
#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/logical_images.h"

namespace {

constexpr unsigned DRIVE = 4;

FakeDisk& List(const LogicalDisk& image) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, image.bytes);
    disk.reported = {image.sectorSize, image.sectorSize};
    disk.sectorSize = image.sectorSize;
    disk.identity.hasSerial = true;
    std::strcpy(disk.identity.serial, "0042");
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    SetListedLogical(DRIVE, image.Chains());
    Fakes().editCalls.clear();
    return disk;
}

EditOutcome Rewrite(unsigned number, uint32_t code, uint32_t shown, char letter = 0) {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = EditLogicalType(DRIVE, number, code, shown, &files, letter);
    CloseChangeFiles(&files);
    return outcome;
}

std::unique_ptr<UndoPlan> g_plan;

UndoState FindNewest() {
    g_plan.reset(new UndoPlan());
    UndoSkips skips;
    ClearUndoSkips(&skips);
    return FindUndo(skips, g_plan.get());
}

EditOutcome UndoFound() {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = UndoChange(*g_plan, &files);
    CloseChangeFiles(&files);
    return outcome;
}

std::vector<ChangeLine> PendingLines() {
    std::vector<ChangeLine> lines;
    const FakeFile* record = FindFakeFile(FakeRecordName());
    if (record == nullptr) return lines;
    std::string text(record->bytes.begin() + 3, record->bytes.end());
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        ChangeLine line;
        if (ParseChangeLine(text.data() + at, end - at, &line) && line.event == ChangeEvent::Pending) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string RecordText() {
    const FakeFile* record = FindFakeFile(FakeRecordName());
    return record == nullptr ? "" : std::string(record->bytes.begin() + 3, record->bytes.end());
}

// The record as a program leaves it that stopped after the write, before its outcome line.
void DropOutcomeLines() {
    FakeFile* record = FindFakeFile(FakeRecordName());
    std::string text(record->bytes.begin(), record->bytes.end());
    size_t at;
    while ((at = text.find(" written ")) != std::string::npos || (at = text.find(" failed ")) != std::string::npos) {
        size_t start = text.rfind("\r\n", at);
        size_t end = text.find("\r\n", at);
        text.erase(start, end - start);
    }
    record->bytes.assign(text.begin(), text.end());
}

}  // namespace

TEST(LogicalEdit, WritesOnlyTheTypeByteOfItsEntryLocksItsEbrAndExtentAndRecordsTheSector) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        LogicalDisk image = ChainDisk(size);
        FakeDisk& disk = List(image);
        EditOutcome outcome = Rewrite(6, 0x93, 0x83);
        ASSERT_EQ(outcome.result, EditResult::Written);
        EXPECT_TRUE(disk.bytes == WithByte(image.bytes, image.TypeOf6(), 0x93));
        EXPECT_EQ(disk.writes, 1u);
        ASSERT_EQ(Fakes().lockedRanges.size(), 2u);
        EXPECT_EQ(Fakes().lockedRanges[0].offset, 128ull * size);
        EXPECT_EQ(Fakes().lockedRanges[0].length, size);
        EXPECT_EQ(Fakes().lockedRanges[1].offset, 136ull * size);
        EXPECT_EQ(Fakes().lockedRanges[1].length, 40ull * size);
        std::vector<ChangeLine> lines = PendingLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].kind, ChangeKind::Rewrite);
        EXPECT_EQ(lines[0].sector, 128u);
        EXPECT_EQ(lines[0].entry, 0u);
        EXPECT_EQ(lines[0].oldCode, 0x83);
        EXPECT_EQ(lines[0].newCode, 0x93);
        EXPECT_NE(RecordText().find(" rewrite sector=128 entry=0 from=83 to=93 size=" + std::to_string(size)),
                  std::string::npos)
            << RecordText();
        // The copy is the whole EBR sector as it was, named with its sector.
        EXPECT_TRUE(IsCopyName(lines[0].copy, "morvane", DRIVE, 128)) << lines[0].copy;
        const FakeFile* copy = FindFakeFile(lines[0].copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->bytes == std::vector<uint8_t>(image.bytes.begin() + 128 * size,
                                                         image.bytes.begin() + 129 * size));
    }
}

TEST(LogicalEdit, ADiskChangedSinceTheListingIsRefusedWithNothingWritten) {
    LogicalDisk image = ChainDisk(512);
    const size_t ebr = 64 * 512;
    struct Case {
        const char* name;
        size_t at;       // the byte changed
        uint8_t value;
        bool onLock;     // changed only once the volumes are locked
    } cases[] = {
        {"the EBR's entry counts other sectors", ebr + 0x1BE + 12, 41, false},
        {"the EBR's link moved", ebr + 0x1CE + 8, 65, false},
        {"the EBR's entry holds another code", image.TypeOf5(), 0x0C, false},
        {"the EBR lost its signature", ebr + 0x1FE, 0x00, false},
        {"sector zero changed", 0x1C2 + 16, 0x05, false},
        {"sector zero's loader changed", 0x10, 0x00, false},
        {"the EBR's entry changed under the lock", image.TypeOf5(), 0x0C, true},
        {"the EBR's table changed under the lock", ebr + 0x1EE, 0x01, true},
        {"sector zero changed under the lock", 0x1C6, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = List(image);
        std::vector<uint8_t> changed = WithByte(image.bytes, c.at, c.value);
        if (c.onLock) {
            disk.bytesOnLock = changed;
        } else {
            disk.bytes = changed;
        }
        EXPECT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::DiskChanged);
        EXPECT_TRUE(disk.bytes == changed);
        EXPECT_EQ(disk.writes, 0u);
        EXPECT_TRUE(PendingLines().empty());
    }
    // Bytes of the EBR outside its table are no part of the listing: the sector goes back with them.
    FakeDisk& disk = List(image);
    disk.bytes[ebr + 0x10] ^= 0xFF;
    std::vector<uint8_t> expected = WithByte(disk.bytes, image.TypeOf5(), 0x17);
    EXPECT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
    EXPECT_TRUE(disk.bytes == expected);
}

TEST(LogicalEdit, RefusesWithoutTouchingTheDiskWhatCannotBeConfirmed) {
    LogicalDisk image = ChainDisk(512);
    struct Case {
        const char* name;
        unsigned number;
        uint32_t code;
        uint32_t shown;
        ChainFault fault;
    } cases[] = {
        {"to 05", 5, 0x05, 0x07, ChainFault::None},
        {"to 0F", 5, 0x0F, 0x07, ChainFault::None},
        {"to 85", 5, 0x85, 0x07, ChainFault::None},
        {"a code past a byte", 5, 0x117, 0x07, ChainFault::None},
        {"a shown code past a byte", 5, 0x17, 0x107, ChainFault::None},
        {"no such partition", 7, 0x17, 0x07, ChainFault::None},
        {"a damaged chain", 5, 0x17, 0x07, ChainFault::LeavesPlace},
        {"a chain that loops", 6, 0x93, 0x83, ChainFault::Loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = List(image);
        LogicalChains chains = image.Chains();
        chains.chains[1].fault = c.fault;
        SetListedLogical(DRIVE, chains);
        EXPECT_EQ(Rewrite(c.number, c.code, c.shown).result, EditResult::DiskChanged);
        EXPECT_EQ(disk.opens, 1u) << "only the scan's";
        EXPECT_TRUE(disk.bytes == image.bytes);
    }
    // A shown code the entry does not hold is found on the disk.
    FakeDisk& disk = List(image);
    EXPECT_EQ(Rewrite(5, 0x17, 0x0C).result, EditResult::DiskChanged);
    EXPECT_TRUE(disk.bytes == image.bytes);
    // The disk now says another sector size than the one its chain was walked in.
    List(image).reported = {4096, 4096};
    Fakes().disks[DRIVE].sectorSize = 0;
    EXPECT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::DiskChanged);
    EXPECT_TRUE(Fakes().disks[DRIVE].bytes == image.bytes);
}

// Every code but the extended ones, up to FF, is a logical partition's to take.
TEST(LogicalEdit, EveryCodeUpToFFButTheExtendedOnesIsWritten) {
    for (uint32_t code : {0x00u, 0x01u, 0x83u, 0xEEu, 0xFEu, 0xFFu}) {
        SCOPED_TRACE(code);
        LogicalDisk image = ChainDisk(512);
        FakeDisk& disk = List(image);
        EXPECT_TRUE(IsLogicalTypeAllowed(code));
        EXPECT_EQ(Rewrite(5, code, 0x07).result, EditResult::Written);
        EXPECT_TRUE(disk.bytes == WithByte(image.bytes, image.TypeOf5(), uint8_t(code)));
    }
    for (uint32_t code : {0x05u, 0x0Fu, 0x85u, 0x100u, 0x105u}) EXPECT_FALSE(IsLogicalTypeAllowed(code)) << code;
}

TEST(LogicalEdit, AHideTakesTheLetterOfItsVolumeAndItsUndoGivesItBack) {
    LogicalDisk image = ChainDisk(512);
    List(image);
    FakeVolume volume;
    volume.extents = {DiskExtent{DRIVE, 72 * 512, 40 * 512}};
    volume.letter = 'L';
    Fakes().volumes.push_back(volume);
    EXPECT_EQ(LetterOverListedLogical(DRIVE, 5), 'L');
    EXPECT_EQ(LetterOverListedLogical(DRIVE, 6), 0);
    ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
    EXPECT_EQ(Fakes().volumes[0].letter, 0);
    std::vector<ChangeLine> lines = PendingLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].letter, 'L');
    // The show finds the hide's letter by its EBR and entry, never a primary entry's.
    EXPECT_EQ(LetterToGiveBack(DRIVE, ChangeKind::Rewrite, 0, 64), 'L');
    EXPECT_EQ(LetterToGiveBack(DRIVE, ChangeKind::Rewrite, 0, 0), 0);
    EXPECT_EQ(LetterToGiveBack(DRIVE, ChangeKind::Rewrite, 0, 128), 0);

    // Windows dropped the volume with the table; Ctrl+Z brings it back with its letter.
    Fakes().volumes[0].present = false;
    Fakes().volumes[0].arrivesAfter = 2;
    Fakes().volumes[0].noLetterEntry = true;
    ASSERT_EQ(FindNewest(), UndoState::Ready);
    EXPECT_TRUE(DiskHoldsChange(*g_plan));
    EXPECT_EQ(UndoFound().result, EditResult::Written);
    EXPECT_TRUE(Fakes().disks[DRIVE].bytes == image.bytes);
    EXPECT_EQ(Fakes().volumes[0].letter, 'L');
}

TEST(LogicalEdit, CtrlZPutsTheOldCodeBackEvenAfterAStopBeforeTheOutcome) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        LogicalDisk image = ChainDisk(size);
        FakeDisk& disk = List(image);
        ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
        DropOutcomeLines();
        ASSERT_EQ(FindNewest(), UndoState::Ready);
        EXPECT_EQ(g_plan->change.sector, 64u);
        EXPECT_TRUE(DiskHoldsChange(*g_plan));
        EXPECT_EQ(UndoFound().result, EditResult::Written);
        EXPECT_TRUE(disk.bytes == image.bytes);
        std::vector<ChangeLine> lines = PendingLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_STREQ(lines[1].undoes, lines[0].copy);
        EXPECT_EQ(lines[1].sector, 64u);
        EXPECT_EQ(lines[1].oldCode, 0x17);
        EXPECT_EQ(lines[1].newCode, 0x07);
        // Taken back, nothing is left to offer.
        EXPECT_EQ(FindNewest(), UndoState::NothingToUndo);
    }
    // A stop before the write (it failed): the disk does not hold the change, and there is none
    // to take back.
    LogicalDisk image = ChainDisk(512);
    FakeDisk& disk = List(image);
    disk.writesTaken = 0;
    EXPECT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::WriteFailed);
    disk.writesTaken = ~0u;
    DropOutcomeLines();
    EXPECT_EQ(FindNewest(), UndoState::NothingToUndo);
}

TEST(LogicalEdit, CtrlZRefusesACopyOrADiskThatIsNotWhatTheChangeLeft) {
    LogicalDisk image = ChainDisk(512);
    const size_t ebr = 64 * 512;
    struct Case {
        const char* name;
        std::function<void(FakeDisk&, FakeFile&)> change;
        UndoState state;  // what FindUndo says
        bool holds;       // DiskHoldsChange, where the copy checks
    };
    const Case cases[] = {
        {"as the change left it", [](FakeDisk&, FakeFile&) {}, UndoState::Ready, true},
        {"a copy changed since", [](FakeDisk&, FakeFile& copy) { copy.bytes[0x10] ^= 1; }, UndoState::CopyDiffers,
         false},
        {"a copy cut short", [](FakeDisk&, FakeFile& copy) { copy.bytes.resize(511); }, UndoState::CopyDiffers, false},
        {"the EBR's code changed since", [=](FakeDisk& d, FakeFile&) { d.bytes[ebr + 0x1C2] = 0x0C; },
         UndoState::Ready, false},
        {"the EBR's table changed since", [=](FakeDisk& d, FakeFile&) { d.bytes[ebr + 0x1CA] ^= 1; },
         UndoState::Ready, false},
        {"the EBR's other bytes changed since", [=](FakeDisk& d, FakeFile&) { d.bytes[ebr + 0x20] ^= 1; },
         UndoState::Ready, false},
        {"another disk under the number", [](FakeDisk& d, FakeFile&) { std::strcpy(d.identity.serial, "0043"); },
         UndoState::Ready, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = List(image);
        ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
        FakeFile* copy = FindFakeFile(PendingLines()[0].copy);
        ASSERT_NE(copy, nullptr);
        c.change(disk, *copy);
        const std::vector<uint8_t> before = disk.bytes;
        ASSERT_EQ(FindNewest(), c.state);
        if (c.state != UndoState::Ready) continue;
        EXPECT_EQ(DiskHoldsChange(*g_plan), c.holds);
        // The cycle checks again itself: what the window refuses, it refuses too.
        EditOutcome outcome = UndoFound();
        EXPECT_EQ(outcome.result, c.holds ? EditResult::Written : EditResult::DiskChanged);
        EXPECT_TRUE(disk.bytes == (c.holds ? image.bytes : before));
    }
    // The copy named without its sector is no copy of this change.
    List(image);
    ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
    FakeFile* record = FindFakeFile(FakeRecordName());
    std::string text(record->bytes.begin(), record->bytes.end());
    for (size_t at; (at = text.find("-s64-")) != std::string::npos;) text.replace(at, 5, "-");
    record->bytes.assign(text.begin(), text.end());
    EXPECT_EQ(FindNewest(), UndoState::CopyMissing);
    // A record whose old code is not the one the copy holds in that entry.
    List(image);
    ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
    record = FindFakeFile(FakeRecordName());
    text.assign(record->bytes.begin(), record->bytes.end());
    size_t from = text.find(" from=07 ");
    ASSERT_NE(from, std::string::npos) << text;
    text.replace(from, 9, " from=0C ");
    record->bytes.assign(text.begin(), text.end());
    EXPECT_EQ(FindNewest(), UndoState::CopyDiffers);
    // An EBR changed under the lock of the undo.
    FakeDisk& disk = List(image);
    ASSERT_EQ(Rewrite(5, 0x17, 0x07).result, EditResult::Written);
    ASSERT_EQ(FindNewest(), UndoState::Ready);
    disk.bytesOnLock = WithByte(disk.bytes, ebr + 0x1C2, 0x0C);
    EXPECT_EQ(UndoFound().result, EditResult::DiskChanged);
    EXPECT_TRUE(disk.bytes == disk.bytesOnLock);
}

TEST(LogicalEdit, TheCopyFitsTheSectorOnlyWhereTheTypeByteAloneDiffers) {
    ChangeLine change = {};
    change.kind = ChangeKind::Rewrite;
    change.sector = 64;
    change.entry = 1;
    change.oldCode = 0x07;
    change.newCode = 0x17;
    change.copySize = 512;
    std::vector<uint8_t> copy(512, 0x5A);
    copy[0x1CE + 4] = 0x07;
    std::vector<uint8_t> disk = copy;
    disk[0x1CE + 4] = 0x17;
    EXPECT_TRUE(LogicalCopyFitsSector(change, copy.data(), disk.data(), 512));
    EXPECT_FALSE(LogicalCopyFitsSector(change, copy.data(), copy.data(), 512)) << "the disk holds the old code";
    EXPECT_FALSE(LogicalCopyFitsSector(change, copy.data(), WithByte(disk, 0x1BE + 4, 0x17).data(), 512))
        << "another entry's type";
    EXPECT_FALSE(LogicalCopyFitsSector(change, copy.data(), WithByte(disk, 511, 0).data(), 512)) << "the last byte";
    EXPECT_FALSE(LogicalCopyFitsSector(change, copy.data(), WithByte(disk, 0, 0).data(), 512)) << "the first byte";
    EXPECT_FALSE(LogicalCopyFitsSector(change, WithByte(copy, 0x1CE + 4, 0x0C).data(), disk.data(), 512))
        << "a copy without the old code";
    EXPECT_FALSE(LogicalCopyFitsSector(change, copy.data(), disk.data(), 4096)) << "another size";
    ChangeLine zero = change;
    zero.sector = 0;
    EXPECT_FALSE(LogicalCopyFitsSector(zero, copy.data(), disk.data(), 512)) << "sector zero is no EBR";
}

TEST(LogicalEdit, TheWindowReadsALogicalRowsLabelBack) {
    struct Case {
        const char* label;
        bool read;
        unsigned drive;
        unsigned number;
    } cases[] = {
        {"disk0-L5", true, 0, 5},   {"disk15-L132", true, 15, 132}, {"disk3-L64", true, 3, 64},
        {"disk0-L4", false, 0, 0},  {"disk0-L133", false, 0, 0},    {"disk0-L05", false, 0, 0},
        {"disk16-L5", false, 0, 0}, {"disk0-l5", false, 0, 0},      {"disk0-L5 ", false, 0, 0},
        {"disk0-L1000", false, 0, 0}, {"disk0-5", false, 0, 0},     {"disk0-g5", false, 0, 0},
        {"disk0-L", false, 0, 0},   {"disk01-L5", false, 0, 0},     {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned drive = 99;
        unsigned number = 99;
        EXPECT_EQ(ParseLogicalRowLabel(c.label, &drive, &number), c.read) << c.label;
        EXPECT_EQ(drive, c.read ? c.drive : 99) << c.label;
        EXPECT_EQ(number, c.read ? c.number : 99) << c.label;
    }
    unsigned drive = 0;
    unsigned number = 0;
    EXPECT_FALSE(ParseLogicalRowLabel(nullptr, &drive, &number));
    // A logical row's label is no label of sector zero's entries.
    unsigned entry = 0;
    EXPECT_FALSE(ParseRowLabel("disk0-L5", &drive, &entry));
}

// The listing is the scan's own walk here. A chain whose EBRs lie out of disk order, the second
// right after the first as fdisk sorts them, is edited and undone as any other; an entry of type 00
// with sectors is partition 5, so the rewrite of 6 goes to the EBR that sfdisk shows for 6.
TEST(LogicalEdit, ChainsInAnyOrderAndTypeZeroEntriesAreEditedWhereTheyAre) {
    for (bool typeZero : {false, true}) {
        SCOPED_TRACE(typeZero);
        LogicalDisk image = ChainDisk(512);
        // Partition 5's EBR at 64, 6's moved to 65: 6 links back to nothing before it but its entry
        // counts from its own EBR.
        const size_t from = 128 * 512 + 0x1BE;
        std::copy(image.bytes.begin() + long(from), image.bytes.begin() + long(from) + 66,
                  image.bytes.begin() + long(65 * 512 + 0x1BE));
        std::fill_n(image.bytes.begin() + long(from), 66, 0);
        image.bytes[65 * 512 + 0x1BE + 8] = 71;  // 65 + 71 = 136, where partition 6 lies
        image.bytes[64 * 512 + 0x1CE + 8] = 1;   // the link to 64 + 1
        if (typeZero) image.bytes[image.TypeOf5()] = 0x00;
        ResetFakeDrives();
        InitBackupNamePattern();
        FakeDisk& disk = InsertFakeDisk(DRIVE, image.bytes);
        disk.identity.hasSerial = true;
        std::strcpy(disk.identity.serial, "0042");
        ScanDrives([](const DiskRow&, void*) {}, nullptr);
        const LogicalPartition* six = ListedLogicalPartition(DRIVE, 6);
        ASSERT_NE(six, nullptr);
        EXPECT_EQ(six->ebrLba, 65u);
        EXPECT_EQ(six->firstLba, 136u);
        EXPECT_EQ(ListedChainOf(DRIVE, 6)->fault, ChainFault::None);
        ASSERT_EQ(Rewrite(6, 0x93, 0x83).result, EditResult::Written);
        EXPECT_TRUE(disk.bytes == WithByte(image.bytes, 65 * 512 + 0x1BE + 4, 0x93));
        ASSERT_EQ(FindNewest(), UndoState::Ready);
        EXPECT_TRUE(DiskHoldsChange(*g_plan));
        EXPECT_EQ(UndoFound().result, EditResult::Written);
        EXPECT_TRUE(disk.bytes == image.bytes);
    }
}

// The EBR written is where the chain walked under the locks reaches it, with the partitions before
// it as listed, and the chain has no fault now: a partition after it grown over it, or a partition
// before it that another program changed, leaves it unwritten; so does a Ctrl+Z where the chain no
// longer reaches the EBR, or holds a fault.
TEST(LogicalEdit, TheChainIsWalkedAgainBeforeAnEbrIsWritten) {
    LogicalDisk image = ChainDisk(512);
    const size_t first = 64 * 512;
    const size_t second = 128 * 512;
    struct Case {
        const char* name;
        unsigned number;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // changed after the listing
        bool onLock;
    } cases[] = {
        {"partition 5's EBR links to another sector", 6, {{first + 0x1CE + 8, 65}}, false},
        {"partition 5 grown over 6's EBR, its link gone",
         6, {{first + 0x1BE + 12, 104}, {first + 0x1CE + 4, 0}, {first + 0x1CE + 12, 0}}, false},
        {"the same under the lock", 6, {{first + 0x1BE + 12, 104}, {first + 0x1CE + 4, 0}, {first + 0x1CE + 12, 0}},
         true},
        // A third partition linked after 6, and 6 grown over its EBR: the chain has a fault now,
        // after the partition written.
        {"a fault in the chain after it",
         5, {{second + 0x1CE + 4, 0x05}, {second + 0x1CE + 8, 120}, {second + 0x1CE + 12, 8},
             {184 * 512 + 0x1BE + 4, 0x83}, {184 * 512 + 0x1BE + 8, 1}, {184 * 512 + 0x1BE + 12, 2},
             {184 * 512 + 0x1FE, 0x55}, {184 * 512 + 0x1FF, 0xAA}, {second + 0x1BE + 12, 50}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = List(image);
        std::vector<uint8_t> changed = image.bytes;
        for (const auto& b : c.bytes) changed[b.first] = b.second;
        if (c.onLock) disk.bytesOnLock = changed;
        else disk.bytes = changed;
        const uint32_t shown = c.number == 5 ? 0x07 : 0x83;
        EXPECT_EQ(Rewrite(c.number, 0x0C, shown).result, EditResult::DiskChanged);
        EXPECT_TRUE(disk.bytes == changed);
        EXPECT_EQ(disk.writes, 0u);
        EXPECT_TRUE(PendingLines().empty());

        // The Ctrl+Z of a rewrite made before the other program's change.
        FakeDisk& again = List(image);
        ASSERT_EQ(Rewrite(c.number, 0x0C, shown).result, EditResult::Written);
        std::vector<uint8_t> rewritten = again.bytes;
        for (const auto& b : c.bytes) rewritten[b.first] = b.second;
        if (c.onLock) again.bytesOnLock = rewritten;
        else again.bytes = rewritten;
        ASSERT_EQ(FindNewest(), UndoState::Ready);
        if (!c.onLock) EXPECT_FALSE(DiskHoldsChange(*g_plan));
        EXPECT_EQ(UndoFound().result, EditResult::DiskChanged);
        EXPECT_TRUE(again.bytes == rewritten);
    }
}
