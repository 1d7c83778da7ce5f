// The write cycle that every edit runs, over the fake drives: a table of edits (one sector and four,
// on 512- and 4096-byte sectors, changes and their undo) against a table of faults (a copy or a
// line that cannot be written, a write that fails after N, a read-back that differs, a flush that
// fails, a disk that no longer says what it said, a volume or the edit lock held by another).
#include "core/changes/write_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/changes/change_record.h"
#include "core/edits/drive_letters.h"
#include "core/edits/ebr_edit.h"
#include "core/edits/gpt_edit.h"
#include "core/edits/mbr_edit.h"
#include "core/edits/undo.h"
#include "core/listing/listed_logical.h"
#include "core/listing/scan.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"
#include "tests/fakes/logical_images.h"

namespace {

constexpr unsigned DRIVE = 3;

DiskIdentity Stick() {
    DiskIdentity identity = {};
    identity.hasLength = true;
    identity.length = 8u << 20;
    identity.hasModel = true;
    std::strcpy(identity.model, "Card Reader");
    identity.hasSerial = true;
    std::strcpy(identity.serial, "0042");
    return identity;
}

// The disk as a refresh lists it, with an identity the system reports in full.
FakeDisk& ListDisk(const std::vector<uint8_t>& bytes, unsigned sectorSize) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, bytes);
    disk.reported = {sectorSize, sectorSize};
    disk.sectorSize = sectorSize;
    disk.identity = Stick();
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    return disk;
}

EditOutcome WithFiles(const std::function<EditOutcome(ChangeFiles*)>& cycle) {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = cycle(&files);
    CloseChangeFiles(&files);
    return outcome;
}

EditOutcome RewriteEntry2(uint32_t code, uint32_t shown) {
    const ListedDrive& listed = ListedDriveOf(DRIVE);
    ExpectedDisk expected = {listed.start, SCAN_READ_SIZE, &listed.identity, false};
    SectorEdit edit = {EditKind::TypeCode, code, shown};
    return WithFiles([&](ChangeFiles* files) { return EditDisk(DRIVE, 2, edit, expected, files, ChangeNote{nullptr}); });
}

EditOutcome ReleaseEntry0() {
    const ListedDrive& listed = ListedDriveOf(DRIVE);
    ExpectedDisk expected = {listed.start, SCAN_READ_SIZE, &listed.identity, false};
    SectorEdit edit = {EditKind::Release, 0, 0xF8};
    return WithFiles([&](ChangeFiles* files) { return EditDisk(DRIVE, 0, edit, expected, files, ChangeNote{nullptr}); });
}

// A disk with logical partitions as a refresh lists it: its chains as the tests' reader walks them.
FakeDisk& ListLogical(const LogicalDisk& image) {
    FakeDisk& disk = ListDisk(image.bytes, image.sectorSize);
    SetListedLogical(DRIVE, image.Chains());
    return disk;
}

EditOutcome RewriteLogical(unsigned number, uint32_t code, uint32_t shown, char letter = 0) {
    return WithFiles([=](ChangeFiles* files) { return EditLogicalType(DRIVE, number, code, shown, files, letter); });
}

EditOutcome HidePartition1() {
    return WithFiles([](ChangeFiles* files) { return EditGptAttributes(DRIVE, 1, true, files); });
}

// Partition 1's type changed to code's, with the GUID written out here rather than the program's.
EditOutcome ChangeType1(const char* guid, char letter = 0) {
    std::vector<uint8_t> type = GptImage::Guid(guid);
    return WithFiles([&](ChangeFiles* files) { return EditGptType(DRIVE, 1, type.data(), files, letter); });
}

// The newest change taken back by the cycle alone (the window checks the disk first as well).
EditOutcome UndoNewest() {
    static std::unique_ptr<UndoPlan> plan;
    plan.reset(new UndoPlan());
    UndoSkips skips = {};
    EXPECT_EQ(FindUndo(skips, plan.get()), UndoState::Ready);
    return WithFiles([](ChangeFiles* files) { return UndoChange(*plan, files); });
}

GptImage GptDisk(unsigned size, const char* type = BASIC_DATA, uint64_t attributes = 0) {
    GptImage image(size, size == 512 ? 16384 : 2048);
    image.Use(0, type, size == 512 ? 2048 : 256, size == 512 ? 4095 : 511, attributes, u"Data");
    return image;
}

// Bits a basic-data partition may carry: required (bit 0, the partition's own), read-only and
// no drive letter (the type's). A change of type keeps bit 0 and clears the other two.
constexpr uint64_t TYPED_ATTRIBUTES = GPT_ATTRIBUTE_REQUIRED | GPT_ATTRIBUTE_READ_ONLY | GPT_ATTRIBUTE_NO_DRIVE_LETTER;

// The image with partition 1 of type and attributes in both copies, sealed.
std::vector<uint8_t> Retyped(GptImage image, const char* type, uint64_t attributes) {
    std::vector<uint8_t> guid = GptImage::Guid(type);
    for (bool primary : {true, false}) {
        std::memcpy(image.Entry(primary, 0), guid.data(), 16);
        GptImage::Put(image.Entry(primary, 0) + 48, attributes, 8);
    }
    image.Seal();
    return image.bytes;
}

// An edit as the table runs it: the disk made and listed (and, for an undo, the change made), then
// the edit itself; the sectors it writes in order; the disk when every write went.
struct EditUnderTest {
    std::string name;
    unsigned sectorSize;
    std::vector<uint64_t> sectors;
    std::function<void()> setUp;
    std::function<EditOutcome()> run;
    std::vector<uint8_t> after;
    // For an edit of an EBR: the disk's bytes changed as another program leaves them that deleted
    // the partition before and grew the one before that over its EBR, which stays as it was.
    std::function<void(std::vector<uint8_t>&)> leaveChain = nullptr;
};

// ChainDisk's partition 5 grown over partition 6's EBR (sector 128), its link gone: 6 is no
// partition now, though its EBR still holds what it held.
void GrowFiveOverSix(std::vector<uint8_t>& bytes, unsigned size) {
    const size_t ebr = 64 * size_t(size);
    const uint8_t count[4] = {104, 0, 0, 0};  // sectors 72 to 175
    std::copy(count, count + 4, bytes.begin() + long(ebr + 0x1BE + 12));
    std::fill_n(bytes.begin() + long(ebr + 0x1CE), 16, 0);
}

std::vector<EditUnderTest> Edits() {
    std::vector<EditUnderTest> edits;
    for (unsigned size : {512u, 4096u}) {
        std::string at = " (" + std::to_string(size) + ")";
        std::vector<uint8_t> mbr = ImageOf(TwoEntryTable(size), 64 * 1024);
        std::vector<uint8_t> boot = ImageOf(WholeDiskVolume(size), 64 * 1024);
        edits.push_back({"rewrite" + at, size, {0}, [=] { ListDisk(mbr, size); }, [] { return RewriteEntry2(0x93, 0x83); },
                         WithByte(mbr, 0x1E2, 0x93)});
        edits.push_back({"release" + at, size, {0}, [=] { ListDisk(boot, size); }, ReleaseEntry0, Released(boot)});
        edits.push_back({"undo of a rewrite" + at, size, {0},
                         [=] {
                             ListDisk(mbr, size);
                             ASSERT_EQ(RewriteEntry2(0x93, 0x83).result, EditResult::Written);
                         },
                         UndoNewest, mbr});
        edits.push_back({"undo of a release" + at, size, {0},
                         [=] {
                             ListDisk(boot, size);
                             ASSERT_EQ(ReleaseEntry0().result, EditResult::Written);
                         },
                         UndoNewest, boot});
        LogicalDisk chain = ChainDisk(size);
        edits.push_back({"logical rewrite" + at, size, {64}, [=] { ListLogical(chain); },
                         [] { return RewriteLogical(5, 0x17, 0x07); }, WithByte(chain.bytes, chain.TypeOf5(), 0x17)});
        edits.push_back({"undo of a logical rewrite" + at, size, {64},
                         [=] {
                             ListLogical(chain);
                             ASSERT_EQ(RewriteLogical(5, 0x17, 0x07).result, EditResult::Written);
                         },
                         UndoNewest, chain.bytes});
        auto leave = [size](std::vector<uint8_t>& bytes) { GrowFiveOverSix(bytes, size); };
        edits.push_back({"logical rewrite of the chain's second partition" + at, size, {128}, [=] { ListLogical(chain); },
                         [] { return RewriteLogical(6, 0x93, 0x83); }, WithByte(chain.bytes, chain.TypeOf6(), 0x93),
                         leave});
        edits.push_back({"undo of a logical rewrite of the chain's second partition" + at, size, {128},
                         [=] {
                             ListLogical(chain);
                             ASSERT_EQ(RewriteLogical(6, 0x93, 0x83).result, EditResult::Written);
                         },
                         UndoNewest, chain.bytes, leave});
        GptImage gpt = GptDisk(size);
        GptImage hidden = gpt;
        for (bool primary : {true, false}) {
            GptImage::Put(hidden.Entry(primary, 0) + 48, GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER, 8);
        }
        hidden.Seal();
        // The backup copy first, array before header, then the primary.
        std::vector<uint64_t> order = {gpt.ArrayLba(false), gpt.sectors - 1, gpt.ArrayLba(true), 1};
        edits.push_back({"GPT hide" + at, size, order, [=] { ListDisk(gpt.bytes, size); }, HidePartition1, hidden.bytes});
        edits.push_back({"undo of a GPT hide" + at, size, order,
                         [=] {
                             ListDisk(gpt.bytes, size);
                             ASSERT_EQ(HidePartition1().result, EditResult::Written);
                         },
                         UndoNewest, gpt.bytes});
        // A change of type writes the same four sectors: the type GUID, the type's bits cleared.
        GptImage typed = GptDisk(size, BASIC_DATA, TYPED_ATTRIBUTES);
        std::vector<uint8_t> linux = Retyped(typed, LINUX_FS, GPT_ATTRIBUTE_REQUIRED);
        edits.push_back({"GPT type change" + at, size, order, [=] { ListDisk(typed.bytes, size); },
                         [] { return ChangeType1(LINUX_FS); }, linux});
        edits.push_back({"undo of a GPT type change" + at, size, order,
                         [=] {
                             ListDisk(typed.bytes, size);
                             ASSERT_EQ(ChangeType1(LINUX_FS).result, EditResult::Written);
                         },
                         UndoNewest, typed.bytes});
    }
    return edits;
}

// What goes wrong, set after the edit's setting up, just before it runs.
struct Fault {
    std::string name;
    std::function<void(FakeDisk&, const EditUnderTest&)> plant;
    EditResult result;
    unsigned writesThatHold;  // how many of the edit's sectors are written; ~0u: all of them
    unsigned onDisk;          // how many reach the disk, whether they held or not; ~0u: all
    bool recorded;            // pending lines come (the cycle got as far as the way back)
    bool changesDisk = false; // the plant changes the disk's bytes: those are what must stay
};

constexpr unsigned ALL = ~0u;

std::vector<Fault> Faults(const EditUnderTest& edit) {
    std::vector<Fault> faults = {
        {"none", [](FakeDisk&, const EditUnderTest&) {}, EditResult::Written, ALL, ALL, true},
        {"copy fails", [](FakeDisk&, const EditUnderTest&) { Fakes().copyFails = true; }, EditResult::CopyFailed, 0,
         0, false},
        {"line fails", [](FakeDisk&, const EditUnderTest&) { Fakes().lineFails = true; }, EditResult::CopyFailed, 0,
         0, false},
        // The pending lines were appended but cannot be known to be on the disk: nothing is written.
        {"record flush fails", [](FakeDisk&, const EditUnderTest&) { Fakes().recordFlushFails = true; },
         EditResult::CopyFailed, 0, 0, false},
        // The first sector reached the disk but did not hold: the cycle stops there.
        {"flush fails", [](FakeDisk& d, const EditUnderTest&) { d.failFlush = true; }, EditResult::WriteFailed, 0, 1,
         true},
        // A card that keeps its old bytes: the first sector written reads back otherwise.
        {"read-back differs",
         [](FakeDisk& d, const EditUnderTest& e) {
             d.readBackFlip = unsigned(e.sectors[0] * e.sectorSize + 7);
             d.writes = 0;  // from the edit's own first write on, not the change an undo takes back
         },
         EditResult::WriteFailed, 0, 1, true},
        // The system no longer names the disk's serial: not the disk that was listed or changed.
        {"serial no longer reported", [](FakeDisk& d, const EditUnderTest&) { d.identity.hasSerial = false; },
         EditResult::DiskChanged, 0, 0, false},
        {"another serial", [](FakeDisk& d, const EditUnderTest&) { std::strcpy(d.identity.serial, "0043"); },
         EditResult::DiskChanged, 0, 0, false},
        {"serial gone as the volumes are locked",
         [](FakeDisk& d, const EditUnderTest&) {
             d.identityOnLock = d.identity;
             d.identityOnLock.hasSerial = false;
             d.identityChangesOnLock = true;
         },
         EditResult::DiskChanged, 0, 0, false},
        {"volume held by another program",
         [](FakeDisk&, const EditUnderTest&) {
             Fakes().volumes.push_back(FakeVolume{{DiskExtent{DRIVE, 0, 64ull << 20}}, true});
         },
         EditResult::DiskInUse, 0, 0, false},
        {"edit lock held by another copy", [](FakeDisk&, const EditUnderTest&) { Fakes().editLockFails = true; },
         EditResult::DiskInUse, 0, 0, false},
    };
    // An EBR that is no longer in its chain, though it holds what was listed or what the change
    // wrote: the chain walked again must reach it, before the locks and under them.
    if (edit.leaveChain) {
        faults.push_back({"its EBR left its chain",
                          [](FakeDisk& d, const EditUnderTest& e) { e.leaveChain(d.bytes); }, EditResult::DiskChanged,
                          0, 0, false, true});
        faults.push_back({"its EBR left its chain as the volumes are locked",
                          [](FakeDisk& d, const EditUnderTest& e) {
                              d.bytesOnLock = d.bytes;
                              e.leaveChain(d.bytesOnLock);
                          },
                          EditResult::DiskChanged, 0, 0, false, true});
    }
    for (unsigned taken = 0; taken < edit.sectors.size(); ++taken) {
        faults.push_back({"writes fail after " + std::to_string(taken),
                          [taken](FakeDisk& d, const EditUnderTest&) { d.writesTaken = d.writes + taken; },
                          EditResult::WriteFailed, taken, taken, true});
    }
    return faults;
}

std::vector<std::string> RecordLines() {
    const FakeFile* record = FindFakeFile(FakeRecordName());
    std::vector<std::string> lines;
    if (record == nullptr || record->bytes.size() < 3) return lines;
    std::string text(record->bytes.begin() + 3, record->bytes.end());
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

std::vector<uint8_t> SectorOf(const std::vector<uint8_t>& bytes, uint64_t lba, unsigned size) {
    return std::vector<uint8_t>(bytes.begin() + long(lba * size), bytes.begin() + long((lba + 1) * size));
}

ptrdiff_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
}

}  // namespace

TEST(WriteCycle, EveryEditAgainstEveryFault) {
    for (const EditUnderTest& edit : Edits()) {
        for (const Fault& fault : Faults(edit)) {
            SCOPED_TRACE(edit.name + ", " + fault.name);
            edit.setUp();
            if (HasFatalFailure()) return;
            FakeDisk& disk = Fakes().disks[DRIVE];
            std::vector<uint8_t> before = disk.bytes;
            const size_t linesBefore = RecordLines().size();
            const unsigned writesBefore = disk.writes;
            const unsigned refreshesBefore = disk.refreshes;
            Fakes().editCalls.clear();
            fault.plant(disk, edit);
            if (fault.changesDisk) before = disk.bytesOnLock.empty() ? disk.bytes : disk.bytesOnLock;

            EditOutcome outcome = edit.run();
            EXPECT_EQ(outcome.result, fault.result);
            const unsigned count = unsigned(edit.sectors.size());
            const unsigned held = fault.writesThatHold == ALL ? count : fault.writesThatHold;
            const unsigned onDisk = fault.onDisk == ALL ? count : fault.onDisk;
            // The disk holds the edit's first sectors that reached it and nothing else changed.
            std::vector<uint8_t> expected = before;
            for (unsigned i = 0; i < onDisk; ++i) {
                uint64_t at = edit.sectors[i] * edit.sectorSize;
                std::copy_n(edit.after.begin() + long(at), edit.sectorSize, expected.begin() + long(at));
            }
            EXPECT_EQ(disk.bytes == expected, true);

            // The record: a pending line and a copy of each sector as it was, then each outcome.
            std::vector<std::string> lines = RecordLines();
            lines.erase(lines.begin(), lines.begin() + long(std::min(linesBefore, lines.size())));
            if (!fault.recorded) {
                EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
                EXPECT_EQ(disk.writes, writesBefore);
            } else {
                ASSERT_EQ(lines.size(), 2u * count);
                for (unsigned i = 0; i < count; ++i) {
                    ChangeLine line;
                    ASSERT_TRUE(ParseChangeLine(lines[i].data(), lines[i].size(), &line)) << lines[i];
                    EXPECT_EQ(line.event, ChangeEvent::Pending);
                    EXPECT_EQ(line.drive, DRIVE);
                    EXPECT_TRUE(line.identity.hasSerial) << lines[i];
                    EXPECT_EQ(line.copySize, edit.sectorSize);
                    const FakeFile* copy = FindFakeFile(line.copy);
                    ASSERT_NE(copy, nullptr) << line.copy;
                    EXPECT_EQ(copy->bytes == SectorOf(before, edit.sectors[i], edit.sectorSize), true) << line.copy;
                    std::string outcomeWord = i < held ? " written " : " failed ";
                    EXPECT_NE(lines[count + i].find(outcomeWord + line.copy), std::string::npos) << lines[count + i];
                }
            }

            // The order: copies and lines under the lock, all before the first write; the layout
            // refreshed after the writes; the locks let go and the drive closed last.
            const std::vector<std::string>& calls = Fakes().editCalls;
            auto firstWrite = std::find_if(calls.begin(), calls.end(),
                                           [](const std::string& c) { return c.rfind("write", 0) == 0; });
            if (fault.recorded) {
                ptrdiff_t lock = IndexOf(calls, "lock");
                ptrdiff_t firstCopy = IndexOf(calls, "copy");
                EXPECT_LT(lock, firstCopy);
                EXPECT_EQ(std::count(calls.begin(), firstWrite, "copy"), ptrdiff_t(count));
                EXPECT_EQ(std::count(calls.begin(), firstWrite, "line"), ptrdiff_t(count));
                // The pending lines flushed once, after the last and before the first write; the
                // outcome lines once, after theirs.
                auto lastPending = std::find(std::make_reverse_iterator(firstWrite), calls.rend(), "line");
                ASSERT_NE(lastPending, calls.rend());
                EXPECT_EQ(std::count(calls.begin(), firstWrite, "flush record"), 1);
                EXPECT_EQ(*(lastPending.base()), "flush record");
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush record"), 2);
                auto lastLine = std::find(calls.rbegin(), calls.rend(), "line");
                EXPECT_EQ(*(lastLine.base()), "flush record");
                EXPECT_LT(firstWrite - calls.begin(), IndexOf(calls, "refresh"));
                EXPECT_LT(IndexOf(calls, "refresh"), IndexOf(calls, "release"));
                EXPECT_EQ(disk.refreshes, refreshesBefore + 1);
            } else {
                EXPECT_EQ(firstWrite, calls.end());
            }
            EXPECT_EQ(disk.opens, disk.closes);
            if (IndexOf(calls, "release") < ptrdiff_t(calls.size())) {
                EXPECT_LT(IndexOf(calls, "release"), IndexOf(calls, "close"));
            }
            EXPECT_EQ(Fakes().unalignedEditIo, 0u);
            EXPECT_FALSE(Fakes().editLockHeld);
            for (const FakeVolume& volume : Fakes().volumes) EXPECT_FALSE(volume.locked);
        }
    }
}

namespace {

// Entry 0 of TwoEntryTable holds 07 over sectors 63 to 2062; GptDisk's partition 1 lies over
// sectors 2048 to 4095 (512) or 256 to 511 (4096).
EditOutcome RewriteEntry0(uint32_t code, uint32_t shown, char letter = 0) {
    const ListedDrive& listed = ListedDriveOf(DRIVE);
    ExpectedDisk expected = {listed.start, SCAN_READ_SIZE, &listed.identity, false};
    SectorEdit edit = {EditKind::TypeCode, code, shown};
    return WithFiles([&](ChangeFiles* files) { return EditDisk(DRIVE, 0, edit, expected, files, ChangeNote{nullptr, letter}); });
}

EditOutcome ShowPartition1(char letter) {
    return WithFiles([=](ChangeFiles* files) { return EditGptAttributes(DRIVE, 1, false, files, letter); });
}

// The partition's volume: with a letter and a folder, as a hide finds it.
FakeVolume& PartitionVolume(uint64_t offset, uint64_t length, char letter) {
    FakeVolume volume;
    volume.extents = {DiskExtent{DRIVE, offset, length}};
    volume.letter = letter;
    volume.folders = {"C:\\mnt\\data\\"};
    Fakes().volumes.push_back(volume);
    return Fakes().volumes.back();
}

// A volume that is not there now and arrives after a refresh of its disk, lookups later, as the
// mount manager leaves it once a hide deleted its letter (no letter of its own).
FakeVolume& ArrivingVolume(uint64_t offset, uint64_t length, unsigned lookups) {
    FakeVolume& volume = PartitionVolume(offset, length, 0);
    volume.folders.clear();
    volume.present = false;
    volume.arrivesAfter = lookups;
    volume.ownLetter = 'E';
    volume.noLetterEntry = true;
    return volume;
}

std::vector<ChangeLine> PendingLines() {
    std::vector<ChangeLine> pending;
    for (const std::string& text : RecordLines()) {
        ChangeLine line;
        if (ParseChangeLine(text.data(), text.size(), &line) && line.event == ChangeEvent::Pending) pending.push_back(line);
    }
    return pending;
}

struct LetterCase {
    std::string name;
    std::function<void()> setUp;  // the disk listed, its volumes and faults planted
    std::function<EditOutcome()> run;
    EditResult result;
    LetterTrouble trouble;
    char troubleLetter;
    bool refreshRefused;
    char letterAfter;       // the partition volume's letter after the edit (volume 0)
    std::string recorded;   // the letter the edit's last pending line names: "" none, "-" no volume
};

const uint64_t MBR_OFFSET = 63 * 512;
const uint64_t MBR_LENGTH = 2000 * 512;
const uint64_t GPT_OFFSET = 2048 * 512;
const uint64_t GPT_LENGTH = 2048 * 512;

void ListMbr() { ListDisk(ImageOf(TwoEntryTable(512), 2 << 20), 512); }
void ListHidden() {
    std::vector<uint8_t> hidden = ImageOf(TwoEntryTable(512), 2 << 20);
    hidden[0x1BE + 4] = 0x17;
    ListDisk(hidden, 512);
}
void ListGpt() { ListDisk(GptDisk(512).bytes, 512); }

std::vector<LetterCase> LetterCases() {
    auto hide = [] { return RewriteEntry0(0x17, 0x07); };
    auto unhide = [] { return RewriteEntry0(0x07, 0x17, 'E'); };
    return {
        {"hide of a volume with a letter and a folder",
         [] { ListMbr(); PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'E'); }, hide, EditResult::Written,
         LetterTrouble::None, 0, false, 0, "E"},
        {"hide of a volume without a letter", [] { ListMbr(); PartitionVolume(MBR_OFFSET, MBR_LENGTH, 0); }, hide,
         EditResult::Written, LetterTrouble::None, 0, false, 0, ""},
        {"hide over no volume", [] { ListMbr(); }, hide, EditResult::Written, LetterTrouble::None, 0, false, 0, "-"},
        {"hide whose letter cannot be deleted",
         [] { ListMbr(); PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'E').removeFails = true; }, hide,
         EditResult::Written, LetterTrouble::NotRemoved, 'E', false, 'E', "E"},
        // Its mount points cannot be listed once it is locked: the letter found before the locks stays.
        {"hide whose mount points cannot be listed",
         [] {
             ListMbr();
             FakeVolume& volume = PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'E');
             volume.folders.clear();
             volume.pathsUnknown = true;
         },
         hide, EditResult::Written, LetterTrouble::NotRemoved, 'E', false, 'E', "E"},
        {"hide whose write fails keeps the letter",
         [] { ListMbr(); PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'E'); Fakes().disks[DRIVE].writesTaken = 0; }, hide,
         EditResult::WriteFailed, LetterTrouble::None, 0, false, 'E', "E"},
        {"a rewrite that is no hide (07 to 0C) leaves the letter",
         [] { ListMbr(); PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'E'); }, [] { return RewriteEntry0(0x0C, 0x07); },
         EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        {"GPT hide", [] { ListGpt(); PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'G'); }, HidePartition1,
         EditResult::Written, LetterTrouble::None, 0, false, 0, "G"},
        {"refresh refused", [] { ListMbr(); Fakes().refreshFails = true; }, hide, EditResult::Written,
         LetterTrouble::None, 0, true, 0, "-"},
        {"unhide whose volume arrives at once", [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0); },
         unhide, EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        {"unhide whose volume arrives late", [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 30); }, unhide,
         EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        // The letter is left due in the record, for a later start.
        {"unhide whose volume never arrives",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, FAKE_NEVER); }, unhide, EditResult::Written,
         LetterTrouble::NotArrived, 'E', false, 0, "-"},
        {"unhide whose volume arrives at the wait's last look",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, ARRIVAL_WAIT_MS / ARRIVAL_LOOK_MS); }, unhide,
         EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        {"unhide whose volume arrives past the wait",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, ARRIVAL_WAIT_MS / ARRIVAL_LOOK_MS + 1); }, unhide,
         EditResult::Written, LetterTrouble::NotArrived, 'E', false, 0, "-"},
        // Windows did not read the table: no volume can come, and none is waited for.
        {"unhide whose refresh is refused", [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0); Fakes().refreshFails = true; },
         unhide, EditResult::Written, LetterTrouble::NotArrived, 'E', true, 0, "-"},
        {"unhide whose letter another volume took: the first free from C:, and the box says so",
         [] {
             ListHidden();
             ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0);
             Fakes().otherLetters = (1u << 2) | (1u << 3) | (1u << 4);  // C: D: E:
         },
         unhide, EditResult::Written, LetterTrouble::GivenAnother, 'F', false, 'F', "-"},
        {"unhide with every letter taken",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0); Fakes().otherLetters = 0x03FFFFFF; }, unhide,
         EditResult::Written, LetterTrouble::NotGivenBack, 'E', false, 0, "-"},
        {"unhide whose letters in use the system does not say",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0); Fakes().lettersUnknown = true; }, unhide,
         EditResult::Written, LetterTrouble::NotGivenBack, 'E', false, 0, "-"},
        {"unhide whose letter is refused",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0).assignFails = true; }, unhide,
         EditResult::Written, LetterTrouble::NotGivenBack, 'E', false, 0, "-"},
        {"unhide whose volume comes with a letter of its own keeps it",
         [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 3).noLetterEntry = false; Fakes().volumes[0].ownLetter = 'K'; },
         unhide, EditResult::Written, LetterTrouble::None, 0, false, 'K', "-"},
        {"unhide with no letter recorded gives none", [] { ListHidden(); ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0); },
         [] { return RewriteEntry0(0x07, 0x17); }, EditResult::Written, LetterTrouble::None, 0, false, 0, "-"},
        {"GPT show",
         [] {
             ListGpt();
             ASSERT_EQ(HidePartition1().result, EditResult::Written);
             std::vector<uint8_t> hidden = Fakes().disks[DRIVE].bytes;
             ListDisk(hidden, 512);
             ArrivingVolume(GPT_OFFSET, GPT_LENGTH, 5);
         },
         [] { return ShowPartition1('E'); }, EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        {"undo of a hide gives back the hide's letter",
         [] {
             ListMbr();
             PartitionVolume(MBR_OFFSET, MBR_LENGTH, 'H');
             ASSERT_EQ(RewriteEntry0(0x17, 0x07).result, EditResult::Written);
             Fakes().volumes[0].present = false;  // Windows dropped it with the table
             Fakes().volumes[0].arrivesAfter = 2;
         },
         UndoNewest, EditResult::Written, LetterTrouble::None, 0, false, 'H', "-"},
        {"GPT type change from basic data takes the letter",
         [] { ListGpt(); PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'G'); }, [] { return ChangeType1(LINUX_FS); },
         EditResult::Written, LetterTrouble::None, 0, false, 0, "G"},
        {"GPT type change between types Windows does not mount leaves the volume",
         [] { ListDisk(GptDisk(512, EFI_SYSTEM).bytes, 512); PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'S'); },
         [] { return ChangeType1(LINUX_FS); }, EditResult::Written, LetterTrouble::None, 0, false, 'S', "-"},
        {"GPT type change of a hidden basic-data partition: no volume to hide",
         [] { ListDisk(GptDisk(512, BASIC_DATA, GPT_ATTRIBUTES_HIDE).bytes, 512); PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'S'); },
         [] { return ChangeType1(LINUX_FS); }, EditResult::Written, LetterTrouble::None, 0, false, 'S', "-"},
        {"GPT type change to basic data gives the letter back",
         [] { ListDisk(GptDisk(512, LINUX_FS).bytes, 512); ArrivingVolume(GPT_OFFSET, GPT_LENGTH, 5); },
         [] { return ChangeType1(BASIC_DATA, 'E'); }, EditResult::Written, LetterTrouble::None, 0, false, 'E', "-"},
        // Bit 0 stays: Windows takes the partition for no volume, and no letter is waited for.
        {"GPT type change to basic data of a partition the platform requires gives no letter",
         [] {
             ListDisk(GptDisk(512, RECOVERY, GPT_ATTRIBUTE_REQUIRED).bytes, 512);
             ArrivingVolume(GPT_OFFSET, GPT_LENGTH, 5);
         },
         [] { return ChangeType1(BASIC_DATA, 'E'); }, EditResult::Written, LetterTrouble::None, 0, false, 0, "-"},
        {"undo of a GPT type change gives back the letter it took",
         [] {
             ListGpt();
             PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'G');
             ASSERT_EQ(ChangeType1(LINUX_FS).result, EditResult::Written);
         },
         UndoNewest, EditResult::Written, LetterTrouble::None, 0, false, 'G', "-"},
        {"undo of a GPT hide gives back the hide's letter",
         [] {
             ListGpt();
             PartitionVolume(GPT_OFFSET, GPT_LENGTH, 'G');
             ASSERT_EQ(HidePartition1().result, EditResult::Written);
         },
         UndoNewest, EditResult::Written, LetterTrouble::None, 0, false, 'G', "-"},
    };
}

}  // namespace

TEST(WriteCycle, AHideTakesTheLetterAndAShowGivesItBack) {
    for (const LetterCase& c : LetterCases()) {
        SCOPED_TRACE(c.name);
        c.setUp();
        if (HasFatalFailure()) return;
        Fakes().editCalls.clear();
        size_t linesBefore = PendingLines().size();
        EditOutcome outcome = c.run();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.letterTrouble, c.trouble);
        EXPECT_EQ(outcome.letter, c.troubleLetter);
        EXPECT_EQ(outcome.refreshRefused, c.refreshRefused);
        if (!Fakes().volumes.empty()) {
            const FakeVolume& volume = Fakes().volumes[0];
            EXPECT_EQ(volume.letter, c.letterAfter);
            // A hide that is on the disk leaves no folder either, and the mount manager's entry.
            bool hid = c.recorded != "-" && c.result == EditResult::Written;
            if (hid) EXPECT_TRUE(volume.folders.empty());
            if (hid && c.trouble == LetterTrouble::None && !c.recorded.empty()) EXPECT_TRUE(volume.noLetterEntry);
        }
        std::vector<ChangeLine> lines = PendingLines();
        ASSERT_GT(lines.size(), linesBefore);
        for (size_t i = linesBefore; i < lines.size(); ++i) {
            const ChangeLine& line = lines[i];
            if (c.recorded == "-") {
                EXPECT_STREQ(line.volume, "");
                EXPECT_EQ(line.letter, 0);
            } else {
                EXPECT_EQ(std::string(line.volume), FakeVolumeName(1));
                EXPECT_EQ(line.letter == 0 ? std::string() : std::string(1, line.letter), c.recorded);
            }
        }
        // The letter goes under the lock, after the last read-back and before the refresh; it
        // comes back once the locks are let go.
        const std::vector<std::string>& calls = Fakes().editCalls;
        ptrdiff_t removal = IndexOf(calls, "remove mount points");
        ptrdiff_t refresh = IndexOf(calls, "refresh");
        ptrdiff_t release = IndexOf(calls, "release");
        ptrdiff_t lastRead = ptrdiff_t(calls.rend() - std::find_if(calls.rbegin(), calls.rend(), [](const std::string& s) {
                                           return s.rfind("read", 0) == 0;
                                       })) - 1;
        if (removal < ptrdiff_t(calls.size())) {
            EXPECT_LT(IndexOf(calls, "find volume"), IndexOf(calls, "lock"));
            EXPECT_LT(lastRead, removal);
            EXPECT_LT(removal, refresh);
            EXPECT_LT(removal, release);
        }
        ptrdiff_t await = IndexOf(calls, "await volume");
        if (await < ptrdiff_t(calls.size())) {
            EXPECT_LT(release, await);
            EXPECT_LT(await, IndexOf(calls, "close"));
        }
        EXPECT_EQ(Fakes().editLockHeld, false);
    }
}

// The record's lines of an event after the pending ones.
std::vector<ChangeLine> LinesOf(ChangeEvent event) {
    std::vector<ChangeLine> found;
    for (const std::string& text : RecordLines()) {
        ChangeLine line;
        if (ParseChangeLine(text.data(), text.size(), &line) && line.event == event) found.push_back(line);
    }
    return found;
}

TEST(WriteCycle, AShowWhoseVolumeHasNotComeLeavesItsLetterDueAfterItsOutcome) {
    ListHidden();
    ArrivingVolume(MBR_OFFSET, MBR_LENGTH, FAKE_NEVER);
    EditOutcome outcome = RewriteEntry0(0x07, 0x17, 'E');
    EXPECT_EQ(outcome.letterTrouble, LetterTrouble::NotArrived);
    std::vector<std::string> lines = RecordLines();
    ASSERT_EQ(lines.size(), 3u);
    ChangeLine pending;
    ChangeLine due;
    ASSERT_TRUE(ParseChangeLine(lines[0].data(), lines[0].size(), &pending));
    ASSERT_TRUE(ParseChangeLine(lines[2].data(), lines[2].size(), &due));
    EXPECT_NE(lines[1].find(" written "), std::string::npos);
    EXPECT_EQ(due.event, ChangeEvent::Due);
    EXPECT_STREQ(due.copy, pending.copy);
    EXPECT_EQ(due.letter, 'E');
    EXPECT_EQ(due.at.offset, MBR_OFFSET);
    EXPECT_EQ(due.at.length, MBR_LENGTH);
    // The wait looked at the start and once after each pause, no more.
    EXPECT_EQ(std::count(Fakes().editCalls.begin(), Fakes().editCalls.end(), "await volume"), 1);

    // Without a record nothing can keep it due: the box says to assign one by hand.
    ListHidden();
    ArrivingVolume(MBR_OFFSET, MBR_LENGTH, FAKE_NEVER);
    const ListedDrive& listed = ListedDriveOf(DRIVE);
    ExpectedDisk expected = {listed.start, SCAN_READ_SIZE, &listed.identity, false};
    outcome = EditDisk(DRIVE, 0, SectorEdit{EditKind::TypeCode, 0x07, 0x17}, expected, nullptr, ChangeNote{nullptr, 'E'});
    EXPECT_EQ(outcome.letterTrouble, LetterTrouble::NotGivenBack);
    EXPECT_EQ(outcome.letter, 'E');

    // Windows did not read the table again: nothing is waited for, the letter is due.
    ListHidden();
    ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0);
    Fakes().refreshFails = true;
    outcome = RewriteEntry0(0x07, 0x17, 'E');
    EXPECT_EQ(outcome.letterTrouble, LetterTrouble::NotArrived);
    EXPECT_EQ(std::count(Fakes().editCalls.begin(), Fakes().editCalls.end(), "await volume"), 0);
    EXPECT_EQ(LinesOf(ChangeEvent::Due).size(), 1u);
}

TEST(WriteCycle, AShowThatGivesAnotherLetterNamesTheOneInUse) {
    ListHidden();
    ArrivingVolume(MBR_OFFSET, MBR_LENGTH, 0);
    Fakes().otherLetters = (1u << 2) | (1u << 4);  // C: E:
    EditOutcome outcome = RewriteEntry0(0x07, 0x17, 'E');
    EXPECT_EQ(outcome.letterTrouble, LetterTrouble::GivenAnother);
    EXPECT_EQ(outcome.letter, 'D');
    EXPECT_EQ(outcome.letterInUse, 'E');
    EXPECT_TRUE(LinesOf(ChangeEvent::Due).empty());
}

TEST(WriteCycle, TheLetterGivenBackIsTheHidesWhereFreeElseTheFirstFreeFromC) {
    const uint32_t C = 1u << 2, D = 1u << 3, E = 1u << 4;
    struct Case {
        char wanted;
        uint32_t used;
        char chosen;
    } cases[] = {
        {'E', 0, 'E'}, {'E', C | D, 'E'}, {'E', E, 'C'}, {'E', C | D | E, 'F'}, {'A', 0, 'A'}, {'A', 1, 'C'},
        {'Z', 0x03FFFFFF & ~(1u << 25), 'Z'}, {'E', 0x03FFFFFF, 0}, {'E', 0x03FFFFFF & ~(1u << 1), 0},
        {0, 0, 'C'}, {'e', 0, 'C'},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseDriveLetter(c.wanted, c.used), c.chosen) << c.wanted << " " << c.used;
}

namespace {

// An unhide of entry 0 whose volume did not come while it waited: its letter E: is due. Then the
// disk comes again (the program starts anew and lists it), its volume with it where arrived says.
void LeaveLetterDue(bool arrived, char ownLetter = 0) {
    ListHidden();
    ArrivingVolume(MBR_OFFSET, MBR_LENGTH, FAKE_NEVER);
    ASSERT_EQ(RewriteEntry0(0x07, 0x17, 'E').letterTrouble, LetterTrouble::NotArrived);
    FakeVolume& volume = Fakes().volumes[0];
    volume.present = arrived;
    volume.arriving = false;
    volume.letter = ownLetter;
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    Fakes().editCalls.clear();
}

void ListHiddenGpt() { ListDisk(GptDisk(512, BASIC_DATA, GPT_ATTRIBUTES_HIDE).bytes, 512); }

// What the disk looks like at the start, changed behind the program's back, and listed.
void Relist(size_t offset, uint8_t value) {
    Fakes().disks[DRIVE].bytes[offset] = value;
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    Fakes().editCalls.clear();
}

}  // namespace

TEST(DueLetters, AStartGivesTheLetterOnceTheVolumeHasComeAndRecordsIt) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        char letterAfter;            // the volume's letter after the start
        std::string given;           // the given line's letter: "" none, "-" no given line
        std::vector<GivenLetter> boxes;
    };
    const GivenLetter anotherLetter = {DRIVE, ChangeKind::Rewrite, 0, 'E', 'F'};
    const GivenLetter noLetter = {DRIVE, ChangeKind::Rewrite, 0, 'E', 0};
    const Case cases[] = {
        {"the volume came without a letter", [] { LeaveLetterDue(true); }, 'E', "E", {}},
        {"the volume has not come yet", [] { LeaveLetterDue(false); }, 0, "-", {}},
        {"the volume came with a letter of its own", [] { LeaveLetterDue(true, 'K'); }, 'K', "", {}},
        {"the letter is in use", [] { LeaveLetterDue(true); Fakes().otherLetters = (1u << 2) | (1u << 3) | (1u << 4); },
         'F', "F", {anotherLetter}},
        {"the letter is refused", [] { LeaveLetterDue(true); Fakes().volumes[0].assignFails = true; }, 0, "",
         {noLetter}},
        {"the letters in use are not known", [] { LeaveLetterDue(true); Fakes().lettersUnknown = true; }, 0, "",
         {noLetter}},
        {"hidden again by another program", [] { LeaveLetterDue(true); Relist(0x1BE + 4, 0x17); }, 0, "-", {}},
        {"repartitioned: the entry starts elsewhere", [] { LeaveLetterDue(true); Relist(0x1BE + 8, 64); }, 0, "-", {}},
        {"another disk under the number", [] { LeaveLetterDue(true); Fakes().disks[DRIVE].identity.serial[0] ^= 1;
                                               ScanDrives([](const DiskRow&, void*) {}, nullptr); },
         0, "-", {}},
        // Nothing is given that the record could not say.
        {"the record takes no line", [] { LeaveLetterDue(true); Fakes().changeFilesFail = true; }, 0, "-", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        if (HasFatalFailure()) return;
        size_t givenBefore = LinesOf(ChangeEvent::Given).size();
        GivenLetter boxes[DUE_LETTER_LIMIT];
        unsigned count = GiveDueLetters(boxes, DUE_LETTER_LIMIT);
        ASSERT_EQ(count, c.boxes.size());
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(boxes[i].drive, c.boxes[i].drive);
            EXPECT_EQ(boxes[i].place, c.boxes[i].place);
            EXPECT_EQ(boxes[i].due, c.boxes[i].due);
            EXPECT_EQ(boxes[i].given, c.boxes[i].given);
        }
        EXPECT_EQ(Fakes().volumes[0].letter, c.letterAfter);
        Fakes().changeFilesFail = false;
        std::vector<ChangeLine> given = LinesOf(ChangeEvent::Given);
        if (c.given == "-") {
            EXPECT_EQ(given.size(), givenBefore);
            continue;
        }
        ASSERT_EQ(given.size(), givenBefore + 1);
        EXPECT_EQ(given.back().letter == 0 ? std::string() : std::string(1, given.back().letter), c.given);
        EXPECT_EQ(std::string(given.back().volume), FakeVolumeName(1));
        EXPECT_STREQ(given.back().copy, PendingLines().back().copy);
        // Settled: the next start does nothing more, even where the user took the letter away.
        Fakes().volumes[0].letter = 0;
        Fakes().editCalls.clear();
        EXPECT_EQ(GiveDueLetters(boxes, DUE_LETTER_LIMIT), 0u);
        EXPECT_EQ(std::count_if(Fakes().editCalls.begin(), Fakes().editCalls.end(),
                                [](const std::string& call) { return call.rfind("assign", 0) == 0; }),
                  0);
        EXPECT_EQ(Fakes().volumes[0].letter, 0);
    }
}

TEST(DueLetters, AVolumeThatComesLaterGetsItAtTheStartAfterAndALogicalOrGptShowToo) {
    // Not there at the first start, there at the second.
    LeaveLetterDue(false);
    GivenLetter boxes[DUE_LETTER_LIMIT];
    EXPECT_EQ(GiveDueLetters(boxes, DUE_LETTER_LIMIT), 0u);
    EXPECT_TRUE(LinesOf(ChangeEvent::Given).empty());
    Fakes().volumes[0].present = true;
    EXPECT_EQ(GiveDueLetters(boxes, DUE_LETTER_LIMIT), 0u);
    EXPECT_EQ(Fakes().volumes[0].letter, 'E');
    EXPECT_EQ(LinesOf(ChangeEvent::Given).size(), 1u);

    // A GPT show, named by its partition's number; its letter in use.
    ListHiddenGpt();
    ArrivingVolume(GPT_OFFSET, GPT_LENGTH, FAKE_NEVER);
    ASSERT_EQ(ShowPartition1('G').letterTrouble, LetterTrouble::NotArrived);
    Fakes().volumes[0].present = true;
    Fakes().volumes[0].arriving = false;
    Fakes().otherLetters = 1u << ('G' - 'A');
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    ASSERT_EQ(GiveDueLetters(boxes, DUE_LETTER_LIMIT), 1u);
    EXPECT_EQ(boxes[0].kind, ChangeKind::GptAttributes);
    EXPECT_EQ(boxes[0].place, 1u);
    EXPECT_EQ(boxes[0].due, 'G');
    EXPECT_EQ(boxes[0].given, 'C');
    EXPECT_EQ(Fakes().volumes[0].letter, 'C');
}
