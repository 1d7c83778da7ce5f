// Changing a GPT partition's type over the fake drive layer: the code as typed, the types refused,
// the bytes written (the type GUID, the type's attribute bits cleared) and given back by the undo,
// the record lines, and what an undo of a type change may take from its copies.
#include "core/edits/gpt_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/changes/change_record.h"
#include "core/edits/undo.h"
#include "core/gpt/gpt_types.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"

namespace {

constexpr unsigned DRIVE = 2;
constexpr char LDM_DATA[] = "AF9B60A0-1431-4F62-BC68-3311714A69AD";

// Partition 1: basic data with bit 0 (the partition's own), bit 60 read-only and bit 63 no letter
// (the type's); partition 2 an EFI system partition with a bit of its type set.
constexpr uint64_t DATA_BITS = GPT_ATTRIBUTE_REQUIRED | GPT_ATTRIBUTE_READ_ONLY | GPT_ATTRIBUTE_NO_DRIVE_LETTER;
GptImage Disk(unsigned sectorSize = 512) {
    const uint64_t mb = (1 << 20) / sectorSize;
    GptImage image(sectorSize, sectorSize == 512 ? 16384 : 2048);
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, DATA_BITS, u"Data").Use(1, EFI_SYSTEM, 2 * mb, 3 * mb - 1, 1ull << 50);
    return image;
}

std::vector<uint8_t> Retyped(GptImage image, unsigned index, const char* type, uint64_t attributes) {
    std::vector<uint8_t> guid = GptImage::Guid(type);
    for (bool primary : {true, false}) {
        std::memcpy(image.Entry(primary, index), guid.data(), 16);
        GptImage::Put(image.Entry(primary, index) + 48, attributes, 8);
    }
    image.Seal();
    return image.bytes;
}

FakeDisk& Prepare(const std::vector<uint8_t>& bytes, unsigned sectorSize) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, bytes);
    disk.reported = {sectorSize, sectorSize};
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    Fakes().editCalls.clear();
    return disk;
}

template <typename Cycle>
EditOutcome WithFiles(Cycle cycle) {
    ChangeFiles files;
    EXPECT_TRUE(OpenChangeFiles(&files));
    EditOutcome outcome = cycle(&files);
    CloseChangeFiles(&files);
    return outcome;
}

EditOutcome ChangeType(unsigned number, const char* type) {
    std::vector<uint8_t> guid = GptImage::Guid(type);
    return WithFiles([&](ChangeFiles* files) { return EditGptType(DRIVE, number, guid.data(), files); });
}

bool HasWrites() {
    return std::any_of(Fakes().editCalls.begin(), Fakes().editCalls.end(),
                       [](const std::string& c) { return c.rfind("write", 0) == 0; });
}

}  // namespace

TEST(GptTypeCode, ExactlyFourHexDigitsOfACatalogueType) {
    struct Case {
        const char* typed;
        const char* code;  // null: refused
    } cases[] = {
        {"0700", "0700"}, {" ef00 ", "EF00"}, {"\t8300\r\n", "8300"}, {"Ef00", "EF00"}, {"2700", "2700"},
        {"700", nullptr}, {"07000", nullptr}, {"0x07", nullptr}, {"zzzz", nullptr}, {"", nullptr},
        {"    ", nullptr}, {"07 00", nullptr}, {"+700", nullptr}, {"-700", nullptr},
        {"1234", nullptr},  // four digits, but no type of the catalogue
        {"FFFF", nullptr}, {"０７００", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        uint8_t guid[GPT_GUID_SIZE] = {};
        GptTypeName name = {};
        ASSERT_EQ(ParseGptTypeCode(c.typed, guid, &name), c.code != nullptr);
        if (c.code == nullptr) continue;
        EXPECT_STREQ(name.code, c.code);
        EXPECT_STREQ(DescribeGptType(guid).code, c.code);
    }
    uint8_t guid[GPT_GUID_SIZE];
    GptTypeName name;
    ASSERT_TRUE(ParseGptTypeCode("8300", guid, &name));
    EXPECT_EQ(std::vector<uint8_t>(guid, guid + 16), GptImage::Guid(LINUX_FS));
    EXPECT_STREQ(name.name, "Linux filesystem");
    EXPECT_FALSE(ParseGptTypeCode(nullptr, guid, &name));
}

// Known by their GUID whatever the list names them: cluster metadata and shadow copy are no
// types of the table (their rows show "????") and are refused all the same, each named for the box.
TEST(GptTypeCode, TheTypesWindowsOwnsAreKnownByTheirGuidAlone) {
    const struct {
        const char* guid;
        const char* code;  // "" where the table has none
        const char* name;
    } owned[] = {
        {MS_RESERVED, "0C01", "Microsoft reserved"},
        {LDM_DATA, "4200", "Windows LDM data"},
        {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "4201", "Windows LDM metadata"},
        {"E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", "4202", "Windows Storage Spaces"},
        {CLUSTER_METADATA, "", "Windows cluster metadata"},
        {"CADDEBF1-4400-4DE8-B103-12117DCF3CCF", "", "Windows shadow copy"},
    };
    for (const auto& c : owned) {
        SCOPED_TRACE(c.guid);
        std::vector<uint8_t> guid = GptImage::Guid(c.guid);
        GptTypeName named = {nullptr, nullptr};
        ASSERT_TRUE(IsWindowsManagedGptType(guid.data(), &named));
        EXPECT_STREQ(named.code, c.code);
        EXPECT_STREQ(named.name, c.name);
        // Where the list names the type, the box names it the same way.
        GptTypeName listed = DescribeGptType(guid.data());
        EXPECT_STREQ(listed.code, c.code[0] != '\0' ? c.code : "????");
        if (c.code[0] != '\0') EXPECT_STREQ(listed.name, c.name);
    }
    for (const char* type : {BASIC_DATA, EFI_SYSTEM, RECOVERY, LINUX_FS, "558D43C5-A1AC-43C0-AAC8-D1472B2923D1",
                             "DB97DBA9-0840-4BAE-97F0-FFB9A327C7E0", "00000000-0000-0000-0000-000000000000"}) {
        GptTypeName named = {"unset", "unset"};
        EXPECT_FALSE(IsWindowsManagedGptType(GptImage::Guid(type).data(), &named)) << type;
        EXPECT_STREQ(named.code, "unset") << type;
    }
}

// Windows mounts basic data alone, and of it neither a hidden partition nor one the platform
// requires, whatever the other bits.
TEST(GptTypeCode, WindowsMountsBasicDataThatIsNeitherHiddenNorRequired) {
    const struct {
        const char* type;
        uint64_t attributes;
        bool mounted;
    } cases[] = {
        {BASIC_DATA, 0, true},
        {BASIC_DATA, GPT_ATTRIBUTE_READ_ONLY | GPT_ATTRIBUTE_NO_DRIVE_LETTER | (uint64_t(1) << 1), true},
        {BASIC_DATA, GPT_ATTRIBUTE_HIDDEN, false},
        {BASIC_DATA, GPT_ATTRIBUTE_REQUIRED, false},
        {RECOVERY, 0, false},
        {EFI_SYSTEM, 0, false},
        {LINUX_FS, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsMountsGptPartition(GptImage::Guid(c.type).data(), c.attributes), c.mounted)
            << c.type << " " << std::hex << c.attributes;
    }
}

TEST(GptTypeCode, WhatWasTypedIsShownSafeAndShort) {
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"  zz  ", "zz"}, {"", ""}, {"%s%d%n", "%s%d%n"}, {"07\x01" "0", "07?0"}, {"a\nb", "a?b"},
        // A code page 932 character: its lead byte shown as '?', its trail byte (here a backslash,
        // printable) as it is; nothing of it can pass for a line end or a mark.
        {"\x95\x5C", "?\\"},
        {"0123456789ABCDEF", "0123456789ABCDEF"}, {"0123456789ABCDEFG", "0123456789ABCDEF..."},
        {"\x7F\xFF", "??"},
    };
    for (const Case& c : cases) {
        char shown[GPT_TYPED_SHOWN_SIZE];
        std::memset(shown, 'x', sizeof shown);
        ShownTypedCode(c.typed, shown);
        EXPECT_STREQ(shown, c.shown) << c.typed;
    }
    std::string endless(100000, '7');
    char shown[GPT_TYPED_SHOWN_SIZE];
    ShownTypedCode(endless.c_str(), shown);
    EXPECT_EQ(std::string(shown), std::string(GPT_TYPED_SHOWN, '7') + "...");
}

TEST(GptTypeEdit, WritesTheTypeInBothCopiesClearsItsBitsAndTheUndoGivesThemBack) {
    struct Case {
        unsigned size;
        unsigned number;
        const char* from;
        const char* to;
        uint64_t before;
        uint64_t after;
    } cases[] = {
        {512, 1, BASIC_DATA, LINUX_FS, DATA_BITS, GPT_ATTRIBUTE_REQUIRED},
        {4096, 1, BASIC_DATA, RECOVERY, DATA_BITS, GPT_ATTRIBUTE_REQUIRED},
        {512, 2, EFI_SYSTEM, BASIC_DATA, 1ull << 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.to);
        GptImage image = Disk(c.size);
        FakeDisk& disk = Prepare(image.bytes, c.size);
        ASSERT_EQ(ChangeType(c.number, c.to).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, Retyped(image, c.number - 1, c.to, c.after));
        // The whole change in its lines: both GUIDs and both attribute values on each of the four.
        UndoPlan plan;
        UndoSkips skips = {};
        ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
        ASSERT_EQ(plan.gpt.count, 4u);
        for (unsigned i = 0; i < plan.gpt.count; ++i) {
            const ChangeLine& line = plan.gpt.parts[i].line;
            EXPECT_TRUE(line.typeChange);
            EXPECT_EQ(std::vector<uint8_t>(line.oldType, line.oldType + 16), GptImage::Guid(c.from));
            EXPECT_EQ(std::vector<uint8_t>(line.newType, line.newType + 16), GptImage::Guid(c.to));
            EXPECT_EQ(line.oldAttributes, c.before);
            EXPECT_EQ(line.newAttributes, c.after);
            EXPECT_EQ(line.partition, c.number);
        }
        ASSERT_TRUE(DiskHoldsChange(plan));
        ASSERT_EQ(WithFiles([&](ChangeFiles* files) { return UndoChange(plan, files); }).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, image.bytes);
        // The undo is a type change of its own, the other way.
        ScanDrives([](const DiskRow&, void*) {}, nullptr);
        EXPECT_EQ(ListedGptRow(DRIVE, c.number)->attributes, c.before);
    }
}

TEST(GptTypeEdit, NothingIsWrittenForTheSameTypeNoTypeOrADamagedTable) {
    GptImage image = Disk();
    FakeDisk& disk = Prepare(image.bytes, 512);
    EXPECT_EQ(ChangeType(1, BASIC_DATA).result, EditResult::DiskChanged);
    EXPECT_EQ(ChangeType(3, LINUX_FS).result, EditResult::DiskChanged);  // no such partition
    const uint8_t unused[GPT_GUID_SIZE] = {};
    EXPECT_EQ(WithFiles([&](ChangeFiles* files) { return EditGptType(DRIVE, 1, unused, files); }).result,
              EditResult::DiskChanged);
    EXPECT_EQ(WithFiles([&](ChangeFiles* files) { return EditGptType(DRIVE, 1, nullptr, files); }).result,
              EditResult::DiskChanged);
    EXPECT_FALSE(HasWrites());
    EXPECT_EQ(disk.bytes, image.bytes);

    // A disk changed since the listing: its type is no longer the one listed.
    std::vector<uint8_t> other = Retyped(image, 0, RECOVERY, 0);
    Prepare(image.bytes, 512).bytes = other;
    EXPECT_EQ(ChangeType(1, LINUX_FS).result, EditResult::DiskChanged);
    EXPECT_EQ(Fakes().disks[DRIVE].bytes, other);

    GptImage damaged = Disk();
    damaged.Entry(false, 0)[70] ^= 1;  // the backup array's CRC fails
    FakeDisk& bad = Prepare(damaged.bytes, 512);
    ASSERT_EQ(ListedGptOf(DRIVE).problem, GptProblem::BackupBad);
    EXPECT_EQ(ChangeType(1, LINUX_FS).result, EditResult::DiskChanged);
    EXPECT_FALSE(HasWrites());
    EXPECT_EQ(bad.bytes, damaged.bytes);
}

// A change stopped after each of its writes is taken back to the image byte for byte.
TEST(GptTypeEdit, AChangeStoppedAfterEachWriteIsTakenBack) {
    for (unsigned taken = 1; taken <= 4; ++taken) {
        SCOPED_TRACE(taken);
        GptImage image = Disk();
        FakeDisk& disk = Prepare(image.bytes, 512);
        disk.writesTaken = taken;
        EXPECT_EQ(ChangeType(1, LINUX_FS).result, taken == 4 ? EditResult::Written : EditResult::WriteFailed);
        disk.writesTaken = ~0u;
        ScanDrives([](const DiskRow&, void*) {}, nullptr);
        UndoPlan plan;
        UndoSkips skips = {};
        ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
        ASSERT_EQ(WithFiles([&](ChangeFiles* files) { return UndoChange(plan, files); }).result, EditResult::Written);
        EXPECT_EQ(disk.bytes, image.bytes);
    }
}

// What the undo may take from a copy that differs from its sector: in the entry's sector, the
// attributes for a hide, and the type GUID too for a change of type; nothing else of the entry.
TEST(GptTypeEdit, AnUndoTakesTheTypeBytesOnlyFromATypeChangesCopies) {
    struct Case {
        const char* what;
        size_t offset;  // into the changed entry
        bool fitsTypeChange;
        bool fitsHide;
    } cases[] = {
        {"a type byte", GPT_ENTRY_TYPE_GUID + 3, true, false},
        {"the type's last byte", GPT_ENTRY_TYPE_GUID + 15, true, false},
        {"an attribute byte", GPT_ENTRY_ATTRIBUTES + 7, true, true},
        {"the unique GUID's first byte", GPT_ENTRY_UNIQUE_GUID, false, false},
        {"the first LBA", GPT_ENTRY_FIRST_LBA, false, false},
        {"the name", GPT_ENTRY_NAME, false, false},
        {"the next entry's type", GPT_MIN_ENTRY_SIZE + GPT_ENTRY_TYPE_GUID, false, false},
    };
    for (bool typeChange : {true, false}) {
        GptImage image = Disk();
        FakeDisk& disk = Prepare(image.bytes, 512);
        EditOutcome outcome = typeChange ? ChangeType(1, LINUX_FS)
                                         : WithFiles([](ChangeFiles* files) { return EditGptAttributes(DRIVE, 1, true, files); });
        ASSERT_EQ(outcome.result, EditResult::Written);
        UndoPlan plan;
        UndoSkips skips = {};
        ASSERT_EQ(FindUndo(skips, &plan), UndoState::Ready);
        // The primary array's sector, the third part: what the disk holds there now.
        const GptUndoPart& part = plan.gpt.parts[2];
        ASSERT_EQ(part.line.sector, 2u);
        std::vector<uint8_t> sector(disk.bytes.begin() + 1024, disk.bytes.begin() + 1536);
        EXPECT_TRUE(CopyFitsSector(plan.gpt, part, sector.data(), 512));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(typeChange ? "type change, " : "hide, ") + c.what);
            std::vector<uint8_t> other = sector;
            other[c.offset] ^= 0x5A;
            EXPECT_EQ(CopyFitsSector(plan.gpt, part, other.data(), 512), typeChange ? c.fitsTypeChange : c.fitsHide);
        }
    }
}

// A record whose parts do not all say the change was one of type (edited by hand, or by another
// program) is not what the change wrote: the undo refuses it rather than take the type bytes of
// some copies and not of others.
TEST(GptTypeEdit, AnUndoRefusesPartsThatDisagreeOnTheType) {
    for (const char* edit : {"drop", "other type"}) {
        SCOPED_TRACE(edit);
        GptImage image = Disk();
        FakeDisk& disk = Prepare(image.bytes, 512);
        ASSERT_EQ(ChangeType(1, LINUX_FS).result, EditResult::Written);
        FakeFile* record = FindFakeFile(FakeRecordName());
        ASSERT_NE(record, nullptr);
        std::string text(record->bytes.begin(), record->bytes.end());
        // The second pending line: the backup header's.
        size_t second = text.find(" pending ", text.find(" pending ") + 1);
        size_t type = text.find(" type=", second);
        ASSERT_NE(type, std::string::npos);
        if (std::string(edit) == "drop") {
            text.erase(type, text.find(" wrote=", type) - type);
        } else {
            size_t arrow = text.find("->", type);
            text.replace(arrow + 2, 8, "933AC7E1");  // Linux /home in place of Linux filesystem
        }
        record->bytes.assign(text.begin(), text.end());
        const std::vector<uint8_t> changed = disk.bytes;
        UndoPlan plan;
        UndoSkips skips = {};
        EXPECT_EQ(FindUndo(skips, &plan), UndoState::CopyDiffers);
        EXPECT_EQ(disk.bytes, changed);
    }
}
