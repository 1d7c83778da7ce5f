// The whole table: read from a disk, checked, saved as text and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/changes/crc32.h"
#include "core/gpt/gpt.h"
#include "core/listing/listed_gpt.h"
#include "core/table/table_checks.h"
#include "core/table/table_file.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "tests/fakes/disks.h"
#include "tests/fakes/gpt_images.h"
#include "tests/fakes/logical_images.h"
#include "tests/fakes/sectors.h"

namespace {



// Room of the size the program keeps in static storage, never on the stack.
TableImage g_image;
TableImage g_back;
TableCheck g_check;

bool ToString(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
    return true;
}

DiskIdentity Identity(uint64_t length) {
    DiskIdentity identity = {};
    identity.hasLength = true;
    identity.length = length;
    identity.hasModel = true;
    std::strcpy(identity.model, "Maker \"Disk\" \\ 1");
    identity.hasSerial = true;
    std::strcpy(identity.serial, "SN-42");
    identity.hasBus = true;
    identity.bus = 7;
    identity.removable = true;
    return identity;
}

TableReadResult Read(const std::vector<uint8_t>& bytes, unsigned size, ImageReader* reader = nullptr) {
    ImageReader own(bytes, size);
    if (reader == nullptr) reader = &own;
    return ReadTableImage(3, Identity(bytes.size()), size, bytes.size() / size, ImageReader::Read, reader, &g_image);
}

std::string Saved(ReportLanguage language = ReportLanguage::English) {
    CheckTable(g_image, &g_check);
    std::string text;
    const UtcTime when = {2026, 12, 31, 9, 8, 7};
    EXPECT_TRUE(WriteTableText(g_image, g_check, when, language, ToString, &text));
    return text;
}

TableFileVerdict ReadBack(const std::string& text) {
    return ReadTableFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &g_back);
}

std::vector<TableSectorRole> Roles(const TableImage& table) {
    std::vector<TableSectorRole> roles;
    for (unsigned i = 0; i < table.count; ++i) roles.push_back(table.sectors[i].role);
    return roles;
}

void ExpectSameImage(const TableImage& a, const TableImage& b) {
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(a.sectorSize, b.sectorSize);
    EXPECT_EQ(a.diskSectors, b.diskSectors);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.drive, b.drive);
    EXPECT_STREQ(a.identity.model, b.identity.model);
    EXPECT_STREQ(a.identity.serial, b.identity.serial);
    EXPECT_EQ(a.identity.length, b.identity.length);
    EXPECT_EQ(a.identity.hasBus, b.identity.hasBus);
    EXPECT_EQ(a.identity.bus, b.identity.bus);
    EXPECT_EQ(a.identity.removable, b.identity.removable);
    for (unsigned i = 0; i < a.count; ++i) {
        EXPECT_EQ(a.sectors[i].role, b.sectors[i].role) << i;
        EXPECT_EQ(a.sectors[i].lba, b.sectors[i].lba) << i;
        EXPECT_EQ(0, std::memcmp(TableSectorBytes(a, i), TableSectorBytes(b, i), a.sectorSize)) << i;
    }
}

// Every line of text that starts with prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(TableRead, GptOfEitherSectorSizeIsBothHeadersAndArraysInOrder) {
    for (unsigned size : {512u, 4096u}) {
        GptImage gpt(size, 4096);
        gpt.Use(0, BASIC_DATA, 40, 99).Use(2, LINUX_FS, 100, 199, 0, u"root");
        ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, size));
        const unsigned arraySectors = 128 * 128 / size;
        std::vector<TableSectorRole> expected = {TableSectorRole::SectorZero, TableSectorRole::PrimaryHeader};
        expected.insert(expected.end(), arraySectors, TableSectorRole::PrimaryArray);
        expected.push_back(TableSectorRole::BackupHeader);
        expected.insert(expected.end(), arraySectors, TableSectorRole::BackupArray);
        EXPECT_EQ(expected, Roles(g_image)) << size;
        EXPECT_EQ(TableKind::Gpt, g_image.kind);
        EXPECT_EQ(4095u, g_image.sectors[2 + arraySectors].lba);
        EXPECT_EQ(4095u - arraySectors, g_image.sectors[3 + arraySectors].lba);
        EXPECT_TRUE(TableImageWellFormed(g_image));
        for (unsigned i = 0; i < g_image.count; ++i) {
            EXPECT_EQ(0, std::memcmp(TableSectorBytes(g_image, i), gpt.Sector(g_image.sectors[i].lba), size));
        }
    }
}

TEST(TableRead, EveryEbrInChainOrder) {
    for (unsigned size : {512u, 4096u}) {
        ASSERT_EQ(TableReadResult::Read, Read(ChainDisk(size).bytes, size));
        EXPECT_EQ((std::vector<TableSectorRole>{TableSectorRole::SectorZero, TableSectorRole::Ebr, TableSectorRole::Ebr}),
                  Roles(g_image));
        EXPECT_EQ(64u, g_image.sectors[1].lba);
        EXPECT_EQ(128u, g_image.sectors[2].lba);
        EXPECT_EQ(TableKind::Dos, g_image.kind);
    }
}

// The largest chain the walk reads, at 4096 bytes a sector: sector zero and LOGICAL_EBR_LIMIT EBRs,
// the first LOGICAL_PARTITION_LIMIT of them with a partition of one sector, the rest empty. Its
// saved file is the largest a chain gives, and a reader of saved files must take it whole.
TEST(TableFile, TheLargestChainSavedFitsWhatAReaderTakes) {
    const unsigned size = 4096;
    const uint32_t extendedStart = 64;
    const uint32_t extendedSectors = 2 * LOGICAL_EBR_LIMIT;
    Sector zero(size);
    zero.Entry(0, 0x00, 0x000101, 0x0F, 0xFEFFFF, extendedSectors, extendedStart).Signature();
    std::vector<uint8_t> bytes(size_t(extendedStart + extendedSectors + 64) * size, 0);
    std::copy(zero.bytes.begin(), zero.bytes.end(), bytes.begin());
    for (unsigned k = 0; k < LOGICAL_EBR_LIMIT; ++k) {
        Sector ebr(size);
        if (k < LOGICAL_PARTITION_LIMIT) ebr.Entry(0, 0x00, 0x000101, 0x83, 0xFEFFFF, 1, 1);
        if (k + 1 < LOGICAL_EBR_LIMIT) ebr.Entry(1, 0x00, 0x000101, 0x05, 0xFEFFFF, 2, 2 * (k + 1));
        ebr.Signature();
        std::copy(ebr.bytes.begin(), ebr.bytes.end(), bytes.begin() + long(size_t(extendedStart + 2 * k) * size));
    }
    ASSERT_EQ(TableReadResult::Read, Read(bytes, size));
    ASSERT_EQ(1 + LOGICAL_EBR_LIMIT, g_image.count);
    const std::string text = Saved();
    EXPECT_LE(text.size(), TABLE_FILE_BYTES_LIMIT);
    EXPECT_GT(text.size(), size_t(2) << 20) << "larger than the 2 MiB a reader once took";
    EXPECT_EQ(TableFileVerdict::Exact, ReadBack(text));
}

TEST(TableRead, AsFarAsItCanBeRead) {
    GptImage gpt(512, 4096);
    ImageReader reader(gpt.bytes, 512);
    reader.failFirst = reader.failLast = 4095;  // the backup header
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512, &reader));
    // Nor its array, which only the header says where to find.
    EXPECT_EQ(nullptr, FindTableSector(g_image, 4095));
    EXPECT_EQ(TableSectorRole::PrimaryArray, g_image.sectors[g_image.count - 1].role);
    CheckTable(g_image, &g_check);
    ASSERT_GE(g_check.count, 1u);
    EXPECT_EQ(TableProblemId::GptCopyFault, g_check.problems[0].id);
    EXPECT_EQ(2u, g_check.problems[0].a);

    ImageReader none(gpt.bytes, 512);
    none.failFirst = none.failLast = 0;
    EXPECT_EQ(TableReadResult::NoSectorZero, Read(gpt.bytes, 512, &none));
    EXPECT_EQ(TableReadResult::SectorSize, ReadTableImage(0, Identity(0), 1024, 0, ImageReader::Read, &none, &g_image));
}

TEST(TableRead, AnArrayLargerThanTheImageHoldsIsTooLarge) {
    GptImage gpt(512, 8192, 256, 128);
    EXPECT_EQ(TableReadResult::TooLarge, Read(gpt.bytes, 512));
    EXPECT_TRUE(TableImageWellFormed(g_image));
}

TEST(TableFile, SavedTablesReadBackExactly) {
    for (unsigned size : {512u, 4096u}) {
        GptImage gpt(size, 4096);
        gpt.Use(0, BASIC_DATA, 40, 99, 0xC000000000000001ull, u"D\u00e4ta \"x\"");
        ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, size));
        EXPECT_EQ(TableFileVerdict::Exact, ReadBack(Saved())) << size;
        ExpectSameImage(g_image, g_back);
        ASSERT_EQ(TableReadResult::Read, Read(ChainDisk(size).bytes, size));
        EXPECT_EQ(TableFileVerdict::Exact, ReadBack(Saved(ReportLanguage::Japanese))) << size;
        ExpectSameImage(g_image, g_back);
    }
}

TEST(TableFile, AFileThatLeavesOutAnArrayTooLargeToSaveIsDamaged) {
    // A header that asks for 256 entries, which no saved file holds: the file's other sectors
    // alone, each with its CRC right, would put back a GPT without its array.
    GptImage gpt(512, 8192, 256, 128);
    ASSERT_EQ(TableReadResult::TooLarge, Read(gpt.bytes, 512));
    CheckTable(g_image, &g_check);
    std::string text;
    ASSERT_TRUE(WriteTableText(g_image, g_check, UtcTime{2026, 1, 1, 0, 0, 0}, ReportLanguage::English, ToString, &text));
    EXPECT_EQ(TableFileVerdict::Damaged, ReadBack(text));
}

TEST(TableFile, LinesEndedAsWindowsEndsThemReadTheSame) {
    ASSERT_EQ(TableReadResult::Read, Read(ChainDisk(512).bytes, 512));
    std::string text = Saved();
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(TableFileVerdict::Exact, ReadBack(crlf));
    ExpectSameImage(g_image, g_back);
}

TEST(TableFile, WhatIsNotAnExactCopy) {
    ASSERT_EQ(TableReadResult::Read, Read(ChainDisk(512).bytes, 512));
    const std::string text = Saved();
    const size_t sectors = text.find("# morvane-table:");
    const size_t firstHex = text.find("# 0000: ");
    const size_t ebr = text.find("role=ebr lba=64 ");
    ASSERT_NE(std::string::npos, sectors);
    ASSERT_NE(std::string::npos, firstHex);
    ASSERT_NE(std::string::npos, ebr);
    std::string sfdiskOnly = text.substr(0, sectors);
    sfdiskOnly.erase(0, sfdiskOnly.find('\n') + 1);  // without the program's first line too
    std::string digit = text;
    digit[firstHex + 8] = digit[firstHex + 8] == '0' ? '1' : '0';
    std::string crc = text;
    const size_t crcAt = text.find("crc=", ebr) + 4;
    crc[crcAt] = crc[crcAt] == '0' ? '1' : '0';
    std::string moved = text;  // the same bytes said to lie elsewhere: their CRC still holds
    moved.replace(ebr, 16, "role=ebr lba=65 ");
    std::string roles = text;
    roles.replace(ebr, 8, "role=zero");
    std::string more = text + "PhysicalDrive3p9 : start=1, size=1, type=83\n";
    std::string count = text;
    count.replace(text.find("sectors=3"), 9, "sectors=999999");
    const struct {
        const char* what;
        std::string text;
        TableFileVerdict verdict;
    } cases[] = {
        {"empty", "", TableFileVerdict::NoExactSectors},
        {"an sfdisk dump", sfdiskOnly, TableFileVerdict::NoExactSectors},
        {"cut before its sectors", text.substr(0, sectors), TableFileVerdict::Damaged},
        {"cut in a sector", text.substr(0, firstHex + 20), TableFileVerdict::Damaged},
        {"cut before its end line", text.substr(0, text.find("# morvane-end")), TableFileVerdict::Damaged},
        {"a byte changed", digit, TableFileVerdict::Damaged},
        {"a CRC changed", crc, TableFileVerdict::Damaged},
        {"a sector moved", moved, TableFileVerdict::Damaged},
        {"a role changed", roles, TableFileVerdict::Damaged},
        {"lines after the end", more, TableFileVerdict::Damaged},
        {"more sectors than a table holds", count, TableFileVerdict::Damaged},
    };
    for (const auto& c : cases) EXPECT_EQ(c.verdict, ReadBack(c.text)) << c.what;
}

TEST(TableText, HeaderAndPartitionLinesAsSfdiskWritesThem) {
    Sector zero(512);
    zero.Entry(0, 0x80, 0x000101, 0x0C, 0xFEFFFF, 2048, 2048).Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 4096, 8192);
    zero.Put(0x1B8, 0x4D6F7276, 4);
    ASSERT_EQ(TableReadResult::Read, Read(ImageOf(zero.Signature(), 16384 * 512), 512));
    const std::string text = Saved();
    const size_t script = text.find('\n') + 1;
    EXPECT_EQ("label: dos\nlabel-id: 0x4d6f7276\ndevice: PhysicalDrive3\nunit: sectors\nsector-size: 512\n\n"
              "PhysicalDrive3p1 : start=        2048, size=        2048, type=c, bootable\n"
              "PhysicalDrive3p3 : start=        8192, size=        4096, type=83\n",
              text.substr(script, text.find("\n\n", text.find("p3 :")) + 1 - script));
    EXPECT_EQ(0u, text.find("# Morvane: the table of PhysicalDrive3, saved 2026-12-31 09:08:07 UTC; "
                            "model=\"Maker \\x22Disk\\x22 \\x5c 1\" serial=\"SN-42\" length=8388608 sector-size=512\n"));
    char line[TABLE_LINE_SIZE];
    unsigned number = 0;
    ASSERT_TRUE(FormatTablePartitionLine(g_image, 1, &number, line, sizeof line));
    EXPECT_EQ(3u, number);
    EXPECT_STREQ("PhysicalDrive3p3 : start=        8192, size=        4096, type=83", line);
    EXPECT_FALSE(FormatTablePartitionLine(g_image, 2, &number, line, sizeof line));
}

TEST(TableText, GptNamesAttributesAndWhatSfdiskCannotSay) {
    GptImage gpt(512, 4096);
    const std::u16string name = u"a\"b\\c $`\u65e5\U0001F600";
    gpt.Use(1, BASIC_DATA, 40, 99, 0xF000000000000025ull, name).Use(4, LINUX_FS, 100, 199, uint64_t(1) << 62);
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512));
    const std::string text = Saved();
    const std::vector<std::string> lines = LinesStarting(text, "PhysicalDrive3p");
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].find("name=\"a\\x22b\\x5cc \\x24\\x60\\xe6\\x97\\xa5\\xf0\\x9f\\x98\\x80\", "
                            "attrs=\"RequiredPartition LegacyBIOSBootable GUID:60,61,62,63\""));
    EXPECT_EQ(0u, lines[0].find("PhysicalDrive3p2 : start=          40, size=          60, "
                                "type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid="));
    EXPECT_NE(std::string::npos, lines[1].find(", attrs=\"GUID:62\""));
    EXPECT_EQ(std::vector<std::string>{"# PhysicalDrive3p2: attribute bits sfdisk cannot write: 5 "
                                       "(0xF000000000000025)."},
              LinesStarting(text, "# PhysicalDrive3p"));
    EXPECT_EQ(1u, LinesStarting(text, "first-lba: 34").size());
    EXPECT_EQ(1u, LinesStarting(text, "last-lba: 4062").size());
    EXPECT_EQ(0u, LinesStarting(text, "table-length:").size());
}

// The checks, the text and each partition line read the GPT or the chains of an image once between
// them, and again for an image changed in place or once the GPT reader's room held another disk.
TEST(TableText, EachCallListsTheImageAsItIsNow) {
    auto lineOf = [](unsigned k) {
        char line[TABLE_LINE_SIZE];
        unsigned number = 0;
        return FormatTablePartitionLine(g_image, k, &number, line, sizeof line) ? std::string(line) : std::string();
    };
    GptImage first(512, 4096);
    first.Use(0, BASIC_DATA, 40, 99);
    GptImage second(512, 4096);
    second.Use(0, LINUX_FS, 40, 99).Use(1, BASIC_DATA, 100, 199);
    ASSERT_EQ(TableReadResult::Read, Read(second.bytes, 512));
    g_back = g_image;
    ASSERT_EQ(TableReadResult::Read, Read(first.bytes, 512));
    CheckTable(g_image, &g_check);
    EXPECT_NE(std::string::npos, lineOf(0).find("type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"));
    EXPECT_EQ("", lineOf(1));
    g_image = g_back;  // another table in the same room, its CRCs with it
    EXPECT_NE(std::string::npos, lineOf(0).find("type=0FC63DAF-8483-4772-8E79-3D69D8477DE4"));
    EXPECT_NE(std::string::npos, lineOf(1).find("start=         100"));
    ImageReader other(first.bytes, 512);
    ASSERT_TRUE(ReadGpt(first.bytes.data(), 512, first.bytes.size(), ImageReader::Read, &other, &GptWorkspace()));
    EXPECT_NE(std::string::npos, lineOf(1).find("start=         100"));
    CheckTable(g_image, &g_check);
    EXPECT_EQ(0u, g_check.count);
    EXPECT_EQ(2u, LinesStarting(Saved(), "PhysicalDrive3p").size());

    // Sector zero changed in place, with its CRC as every change of an image keeps it.
    Sector zero(512);
    zero.Entry(0, 0x00, 0x000101, 0x0C, 0xFEFFFF, 2048, 2048);
    ASSERT_EQ(TableReadResult::Read, Read(ImageOf(zero.Signature(), 16384 * 512), 512));
    EXPECT_NE(std::string::npos, lineOf(0).find("type=c"));
    g_image.bytes[0x1BE + 4] = 0x83;
    g_image.sectors[0].crc = Crc32(g_image.bytes, 512);
    EXPECT_NE(std::string::npos, lineOf(0).find("type=83"));

    // A chain of three logical partitions, then one of five in the same room.
    ASSERT_EQ(TableReadResult::Read, Read(LogicalPartitionsDisk(5), 512));
    g_back = g_image;
    ASSERT_EQ(TableReadResult::Read, Read(LogicalPartitionsDisk(3), 512));
    CheckTable(g_image, &g_check);
    EXPECT_EQ(5u, LinesStarting(Saved(), "PhysicalDrive3p").size());
    g_image = g_back;
    EXPECT_EQ(7u, LinesStarting(Saved(), "PhysicalDrive3p").size());
    EXPECT_EQ(0u, lineOf(6).find("PhysicalDrive3p9 :"));
}

// The checks read the GPT as the image holds it: where the image answers a read otherwise than
// the disk answered the GPT reader while the table was read, they read it again. Here the disk
// gives sector 1 first as an EBR the walk reads (an extended entry starting there), with one byte
// other than when the GPT reader reads it next; the image keeps the first, which has no header.
TEST(TableChecks, AnImageThatAnswersOtherwiseThanTheDiskIsReadAgain) {
    struct ChangingReader {
        ImageReader image;
        unsigned readsOfOne = 0;
        bool changes;
        static bool Read(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
            ChangingReader& self = *static_cast<ChangingReader*>(context);
            if (!ImageReader::Read(&self.image, lba, buffer, count)) return false;
            if (lba == 1 && self.readsOfOne++ == 0 && self.changes) buffer[0] ^= 0x20;
            return true;
        }
    };
    GptImage gpt(512, 4096);
    gpt.Use(0, BASIC_DATA, 40, 99);
    uint8_t* extended = gpt.bytes.data() + 0x1BE + 16;
    extended[1] = 1;
    extended[4] = 0x05;
    extended[5] = 0xFE;  // the end's address past the start's, as an entry's is
    extended[6] = 0xFF;
    extended[7] = 0xFF;
    extended[8] = 1;    // from LBA 1
    extended[12] = 33;  // 33 sectors
    for (bool changes : {false, true}) {
        ChangingReader reader{ImageReader(gpt.bytes, 512), 0, changes};
        ASSERT_EQ(TableReadResult::Read, ReadTableImage(3, Identity(gpt.bytes.size()), 512, gpt.bytes.size() / 512,
                                                        ChangingReader::Read, &reader, &g_image));
        ASSERT_EQ(2u, reader.readsOfOne);
        const unsigned reads = GptReadCount();
        CheckTable(g_image, &g_check);
        // Where it answers alike, the reading of the disk serves the checks and the text.
        EXPECT_EQ(!changes, reads == GptReadCount());
        Saved();
        EXPECT_EQ(!changes, reads == GptReadCount());
        bool noHeader = false;
        for (unsigned i = 0; i < g_check.count; ++i) {
            const TableProblem& problem = g_check.problems[i];
            noHeader = noHeader || (problem.id == TableProblemId::GptCopyFault && problem.a == 1 &&
                                    problem.detail == GPT_FAULT_NO_SIGNATURE);
        }
        EXPECT_EQ(changes, noHeader) << (changes ? "the image's sector 1 has no header" : "the same sector twice");
    }
}

TEST(TableText, ABootRecordHasNoPartitionLines) {
    Sector zero(512);
    zero.Boot(512, 0xF8, 65536, "NO NAME  ").BootCodeOverTable();
    ASSERT_EQ(TableReadResult::Read, Read(ImageOf(zero.Signature(), 1024 * 512), 512));
    const std::string text = Saved();
    EXPECT_TRUE(LinesStarting(text, "PhysicalDrive3p").empty());
    EXPECT_EQ(TableFileVerdict::Exact, ReadBack(text));
}

// The problems of MBR disks, each on a crafted sector zero of a disk of 16384 sectors.
TEST(TableChecks, MbrProblems) {
    auto problemsOf = [](Sector zero, bool signature = true) {
        if (signature) zero.Signature();
        EXPECT_EQ(TableReadResult::Read, Read(ImageOf(zero, 16384 * 512), 512));
        CheckTable(g_image, &g_check);
        std::vector<std::pair<TableProblemId, unsigned>> found;
        for (unsigned i = 0; i < g_check.count; ++i) found.emplace_back(g_check.problems[i].id, g_check.problems[i].a);
        return found;
    };
    using P = std::vector<std::pair<TableProblemId, unsigned>>;
    Sector sound(512);
    sound.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2048, 2048).Entry(1, 0x00, 0x000101, 0x83, 0xFEFFFF, 2048, 4096);
    EXPECT_EQ(P{}, problemsOf(sound));
    Sector overlap = sound;
    overlap.Entry(1, 0x00, 0x000101, 0x83, 0xFEFFFF, 2048, 4095);
    EXPECT_EQ((P{{TableProblemId::PrimaryOverlap, 1}}), problemsOf(overlap));
    Sector active = sound;
    active.Entry(1, 0x80, 0x000101, 0x83, 0xFEFFFF, 2048, 4096);
    EXPECT_EQ((P{{TableProblemId::MoreThanOneActive, 2}}), problemsOf(active));
    Sector pastEnd = sound;
    pastEnd.Entry(1, 0x00, 0x000101, 0x83, 0xFEFFFF, 12289, 4096);
    EXPECT_EQ((P{{TableProblemId::PastDiskEnd, 2}}), problemsOf(pastEnd));
    Sector atEnd = sound;
    atEnd.Entry(1, 0x00, 0x000101, 0x83, 0xFEFFFF, 12288, 4096);
    EXPECT_EQ(P{}, problemsOf(atEnd));
    EXPECT_EQ((P{{TableProblemId::NoBootSignature, 0}}), problemsOf(sound, false));
    Sector hybrid = sound;
    hybrid.Entry(2, 0x00, 0x000101, 0xEE, 0xFEFFFF, 2047, 1);
    std::vector<std::pair<TableProblemId, unsigned>> found = problemsOf(hybrid);
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), std::make_pair(TableProblemId::HybridMbr, 0u)));
    Sector protective(512);
    protective.Entry(0, 0x00, 0x000200, 0xEE, 0xFFFFFF, 8191, 1);
    found = problemsOf(protective);
    EXPECT_NE(found.end(),
              std::find(found.begin(), found.end(), std::make_pair(TableProblemId::ProtectiveNotCovering, 1u)));
    Sector whole(512);
    whole.Entry(0, 0x00, 0x000200, 0xEE, 0xFFFFFF, 0xFFFFFFFF, 1);
    found = problemsOf(whole);
    EXPECT_EQ(found.end(),
              std::find(found.begin(), found.end(), std::make_pair(TableProblemId::ProtectiveNotCovering, 1u)));
}

TEST(TableChecks, APrimaryOverALogicalPartitionAndABrokenChain) {
    LogicalDisk disk = ChainDisk(512);
    ASSERT_EQ(TableReadResult::Read, Read(disk.bytes, 512));
    CheckTable(g_image, &g_check);
    EXPECT_EQ(0u, g_check.count);
    // Entry 2 over logical partition 6 (136 to 175), and so inside the extended entry 1 too.
    Sector zero(512);
    std::memcpy(zero.data(), disk.bytes.data(), 512);
    zero.Entry(2, 0x00, 0x000101, 0x83, 0xFEFFFF, 10, 170);
    std::memcpy(disk.bytes.data(), zero.data(), 512);
    ASSERT_EQ(TableReadResult::Read, Read(disk.bytes, 512));
    CheckTable(g_image, &g_check);
    ASSERT_EQ(2u, g_check.count);
    EXPECT_EQ(TableProblemId::PrimaryOverlap, g_check.problems[0].id);
    EXPECT_EQ(2u, g_check.problems[0].a);
    EXPECT_EQ(3u, g_check.problems[0].b);
    EXPECT_EQ(TableProblemId::PrimaryOverlapsLogical, g_check.problems[1].id);
    EXPECT_EQ(3u, g_check.problems[1].a);
    EXPECT_EQ(6u, g_check.problems[1].b);
    // The second EBR without its signature.
    disk = ChainDisk(512);
    disk.bytes[128 * 512 + 0x1FE] = 0;
    ASSERT_EQ(TableReadResult::Read, Read(disk.bytes, 512));
    EXPECT_EQ(3u, g_image.count);  // kept as read
    CheckTable(g_image, &g_check);
    ASSERT_EQ(1u, g_check.count);
    EXPECT_EQ(TableProblemId::ChainFault, g_check.problems[0].id);
    EXPECT_EQ(uint32_t(ChainFault::BadEbr), g_check.problems[0].detail);
    EXPECT_EQ(2u, g_check.problems[0].a);
}

TEST(TableChecks, GptProblemsOfEachKindAndSaidInBothLanguages) {
    GptImage gpt(512, 4096);
    gpt.Use(0, BASIC_DATA, 40, 99).Use(1, BASIC_DATA, 90, 150).Use(2, LINUX_FS, 160, 5000);
    std::memcpy(gpt.Entry(true, 2) + 16, gpt.Entry(true, 0) + 16, 16);
    std::memcpy(gpt.Entry(false, 2) + 16, gpt.Entry(false, 0) + 16, 16);
    gpt.Seal();
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512));
    CheckTable(g_image, &g_check);
    // In the order the GPT's checks name them, each kind's first with how many of it there are.
    ASSERT_EQ(3u, g_check.count);
    EXPECT_EQ(TableProblemId::GptOverlap, g_check.problems[0].id);
    EXPECT_EQ(1u, g_check.problems[0].a);
    EXPECT_EQ(2u, g_check.problems[0].b);
    EXPECT_EQ(TableProblemId::GptOutside, g_check.problems[1].id);
    EXPECT_EQ(3u, g_check.problems[1].a);
    EXPECT_EQ(TableProblemId::GptSameGuid, g_check.problems[2].id);
    char english[TABLE_LINE_SIZE];
    char japanese[TABLE_LINE_SIZE];
    FormatTableProblem(g_check.problems[0], ReportLanguage::English, english, sizeof english);
    FormatTableProblem(g_check.problems[0], ReportLanguage::Japanese, japanese, sizeof japanese);
    EXPECT_STREQ("Partitions 1 and 2 overlap.", english);
    EXPECT_STREQ("パーティション1と2が重なっています。", japanese);
    // A third over both: three pairs, the first of them named.
    gpt.Use(3, LINUX_FS, 50, 120);
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512));
    CheckTable(g_image, &g_check);
    ASSERT_GE(g_check.count, 1u);
    FormatTableProblem(g_check.problems[0], ReportLanguage::English, english, sizeof english);
    EXPECT_STREQ("Partitions 1 and 2 overlap. (3 in all)", english);
    FormatTableProblem(g_check.problems[0], ReportLanguage::Japanese, japanese, sizeof japanese);
    EXPECT_STREQ("パーティション1と2が重なっています。（全部で3件）", japanese);
    gpt = GptImage(512, 4096);
    gpt.Use(0, BASIC_DATA, 40, 99).Use(1, BASIC_DATA, 90, 150).Use(2, LINUX_FS, 160, 5000);
    // Saved with its problems as comments, and read back all the same.
    const std::string text = Saved();
    EXPECT_EQ(1u, LinesStarting(text, "# Partitions 1 and 2 overlap.").size());
    EXPECT_EQ(TableFileVerdict::Exact, ReadBack(text));
    // A damaged primary array: each fault a line of its own.
    gpt.Entry(true, 0)[60] ^= 1;
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512));
    CheckTable(g_image, &g_check);
    ASSERT_GE(g_check.count, 1u);
    EXPECT_EQ(TableProblemId::GptCopyFault, g_check.problems[0].id);
    EXPECT_EQ(1u, g_check.problems[0].a);
    FormatTableProblem(g_check.problems[0], ReportLanguage::English, english, sizeof english);
    EXPECT_STREQ("The primary GPT copy: its entry array's CRC-32 is wrong.", english);
}

TEST(TableChecks, EveryProblemHasALineInEitherLanguage) {
    for (unsigned id = 0; id <= unsigned(TableProblemId::ProtectiveNotCovering); ++id) {
        TableProblem problem = {TableProblemId(id), 1, 2, 0};
        if (problem.id == TableProblemId::GptCopyFault) problem.detail = 1u << 5;
        if (problem.id == TableProblemId::GptCopiesDiffer) problem.detail = 1;
        if (problem.id == TableProblemId::ChainFault) problem.detail = 99;  // a fault named later
        for (ReportLanguage language : {ReportLanguage::English, ReportLanguage::Japanese}) {
            char line[TABLE_LINE_SIZE];
            EXPECT_GT(FormatTableProblem(problem, language, line, sizeof line), 10u) << id;
            EXPECT_EQ(nullptr, std::strchr(line, '%')) << line;
        }
    }
    // Every fault of a chain, with and without a second partition, is said in its own words.
    std::vector<std::string> said;
    for (uint32_t fault = uint32_t(ChainFault::Loop); fault <= uint32_t(ChainFault::TooManyEbrs); ++fault) {
        for (unsigned other : {0u, 7u}) {
            char line[TABLE_LINE_SIZE];
            FormatTableProblem(TableProblem{TableProblemId::ChainFault, 2, 6, fault, other}, ReportLanguage::English,
                               line, sizeof line);
            EXPECT_EQ(0u, std::string(line).find("The chain of entry 2: ")) << line;
            EXPECT_EQ(nullptr, std::strchr(line, '%')) << line;
            said.push_back(line);
        }
    }
    char unnamed[TABLE_LINE_SIZE];
    FormatTableProblem(TableProblem{TableProblemId::ChainFault, 2, 0, 99, 0}, ReportLanguage::English, unnamed,
                       sizeof unnamed);
    for (const std::string& line : said) EXPECT_NE(line, unnamed);
    char overlap[TABLE_LINE_SIZE];
    FormatTableProblem(TableProblem{TableProblemId::ChainFault, 2, 6, uint32_t(ChainFault::Overlap), 7},
                       ReportLanguage::English, overlap, sizeof overlap);
    EXPECT_STREQ("The chain of entry 2: logical partitions 6 and 7 overlap.", overlap);
    char small[8];
    EXPECT_EQ(0u, FormatTableProblem(TableProblem{TableProblemId::GptOverlap, 1, 2, 0}, ReportLanguage::English,
                                     small, sizeof small));
    EXPECT_STREQ("", small);
}

TEST(CheckReport, TheDiskItsPartitionsAndNoProblems) {
    GptImage gpt(512, 4096);
    gpt.Use(0, BASIC_DATA, 40, 99, 0xC000000000000005ull, u"Data");
    ASSERT_EQ(TableReadResult::Read, Read(gpt.bytes, 512));
    CheckTable(g_image, &g_check);
    std::string report;
    ASSERT_TRUE(WriteCheckReport(g_image, g_check, ReportLanguage::English, ToString, &report));
    EXPECT_EQ(0u, report.find("PhysicalDrive3\r\nModel: Maker \"Disk\" \\ 1\r\nSerial: SN-42\r\n"
                              "Length: 2097152 bytes (2.00M)\r\nSector size: 512 bytes\r\n"
                              "Partition table: GPT\r\n"));
    EXPECT_NE(std::string::npos, report.find("Partition 1: start 40, end 99, 60 sectors, 0.02M, type 0700 Microsoft basic data\r\n"));
    EXPECT_NE(std::string::npos, report.find("    name \"Data\"\r\n"));
    EXPECT_NE(std::string::npos,
              report.find("    attributes: required legacy BIOS bootable hidden no drive letter\r\n"));
    EXPECT_NE(std::string::npos, report.find("\r\nProblems:\r\nNo problems found.\r\n"));
    report.clear();
    ASSERT_TRUE(WriteCheckReport(g_image, g_check, ReportLanguage::Japanese, ToString, &report));
    EXPECT_NE(std::string::npos, report.find("問題は見つかりませんでした。"));
}

}  // namespace
