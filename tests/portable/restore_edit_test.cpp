// A whole table put back over the fake drive layer: only the sectors that differ written, in the
// order that leaves a stop safe, each saved and recorded first; the disk refused where it changed
// since the confirmation; Ctrl+Z of the whole restore, and of one stopped after each of its writes.
#include "core/edits/restore_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/changes/crc32.h"
#include "core/edits/undo.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"
#include "tests/fakes/logical_images.h"

namespace {

constexpr unsigned DRIVE = 3;

using SectorList = std::vector<std::pair<TableSectorRole, uint64_t>>;

// A table image of the sectors listed, with the bytes that disk holds there.
std::unique_ptr<TableImage> ImageOf(const std::vector<uint8_t>& disk, unsigned size, TableKind kind,
                                    const SectorList& sectors) {
    std::unique_ptr<TableImage> image(new TableImage());
    image->drive = DRIVE;
    image->sectorSize = size;
    image->diskSectors = disk.size() / size;
    image->kind = kind;
    image->count = 0;
    for (const auto& sector : sectors) {
        unsigned i = image->count++;
        uint32_t offset = i * size;
        std::memcpy(image->bytes + offset, &disk[size_t(sector.second * size)], size);
        image->sectors[i] = TableSector{sector.first, sector.second, offset, Crc32(image->bytes + offset, size)};
    }
    return image;
}

SectorList GptSectors(GptImage& image) {
    SectorList list = {{TableSectorRole::SectorZero, 0}, {TableSectorRole::PrimaryHeader, 1}};
    for (uint64_t s = 0; s < image.arraySectors; ++s) list.push_back({TableSectorRole::PrimaryArray, image.ArrayLba(true) + s});
    list.push_back({TableSectorRole::BackupHeader, image.sectors - 1});
    for (uint64_t s = 0; s < image.arraySectors; ++s) list.push_back({TableSectorRole::BackupArray, image.ArrayLba(false) + s});
    return list;
}

GptImage Saved(unsigned size) {
    const uint64_t mb = (1 << 20) / size;
    GptImage image(size, size == 512 ? 16384 : 2048);
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, 0, u"Data").Use(1, LINUX_FS, 2 * mb, 3 * mb - 1, 1ull << 60, u"Linux");
    return image;
}

// The same disk after another program deleted partition 2, changed 1's attributes and added 3.
GptImage Changed(unsigned size) {
    const uint64_t mb = (1 << 20) / size;
    GptImage image = Saved(size);
    for (bool primary : {true, false}) std::memset(image.Entry(primary, 1), 0, image.entrySize);
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, GPT_ATTRIBUTE_HIDDEN, u"Data").Use(2, EFI_SYSTEM, 3 * mb, 4 * mb - 1);
    return image;
}

FakeDisk& Prepare(const std::vector<uint8_t>& bytes, unsigned size) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, bytes);
    disk.reported = {size, size};
    return disk;
}

std::unique_ptr<TableImage> Shown(const TableImage& file) {
    std::unique_ptr<TableImage> shown(new TableImage());
    DriveHold drive(OpenDriveForScan(DRIVE));
    EXPECT_TRUE(drive.IsOpen());
    EXPECT_TRUE(ReadSectorsOfTable(drive.Get(), file, shown.get()));
    return shown;
}

EditOutcome Restore(const TableImage& file, const TableImage& shown, const RestoreOrder& order,
                    const RestoreLetters* letters = nullptr) {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    Fakes().editCalls.clear();
    EditOutcome outcome = RestoreTable(DRIVE, file.identity, file, shown, order, &files, letters);
    CloseChangeFiles(&files);
    return outcome;
}

// Ctrl+Z of the restore, which writes back written sectors (the whole restore's where none is given).
EditOutcome Undo(unsigned written = 0) {
    static UndoPlan plan;
    UndoSkips skips;
    ClearUndoSkips(&skips);
    EXPECT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_EQ(plan.change.kind, ChangeKind::Restore);
    EXPECT_TRUE(DiskHoldsChange(plan));
    EXPECT_EQ(RestoreSectorsWritten(*plan.restore), written != 0 ? written : plan.change.parts)
        << "the sectors the undo writes back";
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = UndoChange(plan, &files);
    CloseChangeFiles(&files);
    return outcome;
}

std::vector<uint64_t> WrittenLbas(unsigned size) {
    std::vector<uint64_t> lbas;
    for (const std::string& call : Fakes().editCalls) {
        // Sector zero's write is logged without its offset.
        if (call == "write") lbas.push_back(0);
        if (call.rfind("write@", 0) == 0) lbas.push_back(std::stoull(call.substr(6)) / size);
    }
    return lbas;
}

std::vector<std::string> RecordLines() {
    const FakeFile* record = FindFakeFile(FakeRecordName());
    std::vector<std::string> lines;
    if (record == nullptr) return lines;
    std::string text(record->bytes.begin() + 3, record->bytes.end());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(RestoreEdit, GptGivenBackByteForByteBackupFirstOnlyTheSectorsThatDiffer) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        GptImage saved = Saved(size);
        GptImage changed = Changed(size);
        auto file = ImageOf(saved.bytes, size, TableKind::Gpt, GptSectors(saved));
        FakeDisk& disk = Prepare(changed.bytes, size);
        auto shown = Shown(*file);
        RestoreOrder order;
        OrderRestore(*file, *shown, &order);
        // The entries of partitions 1 to 3 lie in the first array sector of either copy (at 512
        // bytes, four entries a sector): that sector and the header of each copy differ.
        ASSERT_EQ(order.count, 4u);
        ASSERT_EQ(Restore(*file, *shown, order).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, saved.bytes);
        const std::vector<uint64_t> expected = {saved.ArrayLba(false), saved.sectors - 1, saved.ArrayLba(true), 1};
        EXPECT_EQ(WrittenLbas(size), expected);
        EXPECT_EQ(Fakes().unalignedEditIo, 0u);
        // Every volume of the disk locked; the copies and pending lines before the first write.
        ASSERT_EQ(Fakes().lockedRanges.size(), 1u);
        EXPECT_EQ(Fakes().lockedRanges[0].length, WHOLE_DISK);
        const std::vector<std::string>& calls = Fakes().editCalls;
        auto firstWrite = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("write", 0) == 0; });
        EXPECT_EQ(std::count(calls.begin(), firstWrite, "copy"), 4);
        EXPECT_EQ(std::count(calls.begin(), firstWrite, "line"), 4);
        EXPECT_EQ(disk.refreshes, 1u);

        std::vector<std::string> lines = RecordLines();
        ASSERT_EQ(lines.size(), 8u);
        for (unsigned i = 0; i < 4; ++i) {
            ChangeLine line;
            ASSERT_TRUE(ParseChangeLine(lines[i].data(), lines[i].size(), &line)) << lines[i];
            EXPECT_EQ(line.kind, ChangeKind::Restore);
            EXPECT_EQ(line.sector, expected[i]);
            EXPECT_EQ(line.parts, 4u);
            EXPECT_EQ(line.change, "morvane3-s" + std::to_string(expected[0]) + "-20261222-071530.dat");
            EXPECT_EQ(line.writtenCrc, Crc32(&saved.bytes[size_t(expected[i] * size)], size));
            EXPECT_EQ(line.copyCrc, Crc32(&changed.bytes[size_t(expected[i] * size)], size));
        }

        // Ctrl+Z gives the changed disk back, byte for byte, in the same order.
        Fakes().editCalls.clear();
        ASSERT_EQ(Undo().result, EditResult::Written);
        EXPECT_EQ(disk.bytes, changed.bytes);
        EXPECT_EQ(WrittenLbas(size), expected);
        // Taken back: nothing is left to undo.
        static UndoPlan plan;
        UndoSkips skips;
        ClearUndoSkips(&skips);
        EXPECT_EQ(FindUndo(skips, &plan), UndoState::NothingToUndo);
    }
}

TEST(RestoreEdit, StoppedAfterEachWriteAndTakenBack) {
    for (unsigned size : {512u, 4096u}) {
        GptImage saved = Saved(size);
        GptImage changed = Changed(size);
        for (unsigned taken = 0; taken < 4; ++taken) {
            SCOPED_TRACE(std::to_string(size) + " stopped after " + std::to_string(taken));
            auto file = ImageOf(saved.bytes, size, TableKind::Gpt, GptSectors(saved));
            FakeDisk& disk = Prepare(changed.bytes, size);
            auto shown = Shown(*file);
            RestoreOrder order;
            OrderRestore(*file, *shown, &order);
            disk.writesTaken = taken;
            ASSERT_EQ(Restore(*file, *shown, order).result, EditResult::WriteFailed);
            EXPECT_EQ(disk.writes, taken + 1) << "the writes taken and the one that failed";
            disk.writesTaken = ~0u;
            if (taken == 0) {
                // Nothing written: the disk holds none of it, and nothing is offered.
                EXPECT_EQ(disk.bytes, changed.bytes);
                static UndoPlan plan;
                UndoSkips skips;
                ClearUndoSkips(&skips);
                EXPECT_EQ(FindUndo(skips, &plan), UndoState::NothingToUndo);
                continue;
            }
            Fakes().editCalls.clear();
            ASSERT_EQ(Undo(taken).result, EditResult::Written);
            EXPECT_EQ(disk.bytes, changed.bytes);
            EXPECT_EQ(WrittenLbas(size).size(), taken) << "only the sectors the restore wrote";
        }
    }
}

TEST(RestoreEdit, EbrsBeforeSectorZeroAndTheWholeChainGivenBack) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        LogicalDisk saved = ChainDisk(size);
        LogicalDisk changed = saved;
        changed.bytes[saved.TypeOf5()] = 0x17;
        changed.bytes[saved.TypeOf6()] = 0x0C;
        changed.bytes[0x1BE + 4] = 0x0B;
        const SectorList sectors = {{TableSectorRole::SectorZero, 0}, {TableSectorRole::Ebr, 64}, {TableSectorRole::Ebr, 128}};
        auto file = ImageOf(saved.bytes, size, TableKind::Dos, sectors);
        FakeDisk& disk = Prepare(changed.bytes, size);
        auto shown = Shown(*file);
        RestoreOrder order;
        OrderRestore(*file, *shown, &order);
        ASSERT_EQ(Restore(*file, *shown, order).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, saved.bytes);
        EXPECT_EQ(WrittenLbas(size), (std::vector<uint64_t>{64, 128, 0}));
        ASSERT_EQ(Undo().result, EditResult::Written);
        EXPECT_EQ(disk.bytes, changed.bytes);
    }
}

TEST(RestoreEdit, TheDiskAlreadyHoldingTheTableGivesNothingToWrite) {
    GptImage saved = Saved(512);
    auto file = ImageOf(saved.bytes, 512, TableKind::Gpt, GptSectors(saved));
    Prepare(saved.bytes, 512);
    auto shown = Shown(*file);
    RestoreOrder order;
    OrderRestore(*file, *shown, &order);
    EXPECT_EQ(order.count, 0u);
    EXPECT_EQ(Restore(*file, *shown, order).result, EditResult::DiskChanged);
    EXPECT_EQ(Fakes().disks[DRIVE].writes, 0u);
}

// What the user confirmed is what is written over: a disk that changed since, in a sector the
// restore writes or in one it leaves, another disk under the number, another sector size, and a
// copy that cannot be kept all write nothing.
TEST(RestoreEdit, RefusedWhereTheDiskIsNotWhatWasShown) {
    GptImage saved = Saved(512);
    GptImage changed = Changed(512);
    auto file = ImageOf(saved.bytes, 512, TableKind::Gpt, GptSectors(saved));
    struct Case {
        const char* name;
        void (*apply)(FakeDisk& disk);
        EditResult result;
    };
    const Case cases[] = {
        {"a written sector changed under the locks",
         [](FakeDisk& disk) {
             disk.bytesOnLock = disk.bytes;
             disk.bytesOnLock[512 + 100] ^= 1;
         },
         EditResult::DiskChanged},
        {"a sector left alone changed under the locks",
         [](FakeDisk& disk) {
             disk.bytesOnLock = disk.bytes;
             disk.bytesOnLock[512 * 20] ^= 1;
         },
         EditResult::DiskChanged},
        {"another disk under the number",
         [](FakeDisk& disk) {
             disk.identityChangesOnLock = true;
             disk.identityOnLock.hasSerial = true;
             std::strcpy(disk.identityOnLock.serial, "OTHER");
         },
         EditResult::DiskChanged},
        {"4096-byte sectors now", [](FakeDisk& disk) { disk.reported = {4096, 4096}; }, EditResult::DiskChanged},
        {"no copy can be kept", [](FakeDisk&) { Fakes().copyFails = true; }, EditResult::CopyFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk& disk = Prepare(changed.bytes, 512);
        disk.identity.hasSerial = true;
        std::strcpy(disk.identity.serial, "SAVED");
        file->identity = disk.identity;
        auto shown = Shown(*file);
        RestoreOrder order;
        OrderRestore(*file, *shown, &order);
        c.apply(disk);
        EXPECT_EQ(Restore(*file, *shown, order).result, c.result);
        EXPECT_EQ(disk.writes, 0u);
    }
}

// A restore's undo puts back only where the disk holds what the restore wrote or what was there.
TEST(RestoreEdit, UndoRefusedWhereASectorHoldsSomethingElse) {
    GptImage saved = Saved(512);
    GptImage changed = Changed(512);
    auto file = ImageOf(saved.bytes, 512, TableKind::Gpt, GptSectors(saved));
    FakeDisk& disk = Prepare(changed.bytes, 512);
    auto shown = Shown(*file);
    RestoreOrder order;
    OrderRestore(*file, *shown, &order);
    ASSERT_EQ(Restore(*file, *shown, order).result, EditResult::Written);
    disk.bytes[512 + 200] ^= 1;  // the primary header changed since
    static UndoPlan plan;
    UndoSkips skips;
    ClearUndoSkips(&skips);
    ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
    EXPECT_FALSE(DiskHoldsChange(plan));
    unsigned writes = disk.writes;
    EXPECT_EQ(UndoChange(plan, nullptr).result, EditResult::DiskChanged);
    EXPECT_EQ(disk.writes, writes);

    // A copy changed by hand is never used.
    disk.bytes[512 + 200] ^= 1;
    const std::vector<std::string> lines = RecordLines();
    ChangeLine first;
    ASSERT_TRUE(ParseChangeLine(lines[0].data(), lines[0].size(), &first));
    FindFakeFile(first.copy)->bytes[5] ^= 1;
    EXPECT_EQ(FindUndo(skips, &plan), UndoState::CopyDiffers);
}

#include "core/edits/restore_checks.h"

TEST(RestoreChecks, OnlyTheDiskTheTableWasSavedFrom) {
    GptImage saved = Saved(512);
    auto file = ImageOf(saved.bytes, 512, TableKind::Gpt, GptSectors(saved));
    file->identity.hasLength = true;
    file->identity.length = saved.bytes.size();
    file->identity.hasModel = true;
    std::strcpy(file->identity.model, "USB Flash Disk");
    file->identity.hasSerial = true;
    std::strcpy(file->identity.serial, "0123");
    const DiskIdentity same = file->identity;
    EXPECT_TRUE(IsDiskTableWasSavedFrom(*file, same, 512));
    struct Case {
        const char* name;
        void (*change)(DiskIdentity& now);
        unsigned sectorSize;
    };
    const Case cases[] = {
        {"another sector size", [](DiskIdentity&) {}, 4096},
        {"another length", [](DiskIdentity& now) { now.length += 512; }, 512},
        {"no length said now", [](DiskIdentity& now) { now.hasLength = false; }, 512},
        {"another model", [](DiskIdentity& now) { std::strcpy(now.model, "USB Flash Disk 2"); }, 512},
        {"another serial", [](DiskIdentity& now) { std::strcpy(now.serial, "0124"); }, 512},
        {"no serial said now", [](DiskIdentity& now) { now.hasSerial = false; }, 512},
    };
    for (const Case& c : cases) {
        DiskIdentity now = same;
        c.change(now);
        EXPECT_FALSE(IsDiskTableWasSavedFrom(*file, now, c.sectorSize)) << c.name;
    }
    // Said neither time: the same (the bus and removable take no part).
    DiskIdentity quiet = {};
    file->identity = quiet;
    quiet.hasBus = true;
    EXPECT_TRUE(IsDiskTableWasSavedFrom(*file, quiet, 512));
}

TEST(RestoreChecks, TablesOnlyWindowsManages) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        const uint64_t mb = (1 << 20) / size;
        struct Case {
            const char* type;
            unsigned index;
            ManagedTable expected;
        };
        const Case cases[] = {
            {BASIC_DATA, 5, ManagedTable::None},
            {"AF9B60A0-1431-4F62-BC68-3311714A69AD", 5, ManagedTable::Dynamic},
            {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", 127, ManagedTable::Dynamic},
            {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", 64, ManagedTable::StorageSpaces},
        };
        for (const Case& c : cases) {
            GptImage image = Saved(size);
            image.Use(c.index, c.type, 4 * mb, 5 * mb - 1);
            auto table = ImageOf(image.bytes, size, TableKind::Gpt, GptSectors(image));
            EXPECT_EQ(WindowsManagedTable(*table), c.expected) << c.type << " at " << c.index;
        }
        // An entry size of 256: the type is found at each entry's start, not in the middle of one.
        GptImage wide(size, size == 512 ? 16384 : 2048, 64, 256);
        wide.Use(3, "AF9B60A0-1431-4F62-BC68-3311714A69AD", 4 * mb, 5 * mb - 1);
        auto table = ImageOf(wide.bytes, size, TableKind::Gpt, GptSectors(wide));
        EXPECT_EQ(WindowsManagedTable(*table), ManagedTable::Dynamic);
        std::memmove(wide.Entry(true, 3) + 128, wide.Entry(true, 3), 16);
        std::memset(wide.Entry(true, 3), 0, 16);
        std::memcpy(wide.Entry(false, 3), wide.Entry(true, 3), 256);
        table = ImageOf(wide.bytes, size, TableKind::Gpt, GptSectors(wide));
        EXPECT_EQ(WindowsManagedTable(*table), ManagedTable::None) << "a type GUID's bytes in the middle of an entry";

        // An MBR or EBR entry of type 42; a boot record's bytes there are not an entry.
        LogicalDisk chain = ChainDisk(size);
        const SectorList sectors = {{TableSectorRole::SectorZero, 0}, {TableSectorRole::Ebr, 64}, {TableSectorRole::Ebr, 128}};
        EXPECT_EQ(WindowsManagedTable(*ImageOf(chain.bytes, size, TableKind::Dos, sectors)), ManagedTable::None);
        LogicalDisk dynamic = chain;
        dynamic.bytes[0x1BE + 4] = 0x42;
        EXPECT_EQ(WindowsManagedTable(*ImageOf(dynamic.bytes, size, TableKind::Dos, sectors)), ManagedTable::Dynamic);
        dynamic = chain;
        dynamic.bytes[chain.TypeOf6()] = 0x42;
        EXPECT_EQ(WindowsManagedTable(*ImageOf(dynamic.bytes, size, TableKind::Dos, sectors)), ManagedTable::Dynamic);
    }
}

#include "core/edits/restore_plan.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"

namespace {

bool ToString(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
    return true;
}

// The file Save table writes for the disk as the drive layer gives it now.
std::string SavedText(ReportLanguage language = ReportLanguage::English, bool withProblems = true) {
    static TableImage table;
    static TableCheck check;
    EXPECT_NE(ReadDriveTable(DRIVE, &table), TableReadResult::NoSectorZero);
    CheckTable(table, &check);
    if (!withProblems) check = TableCheck{};
    std::string text;
    EXPECT_TRUE(WriteTableText(table, check, UtcTime{2026, 12, 22, 7, 15, 30}, language, ToString, &text));
    return text;
}

RestoreVerdict Prepare(const std::string& text, RestoreWork* work) {
    return PrepareRestore(DRIVE, reinterpret_cast<const uint8_t*>(text.data()), text.size(), work);
}

std::unique_ptr<RestoreWork> NewWork() { return std::unique_ptr<RestoreWork>(new RestoreWork()); }

}  // namespace

TEST(RestorePlan, EachVerdictFromTheFilesBytesAndTheDiskAsItIs) {
    auto work = NewWork();
    GptImage saved = Saved(512);
    FakeDisk& disk = Prepare(saved.bytes, 512);
    disk.identity.hasSerial = true;
    std::strcpy(disk.identity.serial, "SAVED");
    const std::string text = SavedText();
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::AlreadyOnDisk);

    disk.bytes = Changed(512).bytes;
    ASSERT_EQ(Prepare(text, work.get()), RestoreVerdict::Ready);
    EXPECT_EQ(work->order.count, 4u);
    EXPECT_FALSE(work->failedAsSaved);
    EXPECT_EQ(work->file.drive, DRIVE);

    // The sfdisk part alone, a sector's digit changed, the file cut anywhere in its sectors.
    // A file of this program's cut before its sectors is one cut short; sfdisk's own dump has none.
    EXPECT_EQ(Prepare(text.substr(0, text.find("# morvane-table:")), work.get()), RestoreVerdict::Damaged);
    const size_t header = text.find("label:");
    EXPECT_EQ(Prepare(text.substr(header, text.find("# morvane-table:") - header), work.get()),
              RestoreVerdict::NoExactSectors);
    EXPECT_EQ(Prepare("label: gpt\n", work.get()), RestoreVerdict::NoExactSectors);
    std::string flipped = text;
    size_t digit = flipped.find("# 0000: ", flipped.find("role=primary-header")) + 8;
    flipped[digit] = flipped[digit] == '0' ? '1' : '0';
    EXPECT_EQ(Prepare(flipped, work.get()), RestoreVerdict::Damaged);
    for (size_t cut : {text.find("# morvane-sector:") + 10, text.size() / 2, text.size() - 5}) {
        EXPECT_EQ(Prepare(text.substr(0, cut), work.get()), RestoreVerdict::Damaged) << cut;
    }

    // Another disk: another serial, another length, another sector size.
    std::strcpy(disk.identity.serial, "OTHER");
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::OtherDisk);
    std::strcpy(disk.identity.serial, "SAVED");
    disk.identity.hasLength = true;
    disk.identity.length = disk.bytes.size();
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::OtherDisk) << "a length said now and not then";
    disk.identity.hasLength = false;
    disk.reported = {4096, 4096};
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::OtherDisk);
    disk.reported = {512, 512};

    // A disk made dynamic since, and a file of a dynamic disk.
    GptImage dynamic = Changed(512);
    dynamic.Use(4, "AF9B60A0-1431-4F62-BC68-3311714A69AD", 8192, 9215);
    disk.bytes = dynamic.bytes;
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::Dynamic);
    const std::string dynamicText = SavedText();
    disk.bytes = saved.bytes;
    EXPECT_EQ(Prepare(dynamicText, work.get()), RestoreVerdict::Dynamic);
    GptImage pool = Saved(512);
    pool.Use(4, "E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", 8192, 9215);
    disk.bytes = pool.bytes;
    EXPECT_EQ(Prepare(SavedText(), work.get()), RestoreVerdict::StoragePool);
}

// A table that fails the checks is put back only where it failed them so when it was saved (its
// problem lines, in either language, are in the file), and then only once asked.
TEST(RestorePlan, ATableThatDoesNotCheckOnlyAsItWasSaved) {
    auto work = NewWork();
    GptImage overlapping = Saved(512);
    overlapping.Use(2, LINUX_FS, 3000, 5000);  // over partition 2 (4096 to 6143)
    FakeDisk& disk = Prepare(overlapping.bytes, 512);
    for (ReportLanguage language : {ReportLanguage::English, ReportLanguage::Japanese}) {
        const std::string text = SavedText(language);
        disk.bytes = Changed(512).bytes;
        ASSERT_EQ(Prepare(text, work.get()), RestoreVerdict::Ready);
        EXPECT_TRUE(work->failedAsSaved);
        ASSERT_NE(work->check.count, 0u);
        EXPECT_EQ(work->check.problems[0].id, TableProblemId::GptOverlap);
        disk.bytes = overlapping.bytes;
    }
    // Saved without its problem lines, as a file from before the checks found them.
    const std::string unchecked = SavedText(ReportLanguage::English, false);
    disk.bytes = Changed(512).bytes;
    EXPECT_EQ(Prepare(unchecked, work.get()), RestoreVerdict::DoesNotCheck);
}

// A chain of more logical partitions than the walk follows was saved as far as it followed: put
// back, it would be a chain cut short. A file that leaves out an array too large to save holds no
// whole table at all.
TEST(RestorePlan, ATableLargerThanOneChangeWritesIsRefused) {
    auto work = NewWork();
    // 130 logical partitions, each EBR followed by its partition of two sectors.
    const unsigned logical = LOGICAL_PARTITION_LIMIT + 2;
    const uint32_t first = 2048;
    std::vector<uint8_t> bytes(size_t(first + 4 * logical + 64) * 512, 0);
    auto entry = [&](uint64_t lba, unsigned k, uint8_t type, uint32_t start, uint32_t count) {
        uint8_t* e = &bytes[size_t(lba * 512 + 0x1BE + 16 * k)];
        e[4] = type;
        for (int i = 0; i < 4; ++i) e[8 + i] = uint8_t(start >> (8 * i)), e[12 + i] = uint8_t(count >> (8 * i));
        bytes[size_t(lba * 512 + 0x1FE)] = 0x55;
        bytes[size_t(lba * 512 + 0x1FF)] = 0xAA;
    };
    entry(0, 0, 0x05, first, 4 * logical);
    for (unsigned k = 0; k < logical; ++k) {
        entry(first + 4 * k, 0, 0x83, 1, 2);
        if (k + 1 < logical) entry(first + 4 * k, 1, 0x05, 4 * (k + 1), 4);
    }
    Prepare(bytes, 512);
    const std::string text = SavedText();
    Fakes().disks[DRIVE].bytes[first * 512 + 0x1BE + 4] = 0x07;  // anything changed since
    EXPECT_EQ(Prepare(text, work.get()), RestoreVerdict::TooLarge);

    // 256 entries: an array of 32 KiB, more than a table holds.
    GptImage large(512, 16384, 256, 128);
    large.Use(0, BASIC_DATA, 2048, 4095);
    Prepare(large.bytes, 512);
    EXPECT_EQ(Prepare(SavedText(), work.get()), RestoreVerdict::Damaged);
}

#include "core/edits/restore_mounts.h"

namespace {

// The partitions a restore from now to after shows, as its plan of letters asks for their letters.
std::vector<TablePartition> g_asked;
char Asked(const TablePartition& part, const void*) {
    g_asked.push_back(part);
    return 'E';
}
unsigned PartitionsShownByRestore(const TableImage& now, const TableImage& after, TablePartition* out, unsigned max) {
    static RestoreLetters letters;
    g_asked.clear();
    PlanRestoreLetters(SourceOf(now), SourceOf(after), Asked, nullptr, &letters);
    EXPECT_EQ(letters.showCount, g_asked.size());
    unsigned count = 0;
    for (; count < g_asked.size() && count < max; ++count) out[count] = g_asked[count];
    return count;
}

}  // namespace

// The partitions a restore makes Windows mount again, where the disk now holds one it does not
// mount at the same place, each named as its hide would be: an MBR entry, a logical partition in
// its EBR, a GPT partition by its number.
TEST(RestoreMounts, ThePartitionsWindowsMountsAgainNamedAsTheirHides) {
    LogicalDisk saved = ChainDisk(512);  // primary 0 NTFS, logical 5 NTFS, logical 6 Linux
    LogicalDisk hidden = saved;
    hidden.bytes[0x1BE + 4] = 0x17;
    hidden.bytes[saved.TypeOf5()] = 0x17;
    const SectorList sectors = {{TableSectorRole::SectorZero, 0}, {TableSectorRole::Ebr, 64}, {TableSectorRole::Ebr, 128}};
    auto now = ImageOf(hidden.bytes, 512, TableKind::Dos, sectors);
    auto after = ImageOf(saved.bytes, 512, TableKind::Dos, sectors);
    TablePartition shown[8];
    ASSERT_EQ(PartitionsShownByRestore(*now, *after, shown, 8), 2u);
    EXPECT_EQ(shown[0].kind, ChangeKind::Rewrite);
    EXPECT_EQ(shown[0].place, 0u);
    EXPECT_EQ(shown[0].sector, 0u);
    EXPECT_EQ(shown[0].extent.offset, 8u * 512);
    EXPECT_EQ(shown[1].place, 0u);
    EXPECT_EQ(shown[1].sector, 64u);
    // The other way round, nothing is shown; nor where nothing changes.
    EXPECT_EQ(PartitionsShownByRestore(*after, *now, shown, 8), 0u);
    EXPECT_EQ(PartitionsShownByRestore(*after, *after, shown, 8), 0u);

    GptImage gptSaved = Saved(512);
    GptImage gptHidden = Saved(512);
    gptHidden.Use(0, BASIC_DATA, 2048, 4095, GPT_ATTRIBUTE_HIDDEN, u"Data");
    auto gptNow = ImageOf(gptHidden.bytes, 512, TableKind::Gpt, GptSectors(gptHidden));
    auto gptAfter = ImageOf(gptSaved.bytes, 512, TableKind::Gpt, GptSectors(gptSaved));
    ASSERT_EQ(PartitionsShownByRestore(*gptNow, *gptAfter, shown, 8), 1u);
    EXPECT_EQ(shown[0].kind, ChangeKind::GptAttributes);
    EXPECT_EQ(shown[0].place, 1u);
    EXPECT_EQ(shown[0].extent.offset, 2048u * 512);
    EXPECT_EQ(shown[0].extent.length, 2048u * 512);
    // Windows mounts no partition it must leave to the platform (bit 0), as no GPT edit counts it.
    gptHidden.Use(0, BASIC_DATA, 2048, 4095, 1, u"Data");
    gptNow = ImageOf(gptHidden.bytes, 512, TableKind::Gpt, GptSectors(gptHidden));
    EXPECT_EQ(PartitionsShownByRestore(*gptNow, *gptAfter, shown, 8), 1u);
    // A partition moved elsewhere is a new one: Windows mounts it by itself.
    gptHidden.Use(0, BASIC_DATA, 2056, 4095, GPT_ATTRIBUTE_HIDDEN, u"Data");
    gptNow = ImageOf(gptHidden.bytes, 512, TableKind::Gpt, GptSectors(gptHidden));
    EXPECT_EQ(PartitionsShownByRestore(*gptNow, *gptAfter, shown, 8), 0u);
}

namespace {

// A disk whose table a restore changes in the mounting of two partitions, each under a volume with
// a letter: an MBR disk's primary entry 0 and logical partition 5, or a GPT disk's two basic-data
// partitions, mounted on the disk now and hidden in the file (or the other way round).
struct TwoPartitions {
    std::vector<uint8_t> mounted;
    std::vector<uint8_t> hidden;
    TableKind kind;
    SectorList sectors;
    DiskRange extents[2];
    const char* places[2];  // as the restore's lines name each
};

TwoPartitions Mbr(unsigned size) {
    LogicalDisk disk = ChainDisk(size);  // primary 0 NTFS at 8, logical 5 NTFS at 72, logical 6 Linux
    TwoPartitions two = {disk.bytes, disk.bytes, TableKind::Dos,
                         {{TableSectorRole::SectorZero, 0}, {TableSectorRole::Ebr, 64}, {TableSectorRole::Ebr, 128}},
                         {{8ull * size, 48ull * size}, {72ull * size, 40ull * size}},
                         {" hid entry=0 at=", " hid sector=64 entry=0 at="}};
    two.hidden[0x1BE + 4] = 0x17;
    two.hidden[disk.TypeOf5()] = 0x17;
    return two;
}

TwoPartitions Gpt(unsigned size) {
    const uint64_t mb = (1 << 20) / size;
    GptImage mounted(size, size == 512 ? 16384 : 2048);
    mounted.Use(0, BASIC_DATA, mb, 2 * mb - 1, 0, u"One").Use(2, BASIC_DATA, 2 * mb, 3 * mb - 1, 0, u"Three");
    GptImage hidden = mounted;
    hidden.Use(0, BASIC_DATA, mb, 2 * mb - 1, GPT_ATTRIBUTE_HIDDEN, u"One")
        .Use(2, BASIC_DATA, 2 * mb, 3 * mb - 1, GPT_ATTRIBUTE_HIDDEN, u"Three");
    return TwoPartitions{mounted.bytes, hidden.bytes, TableKind::Gpt, GptSectors(mounted),
                         {{1ull << 20, 1ull << 20}, {2ull << 20, 1ull << 20}},
                         {" hid partition=1 at=", " hid partition=3 at="}};
}

// The disk prepared with one table, a volume with a letter (E:, F:) or none over each partition,
// and the restore to the other table planned with its letters as the flow plans them.
struct Planned {
    std::unique_ptr<TableImage> file;
    std::unique_ptr<TableImage> shown;
    RestoreOrder order;
    RestoreLetters letters;
};

Planned PlanRestore(const TwoPartitions& two, unsigned size, const std::vector<uint8_t>& from,
                    const std::vector<uint8_t>& to, const char letters[2]) {
    Prepare(from, size);
    for (unsigned i = 0; i < 2; ++i) {
        FakeVolume volume;
        volume.extents = {DiskExtent{DRIVE, two.extents[i].offset, two.extents[i].length}};
        volume.letter = letters[i];
        Fakes().volumes.push_back(volume);
    }
    Planned planned;
    planned.file = ImageOf(to, size, two.kind, two.sectors);
    planned.shown = Shown(*planned.file);
    OrderRestore(*planned.file, *planned.shown, &planned.order);
    auto now = ImageOf(from, size, two.kind, two.sectors);
    PlanRestoreLetters(SourceOf(*now), SourceOf(*planned.file), [](const TablePartition&, const void*) { return '\0'; },
                       nullptr, &planned.letters);
    return planned;
}

// The pending lines that name a partition hidden there with that letter.
unsigned LinesHiding(const char* place, char letter) {
    unsigned count = 0;
    for (const std::string& line : RecordLines()) {
        size_t at = line.find(place);
        if (line.find(" pending ") == std::string::npos || at == std::string::npos) continue;
        size_t next = line.find(" hid ", at + 1);
        std::string hide = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (hide.find(std::string(" letter=") + letter + ":") != std::string::npos) ++count;
    }
    return count;
}

}  // namespace

// A restore that makes Windows stop mounting two partitions takes both letters once it is on the
// disk, naming each in its lines, and Ctrl+Z gives both back; a restore stopped part way takes
// none.
TEST(RestoreLetters, ARestoreThatHidesTwoPartitionsTakesBothLettersAndCtrlZGivesThemBack) {
    for (TwoPartitions (*make)(unsigned) : {Mbr, Gpt}) {
        for (unsigned size : {512u, 4096u}) {
            const TwoPartitions two = make(size);
            SCOPED_TRACE(std::string(two.kind == TableKind::Gpt ? "GPT " : "MBR ") + std::to_string(size));
            Planned planned = PlanRestore(two, size, two.mounted, two.hidden, "EF");
            ASSERT_EQ(planned.letters.hideCount, 2u);
            EditOutcome outcome = Restore(*planned.file, *planned.shown, planned.order, &planned.letters);
            ASSERT_EQ(outcome.result, EditResult::Written);
            EXPECT_EQ(outcome.letterTrouble, LetterTrouble::None);
            EXPECT_EQ(Fakes().disks[DRIVE].bytes, two.hidden);
            for (unsigned i = 0; i < 2; ++i) {
                EXPECT_EQ(Fakes().volumes[i].letter, 0) << i;
                EXPECT_TRUE(Fakes().volumes[i].noLetterEntry) << i;
            }
            EXPECT_EQ(LinesHiding(two.places[0], 'E'), 1u);
            EXPECT_EQ(LinesHiding(two.places[1], 'F'), 1u);

            ASSERT_EQ(Undo().result, EditResult::Written);
            EXPECT_EQ(Fakes().disks[DRIVE].bytes, two.mounted);
            EXPECT_EQ(Fakes().volumes[0].letter, 'E');
            EXPECT_EQ(Fakes().volumes[1].letter, 'F');

            // Stopped after its first write: no letter is taken, and its undo leaves them.
            planned = PlanRestore(two, size, two.mounted, two.hidden, "EF");
            Fakes().disks[DRIVE].writesTaken = 1;
            ASSERT_EQ(Restore(*planned.file, *planned.shown, planned.order, &planned.letters).result,
                      EditResult::WriteFailed);
            Fakes().disks[DRIVE].writesTaken = ~0u;
            EXPECT_EQ(Fakes().volumes[0].letter, 'E');
            EXPECT_EQ(Fakes().volumes[1].letter, 'F');
            ASSERT_EQ(Undo(1).result, EditResult::Written);
            EXPECT_EQ(Fakes().disks[DRIVE].bytes, two.mounted);
            EXPECT_EQ(Fakes().volumes[0].letter, 'E');
            EXPECT_EQ(Fakes().volumes[1].letter, 'F');
        }
    }
}

// A letter the system keeps is named in the outcome, as a hide's is; the other is taken.
TEST(RestoreLetters, ALetterThatCannotBeRemovedIsNamed) {
    for (TwoPartitions (*make)(unsigned) : {Mbr, Gpt}) {
        const TwoPartitions two = make(512);
        SCOPED_TRACE(two.kind == TableKind::Gpt ? "GPT" : "MBR");
        Planned planned = PlanRestore(two, 512, two.mounted, two.hidden, "EF");
        Fakes().volumes[1].removeFails = true;
        EditOutcome outcome = Restore(*planned.file, *planned.shown, planned.order, &planned.letters);
        ASSERT_EQ(outcome.result, EditResult::Written);
        EXPECT_EQ(outcome.letterTrouble, LetterTrouble::NotRemoved);
        EXPECT_EQ(outcome.letter, 'F');
        EXPECT_EQ(Fakes().volumes[0].letter, 0);
        EXPECT_EQ(Fakes().volumes[1].letter, 'F');
    }
}

// Ctrl+Z of a restore that made Windows mount two partitions again, each given back its hide's
// letter, takes those letters, as the undo of a show does, and its lines name them for the show
// after it; a partition whose volume has no letter is still named.
TEST(RestoreLetters, CtrlZOfARestoreThatShowedTwoPartitionsTakesTheirLetters) {
    for (TwoPartitions (*make)(unsigned) : {Mbr, Gpt}) {
        for (unsigned size : {512u, 4096u}) {
            const TwoPartitions two = make(size);
            SCOPED_TRACE(std::string(two.kind == TableKind::Gpt ? "GPT " : "MBR ") + std::to_string(size));
            const char none[2] = {0, 0};
            Planned planned = PlanRestore(two, size, two.hidden, two.mounted, none);
            EXPECT_EQ(planned.letters.hideCount, 0u);
            planned.letters.showCount = 1;
            planned.letters.shows[0] = PlannedShow{two.extents[0], 'G'};
            ASSERT_EQ(Restore(*planned.file, *planned.shown, planned.order, &planned.letters).result,
                      EditResult::Written);
            EXPECT_EQ(Fakes().volumes[0].letter, 'G');
            EXPECT_EQ(Fakes().volumes[1].letter, 0);

            EditOutcome undone = Undo();
            ASSERT_EQ(undone.result, EditResult::Written);
            EXPECT_EQ(undone.letterTrouble, LetterTrouble::None);
            EXPECT_EQ(Fakes().disks[DRIVE].bytes, two.hidden);
            EXPECT_EQ(Fakes().volumes[0].letter, 0);
            EXPECT_TRUE(Fakes().volumes[0].noLetterEntry);
            EXPECT_EQ(LinesHiding(two.places[0], 'G'), 1u);
            unsigned named = 0;
            for (const std::string& line : RecordLines()) named += line.find(two.places[1]) != std::string::npos;
            EXPECT_EQ(named, 1u) << "the partition without a letter";
        }
    }
}
