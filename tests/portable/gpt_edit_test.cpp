// Hiding and showing a GPT partition over the fake drive layer: the bytes of each write, their
// order, the guard that refuses a disk changed since the listing, the copies and the record, the
// undo, and a change stopped between its writes taken back.
#include "core/edits/gpt_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/changes/change_record.h"
#include "core/changes/crc32.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "core/edits/undo.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"

namespace {

constexpr uint64_t HIDE = GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER;
constexpr unsigned DRIVE = 2;

// A basic-data partition with a read-only bit that must stay, a hidden one, and an EFI partition.
// One megabyte each, from the first: sectors 2048 to 8191 of 512 bytes.
GptImage Disk(unsigned sectorSize = 512, uint64_t sectors = 16384) {
    const uint64_t mb = (1 << 20) / sectorSize;
    GptImage image(sectorSize, sectors);
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, GPT_ATTRIBUTE_READ_ONLY, u"Data")
        .Use(1, BASIC_DATA, 2 * mb, 3 * mb - 1, HIDE, u"Kept")
        .Use(5, EFI_SYSTEM, 3 * mb, 4 * mb - 1);
    return image;
}

// The image as it must be after entry index has the attributes, both copies sealed.
std::vector<uint8_t> WithAttributes(GptImage image, unsigned index, uint64_t attributes) {
    for (bool primary : {true, false}) GptImage::Put(image.Entry(primary, index) + 48, attributes, 8);
    image.Seal();
    return image.bytes;
}

void Scan() {
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
}

FakeDisk& Prepare(const GptImage& image) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, image.bytes);
    disk.reported = {image.sectorSize, image.sectorSize};
    Scan();
    Fakes().editCalls.clear();
    return disk;
}

EditOutcome Edit(unsigned number, bool hide) {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = EditGptAttributes(DRIVE, number, hide, &files);
    CloseChangeFiles(&files);
    return outcome;
}

EditOutcome Undo(UndoPlan* plan) {
    UndoSkips skips;
    ClearUndoSkips(&skips);
    EXPECT_EQ(FindUndo(skips, plan), UndoState::Ready);
    EXPECT_EQ(plan->change.kind, ChangeKind::GptAttributes);
    EXPECT_TRUE(DiskHoldsChange(*plan));
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = UndoChange(*plan, &files);
    CloseChangeFiles(&files);
    return outcome;
}

std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const std::string& call : Fakes().editCalls) {
        if (call.rfind("write", 0) == 0) writes.push_back(call);
    }
    return writes;
}

std::vector<std::string> RecordLines() {
    const FakeFile* record = FindFakeFile(FakeRecordName());
    std::vector<std::string> lines;
    if (record == nullptr) return lines;
    std::string text(record->bytes.begin() + 3, record->bytes.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(GptEdit, HideWritesBothCopiesBackupFirstAndChangesOnlyTheHiddenBits) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        GptImage image = Disk(size, size == 512 ? 16384 : 2048);
        FakeDisk& disk = Prepare(image);
        ASSERT_EQ(Edit(1, true).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, WithAttributes(image, 0, GPT_ATTRIBUTE_READ_ONLY | HIDE));
        uint64_t last = image.sectors - 1;
        uint64_t backupArray = image.ArrayLba(false);
        std::vector<std::string> expected = {
            "write@" + std::to_string(backupArray * size), "write@" + std::to_string(last * size),
            "write@" + std::to_string(2 * size), "write@" + std::to_string(size)};
        EXPECT_EQ(Writes(), expected);
        // Every copy and every pending line before the first write; each write flushed and read back.
        const std::vector<std::string>& calls = Fakes().editCalls;
        auto firstWrite = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("write", 0) == 0; });
        EXPECT_EQ(std::count(calls.begin(), firstWrite, "copy"), 4);
        EXPECT_EQ(std::count(calls.begin(), firstWrite, "line"), 4);
        EXPECT_EQ(std::count(calls.begin(), firstWrite, "lock"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush"), 4);
        EXPECT_EQ(disk.refreshes, 1u);
    }
}

TEST(GptEdit, ShowClearsBothBitsAndTheShowAfterAHideGivesTheDiskBack) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(2, false).result, EditResult::Written);
    EXPECT_EQ(disk.bytes, WithAttributes(image, 1, 0));

    Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    Scan();
    ASSERT_EQ(Edit(1, false).result, EditResult::Written);
    EXPECT_EQ(Fakes().disks[DRIVE].bytes, image.bytes);
}

TEST(GptEdit, CopiesAndRecordNameEachSectorAndOneChange) {
    GptImage image = Disk();
    Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    const uint64_t sectors[] = {image.ArrayLba(false), image.sectors - 1, 2, 1};
    std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), 8u);
    std::string change = "morvane2-s" + std::to_string(sectors[0]) + "-20261222-071530.dat";
    for (unsigned i = 0; i < 4; ++i) {
        ChangeLine line;
        ASSERT_TRUE(ParseChangeLine(lines[i].data(), lines[i].size(), &line)) << lines[i];
        std::string copy = "morvane2-s" + std::to_string(sectors[i]) + "-20261222-071530.dat";
        EXPECT_EQ(line.copy, copy);
        EXPECT_EQ(line.change, change);
        EXPECT_EQ(line.kind, ChangeKind::GptAttributes);
        EXPECT_EQ(line.sector, sectors[i]);
        EXPECT_EQ(line.partition, 1u);
        EXPECT_EQ(line.oldAttributes, GPT_ATTRIBUTE_READ_ONLY);
        EXPECT_EQ(line.newAttributes, GPT_ATTRIBUTE_READ_ONLY | HIDE);
        const FakeFile* file = FindFakeFile(copy);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->bytes, std::vector<uint8_t>(image.Sector(sectors[i]), image.Sector(sectors[i]) + 512));
        EXPECT_EQ(lines[4 + i], "2026-12-22 07:15:30 UTC written " + copy);
    }
}

TEST(GptEdit, LocksThePartitionsVolumeAndThoseOverTheChangedSectors) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    Fakes().volumes.push_back(FakeVolume{{DiskExtent{DRIVE, 2048 * 512, 2048 * 512}}});
    Fakes().volumes.push_back(FakeVolume{{DiskExtent{DRIVE, 6144 * 512, 2048 * 512}}});  // another partition
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    EXPECT_EQ(disk.lockedAtLastWrite, 1u);
    EXPECT_EQ(Fakes().volumes[0].lockCount, 1u);
    EXPECT_EQ(Fakes().volumes[1].lockCount, 0u);

    // An entry that reaches past what any byte offset holds lies outside the disk: its table is
    // never edited, nothing is locked for it.
    GptImage far = Disk();
    far.Use(0, BASIC_DATA, 2048, uint64_t(1) << 62, 0, u"Far");
    Prepare(far);
    Fakes().volumes.push_back(FakeVolume{{DiskExtent{DRIVE, 6144 * 512, 2048 * 512}}});
    // Over the partitions after it too, which is named first.
    ASSERT_EQ(ListedGptOf(DRIVE).problem, GptProblem::Overlap);
    EXPECT_EQ(Edit(1, true).result, EditResult::DiskChanged);
    EXPECT_EQ(Fakes().volumes[0].lockCount, 0u);
    EXPECT_TRUE(Writes().empty());

    Prepare(image);
    Fakes().volumes.push_back(FakeVolume{{DiskExtent{DRIVE, 2048 * 512, 2048 * 512}}, true});
    EXPECT_EQ(Edit(1, true).result, EditResult::DiskInUse);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Fakes().disks[DRIVE].bytes, image.bytes);
}

TEST(GptEdit, NothingIsWrittenOnADiskThatIsNotAsListed) {
    struct Case {
        const char* what;
        void (*change)(GptImage&);
        bool underLock;  // the change comes as the volumes are locked
    } cases[] = {
        {"primary header field", [](GptImage& i) { i.Header(true)[60] ^= 1; i.ResealHeader(true); }, false},
        {"backup header field", [](GptImage& i) { i.Header(false)[60] ^= 1; i.ResealHeader(false); }, false},
        // Past the 92 bytes that the header's CRC covers, where no reader looks: still not the sector
        // that was listed, and the one an undo would put back.
        {"backup header sector past its header", [](GptImage& i) { i.Header(false)[300] ^= 0x5A; }, false},
        {"primary header sector past its header", [](GptImage& i) { i.Header(true)[300] ^= 0x5A; }, true},
        {"entry attributes in both copies",
         [](GptImage& i) { for (bool p : {true, false}) i.Entry(p, 0)[55] = 0x40; i.Seal(); }, false},
        {"entry name in both copies", [](GptImage& i) { for (bool p : {true, false}) i.Entry(p, 0)[56] = 'X'; i.Seal(); }, true},
        {"backup array CRC", [](GptImage& i) { i.Entry(false, 9)[0] = 1; }, true},
        {"sector zero", [](GptImage& i) { i.bytes[0x1B8] = 0x12; }, false},
        {"copies disagree", [](GptImage& i) { i.Entry(false, 1)[55] = 0; i.Seal(false); }, true},
        // A problem of the table that comes under the locks, both copies sealed.
        {"partitions made to overlap", [](GptImage& i) { i.Use(5, EFI_SYSTEM, 3000, 8191); }, true},
        {"a unique GUID taken twice",
         [](GptImage& i) {
             for (bool p : {true, false}) std::memcpy(i.Entry(p, 5) + 16, i.Entry(p, 0) + 16, 16);
             i.Seal();
         },
         true},
    };
    for (const Case& c : cases) {
        GptImage image = Disk();
        FakeDisk& disk = Prepare(image);
        GptImage changed = image;
        c.change(changed);
        if (c.underLock) disk.bytesOnLock = changed.bytes;
        else disk.bytes = changed.bytes;
        EXPECT_EQ(Edit(1, true).result, EditResult::DiskChanged) << c.what;
        EXPECT_TRUE(Writes().empty()) << c.what;
        EXPECT_EQ(disk.bytes, changed.bytes) << c.what;
        EXPECT_EQ(RecordLines().size(), 0u) << c.what;
    }
    // Another disk under the number: the identity differs.
    GptImage image = Disk();
    ResetFakeDrives();
    FakeDisk& first = InsertFakeDisk(DRIVE, image.bytes);
    first.identity.hasSerial = true;
    std::strcpy(first.identity.serial, "A1");
    Scan();
    FakeDisk& disk = Fakes().disks[DRIVE];
    Fakes().editCalls.clear();
    std::strcpy(disk.identity.serial, "B2");
    EXPECT_EQ(Edit(1, true).result, EditResult::DiskChanged);
    EXPECT_TRUE(Writes().empty());
}

TEST(GptEdit, ADamagedGptIsListedButNeverWritten) {
    struct Case {
        const char* what;
        void (*damage)(GptImage&);
    } cases[] = {
        {"bad header CRC", [](GptImage& i) { i.Header(true)[16] ^= 1; }},
        {"bad array CRC", [](GptImage& i) { i.Entry(true, 0)[60] ^= 1; }},
        {"copies disagree", [](GptImage& i) { i.Entry(false, 1)[55] = 0; i.Seal(false); }},
        {"truncated, no backup", [](GptImage& i) { i.bytes.resize(i.bytes.size() / 2); }},
        // Problems of the table, whose copies both check and agree.
        {"partitions 1 and 2 overlap", [](GptImage& i) { i.Use(1, BASIC_DATA, 4000, 6143, HIDE, u"Kept"); }},
        {"partition 6 past the disk", [](GptImage& i) { i.Use(5, EFI_SYSTEM, 6144, 20000); }},
        {"partition 6 ends before it starts", [](GptImage& i) { i.Use(5, EFI_SYSTEM, 8191, 6144); }},
        {"partitions 1 and 6 share a unique GUID",
         [](GptImage& i) {
             for (bool p : {true, false}) std::memcpy(i.Entry(p, 5) + 16, i.Entry(p, 0) + 16, 16);
             i.Seal();
         }},
        {"the backup's array is the primary's",
         [](GptImage& i) {
             GptImage::Put(i.Header(false) + 72, 2, 8);
             i.ResealHeader(false);
         }},
    };
    for (const Case& c : cases) {
        GptImage image = Disk();
        c.damage(image);
        FakeDisk& disk = Prepare(image);
        ASSERT_NE(ListedGptOf(DRIVE).problem, GptProblem::None) << c.what;
        EXPECT_EQ(Edit(1, true).result, EditResult::DiskChanged) << c.what;
        EXPECT_EQ(disk.bytes, image.bytes) << c.what;
        EXPECT_TRUE(Fakes().editCalls.empty() || Writes().empty()) << c.what;
    }
}

TEST(GptEdit, UndoPutsEverySectorBackFromItsCopy) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    UndoPlan plan;
    ASSERT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(plan.gpt.count, 4u);
    EXPECT_EQ(disk.bytes, image.bytes);
    // Taken back: nothing more to undo.
    UndoSkips skips;
    ClearUndoSkips(&skips);
    EXPECT_EQ(FindUndo(skips, &plan), UndoState::NothingToUndo);
}

TEST(GptEdit, UndoRefusesADiskThatNoLongerHoldsTheChange) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    // Shown again by another tool: the primary's bytes are neither the change's nor the copy's.
    GptImage other(image);
    other.bytes = disk.bytes;
    for (bool p : {true}) other.Entry(p, 0)[56] = 'Z';
    other.Seal(true);
    disk.bytes = other.bytes;
    UndoSkips skips;
    ClearUndoSkips(&skips);
    UndoPlan plan;
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_FALSE(DiskHoldsChange(plan));
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    Fakes().editCalls.clear();
    EXPECT_EQ(UndoChange(plan, &files).result, EditResult::DiskChanged);
    CloseChangeFiles(&files);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(disk.bytes, other.bytes);
}

TEST(GptEdit, AChangeStoppedBetweenItsWritesLeavesOneCopyThatChecksAndIsTakenBack) {
    struct Case {
        unsigned taken;
        GptProblem listed;
    } cases[] = {
        {0, GptProblem::None},
        {1, GptProblem::BackupBad},
        {2, GptProblem::CopiesDisagree},
        {3, GptProblem::PrimaryBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        GptImage image = Disk();
        FakeDisk& disk = Prepare(image);
        disk.writesTaken = c.taken;
        EXPECT_EQ(Edit(1, true).result, EditResult::WriteFailed);
        disk.writesTaken = ~0u;
        Scan();
        EXPECT_EQ(ListedGptOf(DRIVE).problem, c.listed);
        EXPECT_NE(ListedGptRow(DRIVE, 1), nullptr);  // one copy still checks and is listed
        UndoSkips skips;
        ClearUndoSkips(&skips);
        UndoPlan plan;
        if (c.taken == 0) {
            // Nothing was written: nothing to take back.
            EXPECT_EQ(FindUndo(skips, &plan), UndoState::NothingToUndo);
            EXPECT_EQ(disk.bytes, image.bytes);
            continue;
        }
        ASSERT_EQ(Undo(&plan).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, image.bytes);
        Scan();
        EXPECT_EQ(ListedGptOf(DRIVE).problem, GptProblem::None);
    }
    // All four taken: the change is whole, and its undo too.
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    disk.writesTaken = 4;
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    disk.writesTaken = ~0u;
    UndoPlan plan;
    ASSERT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(disk.bytes, image.bytes);
}

TEST(GptEdit, AnUndoStoppedPartWayIsOfferedAgain) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    UndoPlan plan;
    disk.writesTaken = disk.writes + 2;
    EXPECT_EQ(Undo(&plan).result, EditResult::WriteFailed);
    disk.writesTaken = ~0u;
    ASSERT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(disk.bytes, image.bytes);
}

TEST(GptEdit, UndoFromAProgramWithASpaceInItsName) {
    // Saved as a browser saves a second download: every name of the change holds a space, and
    // its parts are found by the change's name all the same.
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    static const char16_t PATH[] = u"C:\\tools\\morvane (1).exe";
    SetBackupStem(PATH, sizeof PATH / sizeof PATH[0] - 1);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    UndoPlan plan;
    ASSERT_EQ(Undo(&plan).result, EditResult::Written);
    EXPECT_EQ(plan.gpt.count, 4u);
    EXPECT_EQ(disk.bytes, image.bytes);
}

namespace {

std::string CopyOf(uint64_t sector) { return "morvane2-s" + std::to_string(sector) + "-20261222-071530.dat"; }

// Changes a byte of a sector's copy and writes the changed copy's CRC-32 into its record line, as
// a program that could write the files would: the copy then checks against the record.
void ForgeCopy(uint64_t sector, size_t offset) {
    FakeFile* copy = FindFakeFile(CopyOf(sector));
    ASSERT_NE(copy, nullptr);
    char before[16];
    char after[16];
    std::snprintf(before, sizeof before, "crc32=%08x", unsigned(Crc32(copy->bytes.data(), copy->bytes.size())));
    copy->bytes[offset] ^= 0x5A;
    std::snprintf(after, sizeof after, "crc32=%08x", unsigned(Crc32(copy->bytes.data(), copy->bytes.size())));
    FakeFile* record = FindFakeFile(FakeRecordName());
    std::string text(record->bytes.begin(), record->bytes.end());
    size_t line = text.find(" pending " + CopyOf(sector) + " ");
    ASSERT_NE(line, std::string::npos);
    size_t at = text.find(before, line);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(before), after);
    record->bytes.assign(text.begin(), text.end());
}

}  // namespace

// The copies of a GPT change come from files: an undo takes from them only the bytes the change
// itself changed, the entry's attributes and the CRC fields, and refuses copies that differ from
// the disk anywhere else, even where their CRCs were forged to match.
TEST(GptEdit, UndoTakesFromTheCopiesOnlyWhatTheChangeChanged) {
    GptImage image = Disk();
    const uint64_t last = image.sectors - 1;
    const uint64_t backupArray = image.ArrayLba(false);
    const struct {
        const char* name;
        uint64_t sector;
        size_t offset;
        UndoState state;
    } cases[] = {
        {"the entry's attributes", 2, GPT_ENTRY_ATTRIBUTES + 7, UndoState::Ready},
        {"the backup entry's attributes", backupArray, GPT_ENTRY_ATTRIBUTES, UndoState::Ready},
        {"the header's CRC", 1, GPT_HEADER_CRC + 1, UndoState::Ready},
        {"the backup's array CRC field", last, GPT_HEADER_ARRAY_CRC + 3, UndoState::Ready},
        {"the entry's first LBA", 2, GPT_ENTRY_FIRST_LBA, UndoState::CopyDiffers},
        {"the entry's name", backupArray, GPT_ENTRY_NAME, UndoState::CopyDiffers},
        {"another entry's attributes", 2, GPT_MIN_ENTRY_SIZE + GPT_ENTRY_ATTRIBUTES, UndoState::CopyDiffers},
        {"an unused entry", 2, 3 * GPT_MIN_ENTRY_SIZE, UndoState::CopyDiffers},
        {"the header's array LBA", 1, GPT_HEADER_ARRAY_LBA, UndoState::CopyDiffers},
        {"the backup header's disk GUID", last, GPT_HEADER_DISK_GUID + 5, UndoState::CopyDiffers},
        {"a header's reserved bytes", 1, 200, UndoState::CopyDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = Prepare(image);
        ASSERT_EQ(Edit(1, true).result, EditResult::Written);
        ForgeCopy(c.sector, c.offset);
        const std::vector<uint8_t> hidden = disk.bytes;
        UndoPlan plan;
        UndoSkips skips = {};
        EXPECT_EQ(FindUndo(skips, &plan), c.state);
        EXPECT_EQ(disk.bytes, hidden);
    }
}

// The copies were held against the disk when the undo was offered; under the locks they are held
// against it again, and a copy that no longer fits writes nothing.
TEST(GptEdit, UndoUnderTheLocksRefusesACopyThatNoLongerFitsTheDisk) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    UndoPlan plan;
    UndoSkips skips = {};
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    ASSERT_EQ(plan.gpt.count, 4u);
    plan.gptCopies[3][GPT_HEADER_DISK_GUID] ^= 1;  // the primary header's copy
    const std::vector<uint8_t> hidden = disk.bytes;
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    Fakes().editCalls.clear();
    EXPECT_EQ(UndoChange(plan, &files).result, EditResult::DiskChanged);
    CloseChangeFiles(&files);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(disk.bytes, hidden);
}

// What is locked is what the undo found before the locks: where another program put the backup
// copy back in the moment before the locks held, the undo would now write only the primary's two
// sectors, which it never planned to lock alone, and nothing is written.
TEST(GptEdit, UndoWhoseSectorsChangeAsTheLocksAreTakenWritesNothing) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image);
    ASSERT_EQ(Edit(1, true).result, EditResult::Written);
    UndoPlan plan;
    UndoSkips skips = {};
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    ASSERT_EQ(plan.gpt.count, 4u);
    std::vector<uint8_t> backupBack = disk.bytes;
    for (uint64_t sector : {image.ArrayLba(false), image.sectors - 1}) {
        std::copy_n(image.bytes.begin() + long(sector * 512), 512, backupBack.begin() + long(sector * 512));
    }
    disk.bytesOnLock = backupBack;
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    Fakes().editCalls.clear();
    EXPECT_EQ(UndoChange(plan, &files).result, EditResult::DiskChanged);
    CloseChangeFiles(&files);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(disk.bytes, backupBack);
}

// A part's line may name only the copy of its own drive and sector: a record that names another
// file, even one that reads and checks, is not taken back.
TEST(GptEdit, UndoRefusesAPartWhoseCopyIsNamedForAnotherDriveOrSector) {
    for (const char* other : {"morvane5-s1-20261222-071530.dat", "morvane2-s7-20261222-071530.dat"}) {
        SCOPED_TRACE(other);
        GptImage image = Disk();
        Prepare(image);
        ASSERT_EQ(Edit(1, true).result, EditResult::Written);
        FakeFile* copy = FindFakeFile(CopyOf(1));  // the primary header's, the change's last part
        ASSERT_NE(copy, nullptr);
        copy->name = other;
        FakeFile* record = FindFakeFile(FakeRecordName());
        std::string text(record->bytes.begin(), record->bytes.end());
        for (size_t at; (at = text.find(CopyOf(1))) != std::string::npos;) text.replace(at, CopyOf(1).size(), other);
        record->bytes.assign(text.begin(), text.end());
        UndoPlan plan;
        UndoSkips skips = {};
        EXPECT_EQ(FindUndo(skips, &plan), UndoState::CopyMissing);
    }
}
