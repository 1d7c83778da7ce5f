// The change record: its lines written and read back, the lines it refuses, the changes an undo
// may take back, and the copy names.
#include "core/changes/change_record.h"
#include "core/changes/due_letters.h"
#include "core/changes/write_cycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const UtcTime WHEN = {2026, 12, 22, 7, 15, 30};
const char* const COPY = "morvan1-20261222-071530.dat";

ChangeLine Pending(const char* copy, unsigned drive = 1) {
    ChangeLine line = {};
    line.event = ChangeEvent::Pending;
    line.when = WHEN;
    std::strncpy(line.copy, copy, COPY_NAME_SIZE - 1);
    line.drive = drive;
    line.kind = ChangeKind::Rewrite;
    line.entry = 2;
    line.oldCode = 0x07;
    line.newCode = 0x17;
    line.copySize = 512;
    line.copyCrc = 0x1a2b3c4d;
    return line;
}

ChangeLine Released(const char* copy) {
    ChangeLine line = Pending(copy);
    line.kind = ChangeKind::Release;
    line.entry = 0;
    line.oldCode = 0;
    line.newCode = 0;
    return line;
}

ChangeLine Undoing(const char* copy, const char* undoes) {
    ChangeLine line = Pending(copy);
    line.oldCode = 0x17;
    line.newCode = 0x07;
    std::strncpy(line.undoes, undoes, COPY_NAME_SIZE - 1);
    return line;
}

ChangeLine Outcome(ChangeEvent event, const char* copy) {
    ChangeLine line = {};
    line.event = event;
    line.when = UtcTime{2026, 12, 22, 7, 15, 31};
    std::strncpy(line.copy, copy, COPY_NAME_SIZE - 1);
    return line;
}

ChangeLine WithIdentity(ChangeLine line, bool hasLength, uint64_t length, const char* model, const char* serial) {
    line.identity.hasLength = hasLength;
    line.identity.length = length;
    if (model != nullptr) {
        line.identity.hasModel = true;
        std::strncpy(line.identity.model, model, DISK_TEXT_SIZE - 1);
    }
    if (serial != nullptr) {
        line.identity.hasSerial = true;
        std::strncpy(line.identity.serial, serial, DISK_TEXT_SIZE - 1);
    }
    return line;
}

std::string Text(const ChangeLine& line) {
    char out[CHANGE_LINE_SIZE];
    size_t length = FormatChangeLine(line, out, sizeof out);
    EXPECT_NE(length, 0u) << "a line that should format";
    return std::string(out, length);
}

// The fields each kind of line carries; the others must be zero after a parse.
void ExpectSameLine(const ChangeLine& expected, const ChangeLine& actual, const std::string& what) {
    EXPECT_EQ(int(actual.event), int(expected.event)) << what;
    EXPECT_EQ(actual.when.year, expected.when.year) << what;
    EXPECT_EQ(actual.when.month, expected.when.month) << what;
    EXPECT_EQ(actual.when.day, expected.when.day) << what;
    EXPECT_EQ(actual.when.hour, expected.when.hour) << what;
    EXPECT_EQ(actual.when.minute, expected.when.minute) << what;
    EXPECT_EQ(actual.when.second, expected.when.second) << what;
    EXPECT_STREQ(actual.copy, expected.copy) << what;
    bool pending = expected.event == ChangeEvent::Pending;
    bool rewrite = pending && expected.kind == ChangeKind::Rewrite;
    EXPECT_EQ(actual.drive, pending ? expected.drive : 0) << what;
    EXPECT_EQ(actual.identity.hasLength, pending && expected.identity.hasLength) << what;
    EXPECT_EQ(actual.identity.length, pending && expected.identity.hasLength ? expected.identity.length : 0) << what;
    EXPECT_EQ(actual.identity.hasModel, pending && expected.identity.hasModel) << what;
    EXPECT_STREQ(actual.identity.model, pending && expected.identity.hasModel ? expected.identity.model : "") << what;
    EXPECT_EQ(actual.identity.hasSerial, pending && expected.identity.hasSerial) << what;
    EXPECT_STREQ(actual.identity.serial, pending && expected.identity.hasSerial ? expected.identity.serial : "")
        << what;
    EXPECT_FALSE(actual.identity.hasBus) << what;
    EXPECT_EQ(int(actual.kind), int(pending ? expected.kind : ChangeKind::Rewrite)) << what;
    EXPECT_EQ(actual.entry, rewrite ? expected.entry : 0) << what;
    EXPECT_EQ(actual.oldCode, rewrite ? expected.oldCode : 0) << what;
    EXPECT_EQ(actual.newCode, rewrite ? expected.newCode : 0) << what;
    EXPECT_STREQ(actual.undoes, pending ? expected.undoes : "") << what;
    EXPECT_EQ(actual.copySize, pending ? expected.copySize : 0) << what;
    EXPECT_EQ(actual.copyCrc, pending ? expected.copyCrc : 0) << what;
}

// A parse from a buffer of exactly the text's length, so that a read past it is caught.
bool ParseExact(const std::string& text, ChangeLine* line) {
    std::vector<char> bytes(text.begin(), text.end());
    return ParseChangeLine(bytes.data(), bytes.size(), line);
}

struct RoundTrip {
    const char* name;
    ChangeLine line;
    std::string text;
};

}  // namespace

TEST(ChangeRecord, EachKindOfLineRoundTrips) {
    ChangeLine fourK = Released("morvan12-20280229-235959-2.dat");
    fourK.drive = 12;
    fourK.copySize = 4096;
    fourK.copyCrc = 0x0000000f;
    fourK.when = UtcTime{2028, 2, 29, 23, 59, 59};
    ChangeLine codes = Pending("morvan0-20000229-000000-10.dat", 15);
    codes.when = UtcTime{2000, 2, 29, 0, 0, 0};
    codes.entry = 0;
    codes.oldCode = 0x00;
    codes.newCode = 0xAF;
    codes.copyCrc = 0xffffffff;
    const RoundTrip cases[] = {
        {"rewrite with every identity part",
         WithIdentity(Pending(COPY), true, 30752636928, "USB Flash Disk", "0123"),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 length=30752636928 "
         "model=\"USB Flash Disk\" serial=\"0123\" rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d"},
        {"rewrite without identity", Pending(COPY),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 rewrite entry=2 from=07 to=17 "
         "size=512 crc32=1a2b3c4d"},
        {"rewrite with the serial only", WithIdentity(Pending(COPY), false, 0, nullptr, "S/N 7"),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 serial=\"S/N 7\" rewrite entry=2 "
         "from=07 to=17 size=512 crc32=1a2b3c4d"},
        {"codes at the ends, drive 15, a leap day", codes,
         "2000-02-29 00:00:00 UTC pending morvan0-20000229-000000-10.dat drive=15 rewrite entry=0 from=00 to=AF "
         "size=512 crc32=ffffffff"},
        {"release of a 4096-byte sector", fourK,
         "2028-02-29 23:59:59 UTC pending morvan12-20280229-235959-2.dat drive=12 release size=4096 crc32=0000000f"},
        {"release with length and model", WithIdentity(Released(COPY), true, 0, "", nullptr),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 length=0 model=\"\" release "
         "size=512 crc32=1a2b3c4d"},
        {"undo",
         WithIdentity(Undoing("morvan1-20261222-071600.dat", COPY), true, 18446744073709551615u, nullptr, nullptr),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071600.dat drive=1 length=18446744073709551615 "
         "undo=morvan1-20261222-071530.dat rewrite entry=2 from=17 to=07 size=512 crc32=1a2b3c4d"},
        {"undo with model and serial",
         WithIdentity(Undoing("morvan1-20261222-071600.dat", COPY), false, 0, "Disk", "9"),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071600.dat drive=1 model=\"Disk\" serial=\"9\" "
         "undo=morvan1-20261222-071530.dat rewrite entry=2 from=17 to=07 size=512 crc32=1a2b3c4d"},
        {"quote and backslash escaped", WithIdentity(Pending(COPY), false, 0, "A \"B\" C\\D", "\\"),
         "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 model=\"A \\\"B\\\" C\\\\D\" "
         "serial=\"\\\\\" rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d"},
        {"Japanese stem", Pending("モルヴァ3-20261222-071530.dat", 3),
         "2026-12-22 07:15:30 UTC pending モルヴァ3-20261222-071530.dat drive=3 rewrite entry=2 from=07 to=17 "
         "size=512 crc32=1a2b3c4d"},
        // A program saved as "morvane (1).exe": the spaces and percent signs of a name are escaped.
        {"stem with a space", Pending("morvane (1-20261222-071530.dat"),
         "2026-12-22 07:15:30 UTC pending morvane%20(1-20261222-071530.dat drive=1 rewrite entry=2 from=07 to=17 "
         "size=512 crc32=1a2b3c4d"},
        {"undo of a name with a percent sign", Undoing("100%1-20261222-071600.dat", "100% 1-20261222-071530.dat"),
         "2026-12-22 07:15:30 UTC pending 100%251-20261222-071600.dat drive=1 undo=100%25%201-20261222-071530.dat "
         "rewrite entry=2 from=17 to=07 size=512 crc32=1a2b3c4d"},
        {"written", Outcome(ChangeEvent::Written, COPY), "2026-12-22 07:15:31 UTC written morvan1-20261222-071530.dat"},
        {"failed", Outcome(ChangeEvent::Failed, "モルヴァ3-20261222-071530.dat"),
         "2026-12-22 07:15:31 UTC failed モルヴァ3-20261222-071530.dat"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(Text(c.line), c.text) << c.name;
        for (const std::string& read : {c.text, c.text + "\r"}) {
            ChangeLine parsed;
            std::memset(&parsed, 0xA5, sizeof parsed);  // a parse sets every field
            ASSERT_TRUE(ParseExact(read, &parsed)) << c.name;
            ExpectSameLine(c.line, parsed, c.name);
        }
    }
}

TEST(ChangeRecord, LongestLineFitsAndRoundTrips) {
    std::string name(COPY_NAME_SIZE - 5, 'n');
    name += ".dat";
    std::string text(DISK_TEXT_SIZE - 1, '"');
    ChangeLine line = WithIdentity(Undoing(name.c_str(), name.c_str()), true, ~uint64_t(0), text.c_str(), text.c_str());
    line.drive = 15;
    line.copySize = 4096;
    std::string formatted = Text(line);
    EXPECT_LT(formatted.size(), CHANGE_LINE_SIZE);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(formatted, &parsed));
    ExpectSameLine(line, parsed, "longest");
}

TEST(ChangeRecord, FormatRefusesWhatNoLineCanSay) {
    auto refused = [](ChangeLine line, const char* what) {
        char out[CHANGE_LINE_SIZE];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(FormatChangeLine(line, out, sizeof out), 0u) << what;
        EXPECT_EQ(out[0], '\0') << what;
    };
    ChangeLine line = Pending(COPY);
    line.when.month = 13;
    refused(line, "month 13");
    line = Pending(COPY);
    line.when.day = 29;
    line.when.month = 2;
    refused(line, "29 February 2026");
    line = Pending(COPY);
    line.when.year = 10000;
    refused(line, "five-digit year");
    line = Pending(COPY);
    line.when.second = 60;
    refused(line, "second 60");
    line = Pending(COPY, 16);
    refused(line, "drive 16");
    line = Pending(COPY);
    line.entry = 4;
    refused(line, "entry 4");
    line = Pending(COPY);
    line.copySize = 1024;
    refused(line, "size 1024");
    refused(Pending("morvan1 copy.dat "), "name with a trailing space");
    refused(Pending(" morvan1.dat"), "name with a leading space");
    refused(Pending("dir/morvan1.dat"), "name with a slash");
    refused(Pending(""), "empty name");
    refused(Outcome(ChangeEvent::Written, "a\\b.dat"), "outcome name with a backslash");
    refused(Undoing(COPY, "c:morvan1.dat"), "undo name with a colon");
    refused(WithIdentity(Pending(COPY), false, 0, "tab\there", nullptr), "model with a tab");
    refused(WithIdentity(Pending(COPY), false, 0, nullptr, "\xC3\xA9"), "serial outside ASCII");
    line = WithIdentity(Pending(COPY), false, 0, "x", nullptr);
    std::memset(line.identity.model, 'M', DISK_TEXT_SIZE);
    refused(line, "model without its terminator");
    line = Pending(COPY);
    std::memset(line.copy, 'c', COPY_NAME_SIZE);
    refused(line, "copy name without its terminator");
    line = Pending(COPY);
    line.event = static_cast<ChangeEvent>(7);
    refused(line, "unknown event");
    line = Pending(COPY);
    line.kind = static_cast<ChangeKind>(7);
    refused(line, "unknown kind");
}

TEST(ChangeRecord, FormatGivesNothingWhenTheLineDoesNotFit) {
    std::string whole = Text(Pending(COPY));
    std::vector<char> out(whole.size() + 1, 'x');
    EXPECT_EQ(FormatChangeLine(Pending(COPY), out.data(), out.size()), whole.size());
    EXPECT_EQ(std::string(out.data()), whole);
    for (size_t size : {whole.size(), size_t(10), size_t(1)}) {
        std::fill(out.begin(), out.end(), 'x');
        EXPECT_EQ(FormatChangeLine(Pending(COPY), out.data(), size), 0u) << size;
        EXPECT_EQ(out[0], '\0') << size;
        EXPECT_EQ(out[size], 'x') << "nothing written past the buffer given, " << size;
    }
    EXPECT_EQ(FormatChangeLine(Pending(COPY), out.data(), 0), 0u);
}

TEST(ChangeRecord, ParseRefusesMalformedLines) {
    const std::string T = "2026-12-22 07:15:30 UTC ";
    const std::string P = T + "pending morvan1-20261222-071530.dat ";
    const std::string TAIL = " rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d";
    const std::string W = T + "written ";
    const std::string LONG_NAME = std::string(COPY_NAME_SIZE - 4, 'n') + ".dat";  // 160 bytes
    const std::string MODEL_64 = std::string(DISK_TEXT_SIZE, 'm');
    const std::string cases[] = {
        // Escapes in names: only a space's and a percent sign's, and never one that leaves a
        // name Windows would read as another.
        W + "morvan1%41-20261222-071530.dat",
        W + "morvan1-20261222-071530.dat%2",
        W + "morvan1-20261222-071530.dat%",
        W + "%20morvan1-20261222-071530.dat",
        W + "morvan1-20261222-071530.dat%20",
        W + "morvan1%2f20261222-071530.dat",
        // The time.
        "2026-13-22 07:15:30 UTC written " + std::string(COPY),
        "2026-00-22 07:15:30 UTC written " + std::string(COPY),
        "2026-02-29 07:15:30 UTC written " + std::string(COPY),
        "1900-02-29 07:15:30 UTC written " + std::string(COPY),
        "2026-04-31 07:15:30 UTC written " + std::string(COPY),
        "2026-12-32 07:15:30 UTC written " + std::string(COPY),
        "2026-12-00 07:15:30 UTC written " + std::string(COPY),
        "2026-12-22 24:00:00 UTC written " + std::string(COPY),
        "2026-12-22 07:60:30 UTC written " + std::string(COPY),
        "2026-12-22 07:15:60 UTC written " + std::string(COPY),
        "2026-12-22 7:15:30 UTC written " + std::string(COPY),
        "2026-12-22T07:15:30 UTC written " + std::string(COPY),
        "20261-12-22 07:15:30 UTC written " + std::string(COPY),
        "2026-12-22 07:15:30 utc written " + std::string(COPY),
        "2026-12-22 07:15:30 GMT written " + std::string(COPY),
        "2026-12-22 07:15:30  UTC written " + std::string(COPY),
        " 2026-12-22 07:15:30 UTC written " + std::string(COPY),
        // The event and the outcome lines.
        T + "Written " + COPY,
        T + "done " + COPY,
        T + "writtenmorvan1-20261222-071530.dat",
        W,
        W + " " + COPY,
        W + COPY + " ",
        W + COPY + " drive=1",
        W + COPY + " x",
        // Copy names.
        W + "dir\\" + COPY,
        W + "dir/" + COPY,
        W + "c:" + COPY,
        W + "morvan1\x01.dat",
        W + "morvan1\x7F.dat",
        W + "morvan1*.dat",
        W + "morvan1?.dat",
        W + "morvan1\".dat",
        W + "morvan1<>.dat",
        W + "morvan1|.dat",
        W + "morvan1.",
        W + "..",
        W + LONG_NAME,
        W + "\x80morvan1.dat",            // a continuation byte alone
        W + "\xC0\xAFmorvan1.dat",        // an overlong form
        W + "\xE3\x83.dat",               // a sequence cut short
        W + "\xED\xA0\x80.dat",           // a surrogate
        W + "\xF4\x90\x80\x80.dat",       // above U+10FFFF
        // The drive.
        P + "rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=16" + TAIL,
        P + "drive=01" + TAIL,
        P + "drive=-1" + TAIL,
        P + "drive=" + TAIL,
        P + "drive=1x" + TAIL,
        P + "drive=99999999999999999999999" + TAIL,
        P + "drive= 1" + TAIL,
        // The identity.
        P + "drive=1 length=0123" + TAIL,
        P + "drive=1 length=18446744073709551616" + TAIL,
        P + "drive=1 length=184467440737095516150" + TAIL,
        P + "drive=1 length=-5" + TAIL,
        P + "drive=1 length=" + TAIL,
        P + "drive=1 length=0x10" + TAIL,
        P + "drive=1 model=\"Disk\" length=512" + TAIL,
        P + "drive=1 serial=\"1\" model=\"Disk\"" + TAIL,
        P + "drive=1 length=512 length=512" + TAIL,
        P + "drive=1 model=Disk" + TAIL,
        P + "drive=1 model=\"Disk" + TAIL,
        P + "drive=1 model=\"Disk\\\"" + TAIL,
        P + "drive=1 model=\"a\\nb\"" + TAIL,
        P + "drive=1 model=\"a\tb\"" + TAIL,
        P + "drive=1 model=\"a\x7F\"" + TAIL,
        P + "drive=1 model=\"\xC3\xA9\"" + TAIL,
        P + "drive=1 model=\"" + MODEL_64 + "\"" + TAIL,
        P + "drive=1 model=\"Disk\"x" + TAIL,
        P + "drive=1 vendor=\"Disk\"" + TAIL,
        // The undo.
        P + "drive=1 undo=" + TAIL,
        P + "drive=1 undo=a/b.dat" + TAIL,
        P + "drive=1 undo=" + COPY + " length=512" + TAIL,
        P + "drive=1 rewrite entry=2 from=07 to=17 undo=" + COPY + " size=512 crc32=1a2b3c4d",
        // The change.
        P + "drive=1 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=4 from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=02 from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry= from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=7 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=0x7 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=7f to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=1G size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=117 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 to=17 from=07 size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite size=512 crc32=1a2b3c4d",
        P + "drive=1 release entry=2 size=512 crc32=1a2b3c4d",
        P + "drive=1 release from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1 releasex size=512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 release size=512 crc32=1a2b3c4d",
        P + "drive=1 clear size=512 crc32=1a2b3c4d",
        // The copy's size and CRC.
        P + "drive=1 rewrite entry=2 from=07 to=17 size=1024 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=0512 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=5120 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=40960 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 size= crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 crc32=1a2b3c4d",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=512",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=512 crc32=1A2B3C4D",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d5",
        P + "drive=1 rewrite entry=2 from=07 to=17 size=512 crc32=",
        P + "drive=1 rewrite entry=2 from=07 to=17 crc32=1a2b3c4d size=512",
        // What follows a line, and what a line cannot hold.
        P + "drive=1" + TAIL + " ",
        P + "drive=1" + TAIL + " extra",
        P + "drive=1" + TAIL + "\r\r",
        P + "drive=1" + TAIL + "\n",
        P + "drive=1" + TAIL + "\r\n",
        P + "drive=1 \r" + TAIL.substr(1),
        P + "drive=1  rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "drive=1" + TAIL + std::string(1, '\0'),
        std::string(P + "drive=1" + TAIL).replace(40, 1, 1, '\0'),
        "",
        "\r",
        T,
    };
    for (const std::string& text : cases) {
        ChangeLine line;
        EXPECT_FALSE(ParseExact(text, &line)) << text;
    }
}

TEST(ChangeRecord, ParseAcceptsTheEdgesOfEachField) {
    const std::string T = "2026-12-22 07:15:30 UTC ";
    const std::string name159 = std::string(COPY_NAME_SIZE - 5, 'n') + ".dat";
    const std::string model63 = std::string(DISK_TEXT_SIZE - 1, 'm');
    const std::string cases[] = {
        T + "written " + name159,
        T + "written x",
        T + "pending " + COPY + " drive=0 model=\"" + model63 +
            "\" rewrite entry=3 from=FF to=00 size=4096 crc32=00000000",
        T + "pending " + COPY + " drive=1 model=\" lead and trail \" release size=512 crc32=0a0b0c0d",
        "9999-12-31 23:59:59 UTC written " + std::string(COPY),
        "0000-01-01 00:00:00 UTC written " + std::string(COPY),
    };
    for (const std::string& text : cases) {
        ChangeLine line;
        ASSERT_TRUE(ParseExact(text, &line)) << text;
        EXPECT_EQ(Text(line), text) << "what it reads, it writes back the same";
    }
}

TEST(ChangeRecord, ParseRefusesEveryCutOfALineAndReadsNoFurther) {
    std::string whole = Text(WithIdentity(Undoing("morvan1-20261222-071600.dat", COPY), true, 512, "Disk", "1"));
    for (size_t length = 0; length < whole.size(); ++length) {
        ChangeLine line;
        EXPECT_FALSE(ParseExact(whole.substr(0, length), &line)) << length;
        // The same cut inside the whole text: what lies after length is not read.
        EXPECT_FALSE(ParseChangeLine(whole.data(), length, &line)) << length;
    }
    ChangeLine line;
    EXPECT_TRUE(ParseExact(whole, &line));
    EXPECT_FALSE(ParseChangeLine(nullptr, 0, &line));
    EXPECT_FALSE(ParseChangeLine(whole.data(), whole.size(), nullptr));
}

namespace {

using Found = std::vector<std::pair<std::string, bool>>;  // copy name, written

std::string PendingLine(const char* copy) { return Text(Pending(copy)); }
std::string ReleaseLine(const char* copy) { return Text(Released(copy)); }
std::string UndoLine(const char* copy, const char* undoes) { return Text(Undoing(copy, undoes)); }
std::string WrittenLine(const char* copy) { return Text(Outcome(ChangeEvent::Written, copy)); }
std::string FailedLine(const char* copy) { return Text(Outcome(ChangeEvent::Failed, copy)); }

Found Candidates(const std::string& record, bool cut, unsigned max = 16) {
    std::vector<UndoCandidate> out(max);
    std::vector<char> bytes(record.begin(), record.end());  // exactly the record, not terminated
    unsigned count = ListUndoCandidates(bytes.data(), bytes.size(), cut, out.data(), max);
    EXPECT_LE(count, max);
    Found found;
    for (unsigned i = 0; i < count && i < max; ++i) found.emplace_back(out[i].change.copy, out[i].written);
    return found;
}

// The lines joined as the program appends them (a line end after each), as a Windows editor
// saves them (CR LF), and with the last line end lost.
std::vector<std::string> Encodings(const std::vector<std::string>& lines) {
    std::string lf;
    std::string crlf;
    for (const std::string& line : lines) {
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    std::string unterminated = lf.empty() ? lf : lf.substr(0, lf.size() - 1);
    return {lf, crlf, unterminated};
}

const char* const A = "morvan1-20261222-071530.dat";
const char* const B = "morvan2-20261222-071600.dat";
const char* const C = "morvan1-20261222-071700.dat";
const char* const U = "morvan1-20261222-080000.dat";
const char* const V = "morvan1-20261222-080100.dat";

struct CandidateCase {
    const char* name;
    std::vector<std::string> lines;
    bool cut;
    Found expected;
};

}  // namespace

TEST(ChangeRecord, UndoCandidates) {
    std::string modelNamingA = Text(WithIdentity(Pending(B), false, 0, (std::string("x undo=") + A).c_str(), nullptr));
    std::string halfLine = PendingLine(C).substr(0, 60);
    const CandidateCase cases[] = {
        {"written", {PendingLine(A), WrittenLine(A)}, false, {{A, true}}},
        {"no outcome: the disk tells", {PendingLine(A)}, false, {{A, false}}},
        {"failed", {PendingLine(A), FailedLine(A)}, false, {}},
        {"newest first, rewrites and releases",
         {PendingLine(A), WrittenLine(A), ReleaseLine(B), PendingLine(C), WrittenLine(C)},
         false,
         {{C, true}, {B, false}, {A, true}}},
        {"undone", {PendingLine(A), WrittenLine(A), UndoLine(U, A), WrittenLine(U)}, false, {}},
        {"undo without outcome may have written", {PendingLine(A), WrittenLine(A), UndoLine(U, A)}, false, {}},
        {"undo failed", {PendingLine(A), WrittenLine(A), UndoLine(U, A), FailedLine(U)}, false, {{A, true}}},
        {"undo failed, then undone",
         {PendingLine(A), WrittenLine(A), UndoLine(U, A), FailedLine(U), UndoLine(V, A), WrittenLine(V)},
         false,
         {}},
        // Any one undo that may have written takes the change back, whatever undo came after it.
        {"undone, then an undo of it failed",
         {PendingLine(A), WrittenLine(A), UndoLine(U, A), WrittenLine(U), UndoLine(V, A), FailedLine(V)},
         false,
         {}},
        {"undo failed twice",
         {PendingLine(A), WrittenLine(A), UndoLine(U, A), FailedLine(U), UndoLine(V, A), FailedLine(V)},
         false,
         {{A, true}}},
        {"undo said failed and written",
         {PendingLine(A), WrittenLine(A), UndoLine(U, A), FailedLine(U), WrittenLine(U)},
         false,
         {}},
        {"an undo is never a candidate", {UndoLine(U, A), WrittenLine(U), UndoLine(V, B), FailedLine(V)}, false, {}},
        {"change said written and failed", {PendingLine(A), WrittenLine(A), FailedLine(A)}, false, {}},
        {"outcome without its change", {WrittenLine(A)}, false, {}},
        {"two pending lines of one name",
         {PendingLine(A), WrittenLine(A), PendingLine(B), PendingLine(A), WrittenLine(A)},
         false,
         {{B, false}}},
        {"a failed undo sharing a change's name",
         {PendingLine(A), WrittenLine(A), PendingLine(U), UndoLine(U, A), FailedLine(U)},
         false,
         {}},
        {"a model that reads like an undo",
         {PendingLine(A), WrittenLine(A), modelNamingA},
         false,
         {{B, false}, {A, true}}},
        {"first line kept",
         {PendingLine(A), WrittenLine(A), PendingLine(B), WrittenLine(B)},
         false,
         {{B, true}, {A, true}}},
        {"first line cut", {PendingLine(A), WrittenLine(A), PendingLine(B), WrittenLine(B)}, true, {{B, true}}},
        {"an undo on the cut first line is not read",
         {UndoLine(U, A), PendingLine(A), WrittenLine(A)},
         true,
         {{A, true}}},
        {"corrupt lines between",
         {"garbage", PendingLine(A), "", halfLine, "2026-12-22 07:15:31 UTC written", WrittenLine(A) + " junk",
          std::string("\xEF\xBB\xBF") + FailedLine(A), WrittenLine(A), "\x01\x02\x03"},
         false,
         {{A, true}}},
        {"empty record", {}, false, {}},
        {"only a line end", {""}, true, {}},
    };
    for (const CandidateCase& c : cases) {
        for (const std::string& record : Encodings(c.lines)) {
            EXPECT_EQ(Candidates(record, c.cut), c.expected) << c.name << " in\n" << record;
        }
    }
}

TEST(ChangeRecord, UndoCandidatesKeepTheNewestUpToMax) {
    std::string record;
    std::vector<std::string> names;
    for (unsigned i = 0; i < 200; ++i) {
        char name[COPY_NAME_SIZE];
        std::snprintf(name, sizeof name, "morvan%u-20261222-%06u.dat", i % 16, i);
        names.push_back(name);
        record += PendingLine(name) + "\n" + WrittenLine(name) + "\n";
        // Every third change is taken back.
        if (i % 3 == 0) {
            std::string undo = std::string(name).replace(names.back().size() - 4, 0, "-2");
            record += UndoLine(undo.c_str(), name) + "\n" + WrittenLine(undo.c_str()) + "\n";
        }
    }
    Found expected;
    for (unsigned i = 200; i-- > 0 && expected.size() < 16;) {
        if (i % 3 != 0) expected.emplace_back(names[i], true);
    }
    EXPECT_EQ(Candidates(record, false, 16), expected);
    EXPECT_EQ(Candidates(record, false, 1), Found(expected.begin(), expected.begin() + 1));

    std::vector<UndoCandidate> out(1);
    EXPECT_EQ(ListUndoCandidates(record.data(), record.size(), false, out.data(), 0), 0u);
    EXPECT_EQ(ListUndoCandidates(nullptr, 0, false, out.data(), 1), 0u);
}

TEST(ChangeRecord, UndoCandidatesOfARecordTooLongForTheIndex) {
    // The same record with few changes before the lines that matter, and with so many that more
    // lines parse than the index holds: the walk without the index must find the same.
    for (unsigned fillers : {3u, UNDO_INDEX_LINES / 2 + 5}) {
        std::vector<std::string> names;
        for (unsigned i = 0; i < fillers; ++i) {
            char name[COPY_NAME_SIZE];
            // A space in every name, as a program saved as "filler (2).exe" gives them: the walk
            // without the index looks for names as the lines write them.
            std::snprintf(name, sizeof name, "filler (%u-20261222-%06u.dat", i % 16, i);
            names.push_back(name);
        }
        const std::string& newest = names.back();
        // The newest filler's name on a second pending line, as far from it as the record allows.
        std::string record = PendingLine(newest.c_str()) + "\n";
        for (const std::string& name : names) {
            record += PendingLine(name.c_str()) + "\n" + WrittenLine(name.c_str()) + "\n";
        }
        record += PendingLine(A) + "\n" + WrittenLine(A) + "\n" + UndoLine(U, A) + "\n" + WrittenLine(U) + "\n" +
                  ReleaseLine(B) + "\n";
        const Found expected = {{B, false}, {names[fillers - 2], true}, {names[fillers - 3], true}};
        EXPECT_EQ(Candidates(record, false, 3), expected) << fillers;
    }
}

namespace {

struct NameCase {
    const char* name;
    const char* stem;
    unsigned n;
    bool is;
};

}  // namespace

TEST(ChangeRecord, CopyNames) {
    // "1-20261222-071530.dat" is 21 bytes: names of 160 bytes (too long) and 159 (the longest).
    const std::string longStem(COPY_NAME_SIZE - 21, 's');
    const std::string shorterStem(COPY_NAME_SIZE - 22, 's');
    const std::string tooLong = longStem + "1-20261222-071530.dat";
    const std::string longest = shorterStem + "1-20261222-071530.dat";
    const NameCase cases[] = {
        {"morvan1-20261222-071530.dat", "morvan", 1, true},
        {"morvan1-20261222-071530-2.dat", "morvan", 1, true},
        {"morvan1-20261222-071530-10.dat", "morvan", 1, true},
        {"morvan15-20261222-071530.dat", "morvan", 15, true},
        {"morvan0-00000000-000000.dat", "morvan", 0, true},
        {"モルヴァ3-20261222-071530.dat", "モルヴァ", 3, true},
        // A stem that ends in a digit: the drive is read after the stem, never guessed.
        {"tool12-20261222-071530.dat", "tool1", 2, true},
        {"tool12-20261222-071530.dat", "tool", 12, true},
        {"tool12-20261222-071530.dat", "tool1", 12, false},
        {"tool12-20261222-071530.dat", "tool", 2, false},
        // The drive number.
        {"morvan1-20261222-071530.dat", "morvan", 2, false},
        {"morvan01-20261222-071530.dat", "morvan", 1, false},
        {"morvan16-20261222-071530.dat", "morvan", 16, false},
        {"morvan-20261222-071530.dat", "morvan", 0, false},
        // The time stamp and the number after it.
        {"morvan1-2026122-071530.dat", "morvan", 1, false},
        {"morvan1-202612220-071530.dat", "morvan", 1, false},
        {"morvan1-20261222-07153.dat", "morvan", 1, false},
        {"morvan1-20261222-0715300.dat", "morvan", 1, false},
        {"morvan1-2026122x-071530.dat", "morvan", 1, false},
        {"morvan1_20261222-071530.dat", "morvan", 1, false},
        {"morvan1-20261222-071530-1.dat", "morvan", 1, false},
        {"morvan1-20261222-071530-0.dat", "morvan", 1, false},
        {"morvan1-20261222-071530-02.dat", "morvan", 1, false},
        {"morvan1-20261222-071530-.dat", "morvan", 1, false},
        {"morvan1-20261222-071530-2-3.dat", "morvan", 1, false},
        // The ending and what surrounds the name.
        {"morvan1-20261222-071530.DAT", "morvan", 1, false},
        {"morvan1-20261222-071530.dat.txt", "morvan", 1, false},
        {"morvan1-20261222-071530.dat ", "morvan", 1, false},
        {"morvan1-20261222-071530", "morvan", 1, false},
        {"morvan1.dat", "morvan", 1, false},
        {"x\\morvan1-20261222-071530.dat", "x\\morvan", 1, false},
        {"x/morvan1-20261222-071530.dat", "x/morvan", 1, false},
        {"Morvan1-20261222-071530.dat", "morvan", 1, false},
        {"モルヴァ3-20261222-071530.dat", "モルヴィ", 3, false},
        {"morvan1-20261222-071530.dat", "", 1, false},
        {"", "morvan", 1, false},
        {longest.c_str(), shorterStem.c_str(), 1, true},
        {tooLong.c_str(), longStem.c_str(), 1, false},
    };
    for (const NameCase& c : cases) EXPECT_EQ(IsCopyName(c.name, c.stem, c.n), c.is) << c.name << " / " << c.stem;
    EXPECT_FALSE(IsCopyName(nullptr, "morvan", 1));
    EXPECT_FALSE(IsCopyName("morvan1-20261222-071530.dat", nullptr, 1));
}

namespace {

// A part of a GPT change: the copy of one sector, the change named by its first part's copy.
ChangeLine GptPart(const char* copy, const char* change, uint64_t sector, const char* undoes = "") {
    ChangeLine line = Pending(copy, 3);
    line.kind = ChangeKind::GptAttributes;
    line.entry = 0;
    line.oldCode = 0;
    line.newCode = 0;
    std::strncpy(line.change, change, COPY_NAME_SIZE - 1);
    std::strncpy(line.undoes, undoes, COPY_NAME_SIZE - 1);
    line.partition = 1;
    line.sector = sector;
    line.oldAttributes = 0x1000000000000001ull;
    line.newAttributes = 0xD000000000000001ull;
    line.writtenCrc = 0x5e6f7a8b;
    return line;
}

const char* const G1 = "morvan3-s16351-20261222-071530.dat";
const char* const G2 = "morvan3-s16383-20261222-071530.dat";
const char* const G3 = "morvan3-s2-20261222-071530.dat";
const char* const G4 = "morvan3-s1-20261222-071530.dat";
const char* const H1 = "morvan3-s16351-20261222-080000.dat";
const char* const H2 = "morvan3-s16383-20261222-080000.dat";
const char* const I1 = "morvan3-s16351-20261222-090000.dat";
const char* const I2 = "morvan3-s16383-20261222-090000.dat";
const char* const ELSEWHERE = "morvan4-s16383-20261222-071530.dat";  // a copy of drive 4's

std::vector<std::string> GptChange(const char* first, const char* second, const char* undoes = "") {
    return {Text(GptPart(first, first, 16351, undoes)), Text(GptPart(second, first, 16383, undoes))};
}

ChangeLine OnDrive(ChangeLine line, unsigned drive) {
    line.drive = drive;
    return line;
}

std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> lines;
    for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

}  // namespace

TEST(ChangeRecord, GptLinesRoundTripAndOlderLinesReadAsBefore) {
    ChangeLine part = WithIdentity(GptPart(G4, G1, 1), true, 8388608, "ATA DISK", nullptr);
    const std::string text =
        "2026-12-22 07:15:30 UTC pending morvan3-s1-20261222-071530.dat drive=3 length=8388608 model=\"ATA DISK\" "
        "gpt change=morvan3-s16351-20261222-071530.dat partition=1 sector=1 from=1000000000000001 "
        "to=D000000000000001 wrote=5e6f7a8b size=512 crc32=1a2b3c4d";
    EXPECT_EQ(Text(part), text);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(text, &parsed));
    EXPECT_EQ(parsed.kind, ChangeKind::GptAttributes);
    EXPECT_STREQ(parsed.change, G1);
    EXPECT_EQ(parsed.partition, 1u);
    EXPECT_EQ(parsed.sector, 1u);
    EXPECT_EQ(parsed.oldAttributes, 0x1000000000000001ull);
    EXPECT_EQ(parsed.newAttributes, 0xD000000000000001ull);
    EXPECT_EQ(parsed.writtenCrc, 0x5e6f7a8bu);
    EXPECT_EQ(parsed.copyCrc, 0x1a2b3c4du);
    // A program saved as "morvane (1).exe" or "100% ok.exe": the change's name is escaped as every
    // other name, and reads back whole.
    ChangeLine spaced = GptPart("morvane (3-s1-20261222-071530.dat", "100% (3-s16351-20261222-071530.dat", 1);
    const std::string spacedText = Text(spaced);
    EXPECT_NE(spacedText.find(" pending morvane%20(3-s1-20261222-071530.dat "), std::string::npos) << spacedText;
    EXPECT_NE(spacedText.find(" gpt change=100%25%20(3-s16351-20261222-071530.dat partition=1 "), std::string::npos)
        << spacedText;
    ASSERT_TRUE(ParseExact(spacedText, &parsed)) << spacedText;
    EXPECT_STREQ(parsed.change, "100% (3-s16351-20261222-071530.dat");
    EXPECT_STREQ(parsed.copy, "morvane (3-s1-20261222-071530.dat");

    // The longest sector, partition and name.
    std::string name(COPY_NAME_SIZE - 5, 'n');
    name += ".dat";
    ChangeLine longest = WithIdentity(GptPart(name.c_str(), name.c_str(), ~uint64_t(0), name.c_str()), true,
                                      ~uint64_t(0), std::string(DISK_TEXT_SIZE - 1, '"').c_str(),
                                      std::string(DISK_TEXT_SIZE - 1, '\\').c_str());
    longest.partition = 1024;
    std::string long_text = Text(longest);
    EXPECT_LT(long_text.size(), CHANGE_LINE_SIZE);
    ASSERT_TRUE(ParseExact(long_text, &parsed));
    EXPECT_EQ(parsed.sector, ~uint64_t(0));

    // What no GPT line can say, and lines that do not parse.
    ChangeLine bad = GptPart(G1, G1, 0);
    char out[CHANGE_LINE_SIZE];
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "sector zero is no GPT sector";
    bad = GptPart(G1, "", 16351);
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "no change name";
    bad = GptPart(G1, G1, 16351);
    bad.partition = 1025;
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "partition past the limit";
    for (const std::pair<const char*, const char*>& edit : std::vector<std::pair<const char*, const char*>>{
             {"partition=1 ", "partition=0 "}, {"partition=1 ", "partition=01 "}, {"sector=1 ", "sector=0 "},
             {"from=1000000000000001", "from=100000000000001"}, {"to=D000000000000001", "to=d000000000000001"},
             {"wrote=5e6f7a8b", "wrote=5E6F7A8B"}, {" gpt change=", " gpt  change="}}) {
        std::string broken = text;
        broken.replace(broken.find(edit.first), std::strlen(edit.first), edit.second);
        EXPECT_FALSE(ParseExact(broken, &parsed)) << broken;
    }
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseExact(text.substr(0, cut), &parsed)) << cut;
}

// A change of type carries both type GUIDs, each in its usual text, after the attributes; the same
// line without them is an attribute change, read as it always was.
TEST(ChangeRecord, AGptTypeChangeCarriesBothTypesAndRoundTrips) {
    const uint8_t BASIC[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                               0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    const uint8_t LINUX[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                               0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
    ChangeLine part = WithIdentity(GptPart(G4, G1, 1), true, 8388608, "ATA DISK", nullptr);
    part.typeChange = true;
    std::memcpy(part.oldType, BASIC, 16);
    std::memcpy(part.newType, LINUX, 16);
    part.newAttributes = 0x0000000000000001ull;
    const std::string text =
        "2026-12-22 07:15:30 UTC pending morvan3-s1-20261222-071530.dat drive=3 length=8388608 model=\"ATA DISK\" "
        "gpt change=morvan3-s16351-20261222-071530.dat partition=1 sector=1 from=1000000000000001 "
        "to=0000000000000001 type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7->0FC63DAF-8483-4772-8E79-3D69D8477DE4 "
        "wrote=5e6f7a8b size=512 crc32=1a2b3c4d";
    EXPECT_EQ(Text(part), text);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(text, &parsed));
    EXPECT_EQ(parsed.kind, ChangeKind::GptAttributes);
    EXPECT_TRUE(parsed.typeChange);
    EXPECT_EQ(std::memcmp(parsed.oldType, BASIC, 16), 0);
    EXPECT_EQ(std::memcmp(parsed.newType, LINUX, 16), 0);
    EXPECT_EQ(parsed.newAttributes, 1u);
    EXPECT_EQ(Text(parsed), text);

    // The same line without the types: an attribute change, its type fields empty.
    std::string older = text;
    older.erase(older.find(" type="), older.find(" wrote=") - older.find(" type="));
    ASSERT_TRUE(ParseExact(older, &parsed));
    EXPECT_FALSE(parsed.typeChange);
    EXPECT_EQ(parsed.oldType[0] | parsed.newType[15], 0);
    EXPECT_EQ(Text(parsed), older);

    // The longest GPT line, with the types, still fits.
    std::string name(COPY_NAME_SIZE - 5, 'n');
    name += ".dat";
    ChangeLine longest = WithIdentity(GptPart(name.c_str(), name.c_str(), ~uint64_t(0), name.c_str()), true,
                                      ~uint64_t(0), std::string(DISK_TEXT_SIZE - 1, '"').c_str(),
                                      std::string(DISK_TEXT_SIZE - 1, '\\').c_str());
    longest.typeChange = true;
    std::memcpy(longest.oldType, BASIC, 16);
    std::memcpy(longest.newType, LINUX, 16);
    longest.drive = 15;
    longest.copySize = 4096;
    std::string longText = Text(longest);
    EXPECT_LT(longText.size(), CHANGE_LINE_SIZE);
    ASSERT_TRUE(ParseExact(longText, &parsed)) << longText;
    EXPECT_EQ(Text(parsed), longText);

    // Types no change can have: the same on both sides, or an unused entry's.
    char out[CHANGE_LINE_SIZE];
    ChangeLine same = part;
    std::memcpy(same.newType, BASIC, 16);
    EXPECT_EQ(FormatChangeLine(same, out, sizeof out), 0u) << "the same type";
    ChangeLine unused = part;
    std::memset(unused.oldType, 0, 16);
    EXPECT_EQ(FormatChangeLine(unused, out, sizeof out), 0u) << "from an unused entry";
    const std::pair<const char*, const char*> edits[] = {
        {"->0FC63DAF-8483-4772-8E79-3D69D8477DE4", "->EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},  // the same twice
        {"type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "type=00000000-0000-0000-0000-000000000000"},
        {"type=EBD0A0A2", "type=ebd0a0a2"},
        {"EBD0A0A2-B9E5", "EBD0A0A2B9E5-"},
        {"->0FC63DAF", "-> 0FC63DAF"},
        {"->", "=>"},
        {"7DE4 wrote", "7DE wrote"},
        {"7DE4 wrote", "7DE40 wrote"},
        {" type=", " type= "},
        {" type=", " types="},
    };
    for (const auto& edit : edits) {
        std::string broken = text;
        size_t at = broken.find(edit.first);
        if (at == std::string::npos) continue;
        broken.replace(at, std::strlen(edit.first), edit.second);
        EXPECT_FALSE(ParseExact(broken, &parsed)) << broken;
    }
    // The types come between the attributes and the CRC, nowhere else.
    std::string moved = older;
    moved.insert(moved.find(" size="), " type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7->0FC63DAF-8483-4772-8E79-3D69D8477DE4");
    EXPECT_FALSE(ParseExact(moved, &parsed)) << moved;
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseExact(text.substr(0, cut), &parsed)) << cut;
}

TEST(ChangeRecord, AGptChangeIsOneCandidateNamedByItsFirstPart) {
    const CandidateCase cases[] = {
        {"written whole", Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2)}}), false, {{G1, true}}},
        {"no outcome", GptChange(G1, G2), false, {{G1, false}}},
        {"stopped after its first write", Joined({GptChange(G1, G2), {WrittenLine(G1), FailedLine(G2)}}), false,
         {{G1, false}}},
        {"failed at its first write", Joined({GptChange(G1, G2), {FailedLine(G1), FailedLine(G2)}}), false,
         {{G1, false}}},
        {"a part said written and failed", Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2), FailedLine(G2)}}),
         false, {}},
        {"a part recorded twice", Joined({GptChange(G1, G2), {Text(GptPart(G2, G1, 16383))}}), false, {}},
        {"undone", Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2)}, GptChange(H1, H2, G1),
                           {WrittenLine(H1), WrittenLine(H2)}}),
         false, {}},
        {"undo stopped part way: offered again",
         Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2)}, GptChange(H1, H2, G1),
                 {WrittenLine(H1), FailedLine(H2)}}),
         false, {{G1, true}}},
        {"undone, then another undo of it stopped part way",
         Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2)}, GptChange(H1, H2, G1),
                 {WrittenLine(H1), WrittenLine(H2)}, GptChange(I1, I2, G1), {WrittenLine(I1), FailedLine(I2)}}),
         false, {}},
        // A line that names the change but belongs to another disk: the change is not one to trust.
        {"a part on another drive",
         Joined({{Text(GptPart(G1, G1, 16351)), Text(OnDrive(GptPart(ELSEWHERE, G1, 16383), 4))},
                 {WrittenLine(G1), WrittenLine(ELSEWHERE)}}),
         false, {}},
        {"beside a rewrite, newest first", Joined({{PendingLine(A), WrittenLine(A)}, GptChange(G1, G2)}), false,
         {{G1, false}, {A, true}}},
        {"its first part on the cut line", Joined({GptChange(G1, G2), {WrittenLine(G1), WrittenLine(G2)}}), true, {}},
    };
    for (const CandidateCase& c : cases) {
        for (const std::string& record : Encodings(c.lines)) {
            EXPECT_EQ(Candidates(record, c.cut), c.expected) << c.name << " in\n" << record;
        }
    }
    // Its parts, in the order recorded, and only its own.
    std::string record;
    for (const std::string& line : Joined({GptChange(G1, G2), GptChange(H1, H2, G1), {PendingLine(A)}})) record += line + "\n";
    ChangeLine parts[8];
    ASSERT_EQ(ListChangeParts(record.data(), record.size(), false, G1, parts, 8), 2u);
    EXPECT_STREQ(parts[0].copy, G1);
    EXPECT_STREQ(parts[1].copy, G2);
    EXPECT_EQ(ListChangeParts(record.data(), record.size(), false, G1, parts, 1), 1u);
    EXPECT_EQ(ListChangeParts(record.data(), record.size(), false, A, parts, 8), 0u);
}

TEST(ChangeRecord, SectorCopyNames) {
    const struct {
        const char* name;
        uint64_t sector;
        bool is;
    } cases[] = {
        {"morvan3-s33-20261222-071530.dat", 33, true},
        {"morvan3-s18446744073709551615-20261222-071530-2.dat", ~uint64_t(0), true},
        {"morvan3-s33-20261222-071530.dat", 34, false},
        {"morvan3-s33-20261222-071530.dat", 0, false},
        {"morvan3-20261222-071530.dat", 33, false},
        {"morvan3-s033-20261222-071530.dat", 33, false},
        {"morvan3-S33-20261222-071530.dat", 33, false},
        {"morvan3-s-20261222-071530.dat", 33, false},
        {"morvan3-s33_20261222-071530.dat", 33, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCopyName(c.name, "morvan", 3, c.sector), c.is) << c.name << " " << c.sector;
}

namespace {

const char* const VOLUME_E = "\\\\?\\Volume{5e1f0001-0000-4000-8000-00000000ABCD}\\";

ChangeLine Hiding(ChangeLine line, const char* volume, char letter) {
    std::strncpy(line.volume, volume, VOLUME_NAME_SIZE - 1);
    line.letter = letter;
    return line;
}

std::string JoinedText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST(ChangeRecord, AHideNamesItsVolumeAndLetterBothWays) {
    const std::string P = "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 ";
    const std::string V = std::string("volume=") + VOLUME_E;
    const RoundTrip cases[] = {
        {"rewrite with a letter", Hiding(Pending(COPY), VOLUME_E, 'E'),
         P + V + " letter=E: rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d"},
        {"rewrite without a letter", Hiding(Pending(COPY), VOLUME_E, 0),
         P + V + " rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d"},
        {"undo of an unhide, a hide itself", Hiding(Undoing(COPY, "morvan1-20261222-070000.dat"), VOLUME_E, 'Z'),
         P + "undo=morvan1-20261222-070000.dat " + V + " letter=Z: rewrite entry=2 from=17 to=07 size=512 crc32=1a2b3c4d"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(Text(c.line), c.text) << c.name;
        ChangeLine parsed;
        ASSERT_TRUE(ParseExact(c.text, &parsed)) << c.name;
        ExpectSameLine(c.line, parsed, c.name);
        EXPECT_STREQ(parsed.volume, VOLUME_E) << c.name;
        EXPECT_EQ(parsed.letter, c.line.letter) << c.name;
        for (size_t cut = 0; cut < c.text.size(); ++cut) EXPECT_FALSE(ParseExact(c.text.substr(0, cut), &parsed)) << cut;
    }
    // A GPT part carries them as well, and the longest line with them still fits.
    ChangeLine gpt = Hiding(GptPart(G1, G1, 16351), VOLUME_E, 'F');
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(Text(gpt), &parsed));
    EXPECT_STREQ(parsed.volume, VOLUME_E);
    EXPECT_EQ(parsed.letter, 'F');
    EXPECT_EQ(parsed.partition, 1u);
    std::string name(COPY_NAME_SIZE - 5, 'n');
    name += ".dat";
    ChangeLine longest = Hiding(WithIdentity(GptPart(name.c_str(), name.c_str(), ~uint64_t(0), name.c_str()), true,
                                             ~uint64_t(0), std::string(DISK_TEXT_SIZE - 1, '"').c_str(),
                                             std::string(DISK_TEXT_SIZE - 1, '\\').c_str()),
                                VOLUME_E, 'Z');
    longest.partition = 1024;
    std::string longText = Text(longest);
    EXPECT_LT(longText.size(), CHANGE_LINE_SIZE);
    ASSERT_TRUE(ParseExact(longText, &parsed));
    EXPECT_EQ(parsed.letter, 'Z');

    // What no line can say.
    char out[CHANGE_LINE_SIZE];
    const std::pair<const char*, ChangeLine> refused[] = {
        {"a letter without a volume", Hiding(Pending(COPY), "", 'E')},
        {"a small letter", Hiding(Pending(COPY), VOLUME_E, 'e')},
        {"a digit for a letter", Hiding(Pending(COPY), VOLUME_E, '1')},
        {"a volume without its backslash", Hiding(Pending(COPY), "\\\\?\\Volume{5e1f0001-0000-4000-8000-00000000abcd}", 0)},
        {"a drive path for a volume", Hiding(Pending(COPY), "E:\\", 'E')},
        {"a GUID that is no hex", Hiding(Pending(COPY), "\\\\?\\Volume{5e1f0001-0000-4000-8000-00000000abcg}\\", 0)},
    };
    for (const auto& bad : refused) EXPECT_EQ(FormatChangeLine(bad.second, out, sizeof out), 0u) << bad.first;

    // And lines that do not parse: every piece of the two fields spelt another way, or out of place.
    const std::string text = cases[0].text;
    const std::pair<const char*, const char*> broken[] = {
        {" letter=E:", " letter=e:"}, {" letter=E:", " letter=E"}, {" letter=E:", " letter=EF:"},
        {" letter=E:", " letter="}, {"Volume{", "volume{"}, {"ABCD}", "ABC}"}, {"ABCD}", "ABCDE}"},
        {"4000-8000", "4000_8000"}, {"ABCD}\\ ", "ABCD} "}, {" volume=\\\\", " volume=\\"},
        {" volume=", " volume= "}, {" letter=E: rewrite", " rewrite"},
    };
    for (const auto& edit : broken) {
        std::string changed = text;
        changed.replace(changed.find(edit.first), std::strlen(edit.first), edit.second);
        if (std::string(edit.second) == " rewrite") {
            // A volume without a letter is a line of its own; only the letter's absence is allowed.
            EXPECT_TRUE(ParseExact(changed, &parsed)) << changed;
            continue;
        }
        EXPECT_FALSE(ParseExact(changed, &parsed)) << changed;
    }
    const std::string misplaced[] = {
        P + "letter=E: " + V + " rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d",
        P + "rewrite entry=2 from=07 to=17 " + V + " letter=E: size=512 crc32=1a2b3c4d",
        P + V + " letter=E: " + V + " rewrite entry=2 from=07 to=17 size=512 crc32=1a2b3c4d",
        "2026-12-22 07:15:31 UTC written morvan1-20261222-071530.dat " + V,
    };
    for (const std::string& line : misplaced) EXPECT_FALSE(ParseExact(line, &parsed)) << line;
}

TEST(ChangeRecord, TheLetterToGiveBackIsTheNewestHideOfThatPartition) {
    DiskIdentity stick = WithIdentity(Pending(COPY), true, 8u << 20, "Card", "0042").identity;
    auto on = [&](ChangeLine line) { return WithIdentity(line, true, 8u << 20, "Card", "0042"); };
    ChangeLine entry1 = on(Hiding(Pending("morvan1-20261222-071000.dat"), VOLUME_E, 'F'));
    entry1.entry = 1;
    ChangeLine otherDisk = on(Hiding(Pending("morvan1-20261222-071100.dat"), VOLUME_E, 'H'));
    std::strcpy(otherDisk.identity.serial, "0043");
    ChangeLine gpt = on(Hiding(GptPart(G1, G1, 16351), VOLUME_E, 'G'));
    gpt.drive = 1;
    gpt.partition = 3;
    const std::string older = Text(on(Hiding(Pending("morvan1-20261222-070000.dat"), VOLUME_E, 'D')));
    const std::string newer = Text(on(Hiding(Pending("morvan1-20261222-072000.dat"), VOLUME_E, 'E')));
    const std::string none = Text(on(Hiding(Pending("morvan1-20261222-073000.dat"), VOLUME_E, 0)));
    const std::string show = Text(on(Pending("morvan1-20261222-074000.dat")));  // no volume: no hide
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ChangeKind kind;
        unsigned place;
        char letter;
    };
    const Case cases[] = {
        {"the newest of two", {older, newer, WrittenLine("morvan1-20261222-072000.dat")}, ChangeKind::Rewrite, 2, 'E'},
        {"a line without a volume is no hide", {newer, show}, ChangeKind::Rewrite, 2, 'E'},
        {"the newest hide took none", {newer, none}, ChangeKind::Rewrite, 2, 0},
        {"another entry's", {newer, Text(entry1)}, ChangeKind::Rewrite, 2, 'E'},
        {"only another entry's", {Text(entry1)}, ChangeKind::Rewrite, 2, 0},
        {"another disk under the number", {newer, Text(otherDisk)}, ChangeKind::Rewrite, 2, 'E'},
        {"a GPT partition's", {newer, Text(gpt)}, ChangeKind::GptAttributes, 3, 'G'},
        {"no GPT hide of that number", {Text(gpt)}, ChangeKind::GptAttributes, 2, 0},
        {"an older line without the fields", {PendingLine(COPY)}, ChangeKind::Rewrite, 2, 0},
        {"a line that does not parse", {older, newer.substr(0, newer.size() - 1)}, ChangeKind::Rewrite, 2, 'D'},
        {"nothing", {}, ChangeKind::Rewrite, 2, 0},
    };
    for (const Case& c : cases) {
        std::string record = JoinedText(c.lines);
        std::vector<char> bytes(record.begin(), record.end());
        EXPECT_EQ(NewestHideLetter(bytes.data(), bytes.size(), false, 1, stick, c.kind, c.place), c.letter) << c.name;
    }
    // A cut record skips its first line, which is a part of one.
    std::string record = JoinedText({newer, older});
    std::vector<char> bytes(record.begin(), record.end());
    EXPECT_EQ(NewestHideLetter(bytes.data(), bytes.size(), true, 1, stick, ChangeKind::Rewrite, 2), 'D');
    std::string single = newer;
    EXPECT_EQ(NewestHideLetter(single.data(), single.size(), true, 1, stick, ChangeKind::Rewrite, 2), 0);
    EXPECT_EQ(NewestHideLetter(single.data(), single.size(), false, 2, stick, ChangeKind::Rewrite, 2), 0)
        << "another drive number";
}

TEST(ChangeRecord, ALogicalRewriteNamesItsEbrsSectorAndOlderLinesReadAsBefore) {
    ChangeLine logical = Pending("morvan1-s2048-20261222-071530.dat");
    logical.sector = 2048;
    logical.entry = 0;
    const std::string text =
        "2026-12-22 07:15:30 UTC pending morvan1-s2048-20261222-071530.dat drive=1 rewrite sector=2048 entry=0 "
        "from=07 to=17 size=512 crc32=1a2b3c4d";
    EXPECT_EQ(Text(logical), text);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(text, &parsed));
    ExpectSameLine(logical, parsed, text);
    EXPECT_EQ(parsed.sector, 2048u);
    EXPECT_EQ(Text(parsed), text);
    // The largest sector still fits and reads back.
    logical.sector = ~uint64_t(0);
    ASSERT_TRUE(ParseExact(Text(logical), &parsed));
    EXPECT_EQ(parsed.sector, ~uint64_t(0));

    // Sector zero's rewrite is written as it always was, and an old line reads as sector zero.
    const std::string old =
        "2026-12-22 07:15:30 UTC pending morvan1-20261222-071530.dat drive=1 rewrite entry=2 from=07 to=17 size=512 "
        "crc32=1a2b3c4d";
    EXPECT_EQ(Text(Pending(COPY)), old);
    ASSERT_TRUE(ParseExact(old, &parsed));
    EXPECT_EQ(parsed.sector, 0u);
    EXPECT_EQ(parsed.entry, 2u);

    // One spelling only: no sector=0, no leading zero, the field in its place, nothing empty.
    for (const std::pair<const char*, const char*>& edit : std::vector<std::pair<const char*, const char*>>{
             {"sector=2048 ", "sector=0 "}, {"sector=2048 ", "sector=02048 "}, {"sector=2048 ", "sector= "},
             {"sector=2048 ", "sector=2048  "}, {"sector=2048 ", "sector=-2048 "}, {"sector=2048 ", "sector=2048"},
             {"sector=2048 entry=0", "entry=0 sector=2048"}, {"sector=2048 ", "sector=18446744073709551616 "},
             {"rewrite sector", "rewrite  sector"}, {"entry=0", "entry=4"}}) {
        std::string broken = text;
        broken.replace(broken.find(edit.first), std::strlen(edit.first), edit.second);
        EXPECT_FALSE(ParseExact(broken, &parsed)) << broken;
    }
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseExact(text.substr(0, cut), &parsed)) << cut;
}

TEST(ChangeRecord, TheLetterToGiveBackTellsAPrimaryEntryFromALogicalPartition) {
    DiskIdentity stick = WithIdentity(Pending(COPY), true, 8u << 20, "Card", "0042").identity;
    auto on = [&](ChangeLine line) { return WithIdentity(line, true, 8u << 20, "Card", "0042"); };
    // Entry 0 of sector zero, and entry 0 of the EBRs at sectors 2048 and 6144.
    ChangeLine primary = on(Hiding(Pending("morvan1-20261222-070000.dat"), VOLUME_E, 'P'));
    primary.entry = 0;
    ChangeLine first = on(Hiding(Pending("morvan1-s2048-20261222-071000.dat"), VOLUME_E, 'L'));
    first.entry = 0;
    first.sector = 2048;
    ChangeLine second = on(Hiding(Pending("morvan1-s6144-20261222-072000.dat"), VOLUME_E, 'M'));
    second.entry = 0;
    second.sector = 6144;
    struct Case {
        const char* name;
        std::vector<ChangeLine> lines;
        uint64_t sector;
        char letter;
    } cases[] = {
        {"a primary's hide is not the logical one's", {first, primary}, 2048, 'L'},
        {"nor the logical one's the primary's", {primary, first, second}, 0, 'P'},
        {"another EBR's", {first, second}, 2048, 'L'},
        {"the other EBR", {first, second}, 6144, 'M'},
        {"only another EBR's", {second}, 2048, 0},
        {"only a logical one's", {first, second}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (const ChangeLine& line : c.lines) texts.push_back(Text(line));
        std::string record = JoinedText(texts);
        std::vector<char> bytes(record.begin(), record.end());
        EXPECT_EQ(NewestHideLetter(bytes.data(), bytes.size(), false, 1, stick, ChangeKind::Rewrite, 0, c.sector), c.letter)
            << c.name;
    }
}

namespace {

ChangeLine Due(const char* copy, char letter, uint64_t offset, uint64_t length) {
    ChangeLine line = Outcome(ChangeEvent::Due, copy);
    line.letter = letter;
    line.at = DiskRange{offset, length};
    return line;
}

ChangeLine Given(const char* copy, const char* volume, char letter) {
    ChangeLine line = Outcome(ChangeEvent::Given, copy);
    std::strncpy(line.volume, volume, VOLUME_NAME_SIZE - 1);
    line.letter = letter;
    return line;
}

ChangeLine RestorePart(const char* copy, const char* change, uint64_t sector, unsigned parts, const char* undoes = "") {
    ChangeLine line = GptPart(copy, change, sector, undoes);
    line.kind = ChangeKind::Restore;
    line.partition = 0;
    line.oldAttributes = 0;
    line.newAttributes = 0;
    line.parts = parts;
    return line;
}

std::vector<std::string> Restore(const char* first, const char* second, const char* undoes = "") {
    return {Text(RestorePart(first, first, 16351, 2, undoes)), Text(RestorePart(second, first, 0, 2, undoes))};
}

}  // namespace

TEST(ChangeRecord, ALetterLeftDueAndItsSettlingRoundTrip) {
    const std::string T = "2026-12-22 07:15:31 UTC ";
    const RoundTrip cases[] = {
        {"due", Due(COPY, 'E', 32256, 1024000), T + "due " + COPY + " at=32256+1024000 letter=E:"},
        {"due at the end of the offsets", Due(COPY, 'Z', 0, ~uint64_t(0)),
         T + "due " + COPY + " at=0+18446744073709551615 letter=Z:"},
        {"given", Given(COPY, VOLUME_E, 'D'), T + "given " + COPY + " volume=" + VOLUME_E + " letter=D:"},
        {"settled without a letter", Given(COPY, VOLUME_E, 0), T + "given " + COPY + " volume=" + VOLUME_E},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(Text(c.line), c.text) << c.name;
        ChangeLine parsed;
        ASSERT_TRUE(ParseExact(c.text, &parsed)) << c.name;
        ExpectSameLine(c.line, parsed, c.name);
        EXPECT_EQ(parsed.letter, c.line.letter) << c.name;
        EXPECT_EQ(parsed.at.offset, c.line.at.offset) << c.name;
        EXPECT_EQ(parsed.at.length, c.line.at.length) << c.name;
        EXPECT_STREQ(parsed.volume, c.line.volume) << c.name;
        for (size_t cut = 0; cut < c.text.size(); ++cut) {
            // Only the given line's letter may be missing.
            if (c.line.event == ChangeEvent::Given && c.line.letter != 0 && cut == c.text.size() - 10) continue;
            EXPECT_FALSE(ParseExact(c.text.substr(0, cut), &parsed)) << c.name << " cut at " << cut;
        }
    }
    char out[CHANGE_LINE_SIZE];
    const std::pair<const char*, ChangeLine> refused[] = {
        {"a due without a letter", Due(COPY, 0, 1, 1)},
        {"a due with a small letter", Due(COPY, 'e', 1, 1)},
        {"a due of no bytes", Due(COPY, 'E', 512, 0)},
        {"a due past the last offset", Due(COPY, 'E', 1, ~uint64_t(0))},
        {"a given without a volume", Given(COPY, "", 'E')},
        {"a given with a drive for a volume", Given(COPY, "E:\\", 'E')},
        {"a given with a digit for a letter", Given(COPY, VOLUME_E, '3')},
    };
    for (const auto& bad : refused) EXPECT_EQ(FormatChangeLine(bad.second, out, sizeof out), 0u) << bad.first;
    const std::string broken[] = {
        T + "due " + COPY + " at=0+0 letter=E:",
        T + "due " + COPY + " at=1+18446744073709551615 letter=E:",
        T + "due " + COPY + " at=01+2 letter=E:",
        T + "due " + COPY + " at=1-2 letter=E:",
        T + "due " + COPY + " at=1+2 letter=e:",
        T + "due " + COPY + " at=1+2",
        T + "due " + COPY + " at=1+2 letter=E: ",
        T + "due " + COPY + " letter=E: at=1+2",
        T + "due " + COPY + " at=1+2  letter=E:",
        T + "due " + COPY,
        T + "given " + COPY,
        T + "given " + COPY + " letter=E:",
        T + "given " + COPY + " volume=" + VOLUME_E + " letter=E",
        T + "given " + COPY + " letter=E: volume=" + VOLUME_E,
        T + "due " + COPY + " at=1+2 letter=E: volume=" + VOLUME_E,
    };
    ChangeLine parsed;
    for (const std::string& line : broken) EXPECT_FALSE(ParseExact(line, &parsed)) << line;
}

TEST(ChangeRecord, ALetterIsDueUntilSettledOrItsPartitionChangesAgain) {
    const char* const SHOW = "morvan1-20261222-071530.dat";
    const char* const LATER = "morvan1-20261222-080000.dat";
    auto on = [](ChangeLine line) { return WithIdentity(line, true, 8u << 20, "Card", "0042"); };
    ChangeLine show = on(Pending(SHOW));
    const std::string pending = Text(show);
    const std::string written = WrittenLine(SHOW);
    const std::string due = Text(Due(SHOW, 'E', 32256, 1024000));
    ChangeLine entry1 = on(Pending(LATER));
    entry1.entry = 1;
    ChangeLine otherDisk = on(Pending(LATER));
    std::strcpy(otherDisk.identity.serial, "0043");
    ChangeLine hideAgain = on(Hiding(Pending(LATER), VOLUME_E, 0));
    ChangeLine released = on(Released(LATER));
    ChangeLine restored = on(RestorePart(LATER, LATER, 0, 1));
    restored.drive = show.drive;
    ChangeLine gptShow = on(GptPart(G1, G1, 16351));
    gptShow.drive = 1;
    ChangeLine gptLater = on(GptPart("morvan1-s33-20261222-080000.dat", "morvan1-s33-20261222-080000.dat", 33));
    gptLater.drive = 1;
    ChangeLine gptOther = gptLater;
    gptOther.partition = 2;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        unsigned due;  // how many
    };
    const Case cases[] = {
        {"left due", {pending, written, due}, 1},
        {"settled by a given line", {pending, written, due, Text(Given(SHOW, VOLUME_E, 'E'))}, 0},
        {"settled without a letter", {pending, written, due, Text(Given(SHOW, VOLUME_E, 0))}, 0},
        {"another change settled", {pending, written, due, Text(Given(LATER, VOLUME_E, 'E'))}, 1},
        {"the partition hidden again", {pending, written, due, Text(hideAgain)}, 0},
        {"the disk released", {pending, written, due, Text(released)}, 0},
        {"the disk's table put back", {pending, written, due, Text(restored)}, 0},
        {"another entry changed", {pending, written, due, Text(entry1)}, 1},
        {"another disk under the number", {pending, written, due, Text(otherDisk)}, 1},
        {"a change before the due line", {Text(entry1), pending, written, due}, 1},
        {"a due line naming no change", {due}, 0},
        {"a change named twice", {pending, pending, written, due}, 0},
        {"a line that does not parse", {pending, written, due.substr(0, due.size() - 1)}, 0},
        {"a GPT show", {Text(gptShow), Text(Due(G1, 'G', 1048576, 1048576))}, 1},
        {"a GPT show changed again", {Text(gptShow), Text(Due(G1, 'G', 1048576, 1048576)), Text(gptLater)}, 0},
        {"another GPT partition changed", {Text(gptShow), Text(Due(G1, 'G', 1048576, 1048576)), Text(gptOther)}, 1},
    };
    for (const Case& c : cases) {
        std::string record = JoinedText(c.lines);
        std::vector<char> bytes(record.begin(), record.end());
        DueLetter found[4];
        unsigned count = ListDueLetters(bytes.data(), bytes.size(), false, found, 4);
        ASSERT_EQ(count, c.due) << c.name;
        if (count == 0) continue;
        EXPECT_EQ(found[0].change.event, ChangeEvent::Pending) << c.name;
        EXPECT_EQ(found[0].change.drive, 1u) << c.name;
    }
    // Newest first, at most max; the show and the letter and bytes of each.
    const char* const SECOND = "morvan1-20261222-090000.dat";
    ChangeLine second = on(Pending(SECOND));
    second.entry = 3;
    std::string record = JoinedText({pending, written, due, Text(second), Text(Due(SECOND, 'F', 4096, 512))});
    std::vector<char> bytes(record.begin(), record.end());
    DueLetter found[2];
    ASSERT_EQ(ListDueLetters(bytes.data(), bytes.size(), false, found, 2), 2u);
    EXPECT_STREQ(found[0].change.copy, SECOND);
    EXPECT_EQ(found[0].change.entry, 3u);
    EXPECT_EQ(found[0].letter, 'F');
    EXPECT_EQ(found[0].at.offset, 4096u);
    EXPECT_EQ(found[0].at.length, 512u);
    EXPECT_STREQ(found[1].change.copy, SHOW);
    EXPECT_EQ(found[1].letter, 'E');
    ASSERT_EQ(ListDueLetters(bytes.data(), bytes.size(), false, found, 1), 1u);
    EXPECT_STREQ(found[0].change.copy, SECOND);
    // A cut record skips its first line, a part of one: the show it names is gone.
    ASSERT_EQ(ListDueLetters(bytes.data(), bytes.size(), true, found, 2), 1u);
    EXPECT_STREQ(found[0].change.copy, SECOND);
}

// A table put back writes many sectors, sector zero among them: each line names the whole change
// and how many sectors it writes, and the change is one candidate as a GPT change is.
TEST(ChangeRecord, ARestoreIsOneChangeOfManySectorsAndRoundTrips) {
    const std::string text =
        "2026-12-22 07:15:30 UTC pending morvan3-20261222-071530.dat drive=3 restore "
        "change=morvan3-s16351-20261222-071530.dat sector=0 sectors=196 wrote=5e6f7a8b size=4096 crc32=1a2b3c4d";
    ChangeLine part = RestorePart("morvan3-20261222-071530.dat", G1, 0, 196);
    part.copySize = 4096;
    EXPECT_EQ(Text(part), text);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(text, &parsed));
    EXPECT_EQ(parsed.kind, ChangeKind::Restore);
    EXPECT_STREQ(parsed.change, G1);
    EXPECT_EQ(parsed.sector, 0u);
    EXPECT_EQ(parsed.parts, 196u);
    EXPECT_EQ(parsed.writtenCrc, 0x5e6f7a8bu);
    EXPECT_TRUE(IsChangeOfParts(parsed.kind));

    char out[CHANGE_LINE_SIZE];
    ChangeLine bad = RestorePart(G1, G1, 1, 0);
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "no sectors";
    bad.parts = CYCLE_SECTOR_LIMIT + 1;
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "more sectors than a change writes";
    bad = RestorePart(G1, "", 1, 2);
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "no change name";
    for (const std::pair<std::string, std::string>& edit : std::vector<std::pair<std::string, std::string>>{
             {"sectors=196", "sectors=0"}, {"sectors=196", "sectors=" + std::to_string(CYCLE_SECTOR_LIMIT + 1)},
             {"sector=0 ", "sector= "},
             {"wrote=5e6f7a8b", "wrote=5E6F7A8B"}, {" restore change=", " restore  change="}}) {
        std::string broken = text;
        broken.replace(broken.find(edit.first), edit.first.size(), edit.second);
        EXPECT_FALSE(ParseExact(broken, &parsed)) << broken;
    }
    for (size_t cut = 0; cut < text.size(); ++cut) EXPECT_FALSE(ParseExact(text.substr(0, cut), &parsed)) << cut;

    const CandidateCase cases[] = {
        {"written whole", Joined({Restore(G1, G2), {WrittenLine(G1), WrittenLine(G2)}}), false, {{G1, true}}},
        {"stopped after its first write", Joined({Restore(G1, G2), {WrittenLine(G1), FailedLine(G2)}}), false,
         {{G1, false}}},
        {"undone", Joined({Restore(G1, G2), {WrittenLine(G1), WrittenLine(G2)}, Restore(H1, H2, G1),
                           {WrittenLine(H1), WrittenLine(H2)}}),
         false, {}},
        {"undo stopped part way: offered again",
         Joined({Restore(G1, G2), {WrittenLine(G1), WrittenLine(G2)}, Restore(H1, H2, G1),
                 {WrittenLine(H1), FailedLine(H2)}}),
         false, {{G1, true}}},
        {"beside a rewrite, newest first", Joined({{PendingLine(A), WrittenLine(A)}, Restore(G1, G2)}), false,
         {{G1, false}, {A, true}}},
    };
    for (const CandidateCase& c : cases) {
        for (const std::string& record : Encodings(c.lines)) {
            EXPECT_EQ(Candidates(record, c.cut), c.expected) << c.name << " in\n" << record;
        }
    }
    std::string record;
    for (const std::string& line : Joined({Restore(G1, G2), GptChange(H1, H2, G1)})) record += line + "\n";
    ChangeLine parts[8];
    ASSERT_EQ(ListChangeParts(record.data(), record.size(), false, G1, parts, 8), 2u);
    EXPECT_EQ(parts[1].kind, ChangeKind::Restore);
    EXPECT_EQ(parts[1].sector, 0u);
}

namespace {

HiddenPartition Hid(ChangeKind kind, unsigned place, uint64_t sector, uint64_t offset, char letter) {
    HiddenPartition hide = {{offset, 1u << 20}, sector, kind, place, {}, letter};
    std::strncpy(hide.volume, VOLUME_E, VOLUME_NAME_SIZE - 1);
    return hide;
}

}  // namespace

// A restore's lines name the partitions it hid, by the place a hide of their own would name, with
// their bytes, volume and letter; a later show finds the letter there as it finds a hide's.
TEST(ChangeRecord, ARestoreNamesThePartitionsItHidAndAShowFindsTheirLetters) {
    ChangeLine part = RestorePart("morvan3-20261222-071530.dat", G1, 0, 2);
    part.hides[0] = Hid(ChangeKind::Rewrite, 0, 0, 1048576, 'E');
    part.hides[1] = Hid(ChangeKind::Rewrite, 0, 2048, 2097152, 0);
    part.hides[2] = Hid(ChangeKind::GptAttributes, 3, 0, 3145728, 'F');
    part.hideCount = 3;
    const std::string volume = VOLUME_E;
    const std::string text = "2026-12-22 07:15:30 UTC pending morvan3-20261222-071530.dat drive=3 restore change=" +
                             std::string(G1) + " sector=0 sectors=2 wrote=5e6f7a8b hid entry=0 at=1048576+1048576 volume=" +
                             volume + " letter=E: hid sector=2048 entry=0 at=2097152+1048576 volume=" + volume +
                             " hid partition=3 at=3145728+1048576 volume=" + volume + " letter=F: size=512 crc32=1a2b3c4d";
    EXPECT_EQ(Text(part), text);
    ChangeLine parsed;
    ASSERT_TRUE(ParseExact(text, &parsed));
    ASSERT_EQ(parsed.hideCount, 3u);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int(parsed.hides[i].kind), int(part.hides[i].kind));
        EXPECT_EQ(parsed.hides[i].place, part.hides[i].place);
        EXPECT_EQ(parsed.hides[i].sector, part.hides[i].sector);
        EXPECT_EQ(parsed.hides[i].at.offset, part.hides[i].at.offset);
        EXPECT_EQ(parsed.hides[i].at.length, part.hides[i].at.length);
        EXPECT_STREQ(parsed.hides[i].volume, VOLUME_E);
        EXPECT_EQ(parsed.hides[i].letter, part.hides[i].letter);
    }
    EXPECT_EQ(Text(parsed), text);

    // What no line says: more hides than a line holds, a hide on another kind of line, an empty
    // range, no volume, a place outside the table.
    char out[CHANGE_LINE_SIZE];
    ChangeLine bad = part;
    for (unsigned i = 3; i <= LINE_HIDE_LIMIT; ++i) bad.hides[i < LINE_HIDE_LIMIT ? i : 0] = part.hides[0];
    bad.hideCount = LINE_HIDE_LIMIT + 1;
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "too many";
    bad = part;
    bad.kind = ChangeKind::GptAttributes;
    bad.partition = 1;
    EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "on a GPT change";
    const std::vector<void (*)(HiddenPartition&)> faults = {
        [](HiddenPartition& h) { h.at.length = 0; },
        [](HiddenPartition& h) { h.volume[0] = '\0'; },
        [](HiddenPartition& h) { h.letter = 'a'; },
        [](HiddenPartition& h) { h.place = 4; },
        [](HiddenPartition& h) { h.kind = ChangeKind::Restore; },
    };
    for (size_t f = 0; f < faults.size(); ++f) {
        bad = part;
        faults[f](bad.hides[1]);
        EXPECT_EQ(FormatChangeLine(bad, out, sizeof out), 0u) << "fault " << f;
    }
    for (const std::pair<std::string, std::string>& edit : std::vector<std::pair<std::string, std::string>>{
             {"hid entry=0", "hid entry=4"}, {"hid partition=3", "hid partition=0"},
             {"hid sector=2048", "hid sector=0"}, {"+1048576 volume=", "+0 volume="},
             {"at=1048576+1048576 volume=" + volume + " letter=E:", "at=1048576+1048576 letter=E:"},
             {" hid entry=0", " hid  entry=0"}, {"letter=F:", "letter=f:"}}) {
        std::string broken = text;
        broken.replace(broken.find(edit.first), edit.first.size(), edit.second);
        EXPECT_FALSE(ParseExact(broken, &parsed)) << broken;
    }
    std::string five = text;
    const std::string group = " hid partition=3 at=3145728+1048576 volume=" + volume;
    five.insert(five.find(" size="), group + group);
    EXPECT_FALSE(ParseExact(five, &parsed)) << "five hides on one line";

    // The longest restore line, every hide at its longest, fits.
    std::string name(COPY_NAME_SIZE - 5, 'n');
    name += ".dat";
    std::string quoted(DISK_TEXT_SIZE - 1, '"');
    ChangeLine longest = WithIdentity(RestorePart(name.c_str(), name.c_str(), ~uint64_t(0), CYCLE_SECTOR_LIMIT, name.c_str()),
                                      true, ~uint64_t(0), quoted.c_str(), quoted.c_str());
    longest.drive = 15;
    longest.copySize = 4096;
    std::strncpy(longest.volume, VOLUME_E, VOLUME_NAME_SIZE - 1);
    longest.letter = 'Z';
    for (unsigned i = 0; i < LINE_HIDE_LIMIT; ++i) {
        longest.hides[i] = Hid(ChangeKind::Rewrite, 3, ~uint64_t(0), ~uint64_t(0) - (1u << 20), 'Z');
        longest.hides[i].at.offset = 1;
        longest.hides[i].at.length = ~uint64_t(0) - 1;
    }
    longest.hideCount = LINE_HIDE_LIMIT;
    const std::string longText = Text(longest);
    EXPECT_LT(longText.size(), CHANGE_LINE_SIZE);
    ASSERT_TRUE(ParseExact(longText, &parsed));
    EXPECT_EQ(Text(parsed), longText);

    // A show finds the letter a restore took, or an undo of a restore, by the partition's place; a
    // newer hide of its own counts first, and a restore line without hides, as older ones are, is
    // no hide.
    DiskIdentity none = {};
    const std::string plainHide = Text(Hiding(OnDrive(Pending("morvan3-20261222-080000.dat"), 3), VOLUME_E, 'K'));
    ChangeLine undoing = RestorePart("morvan3-20261222-090000.dat", I1, 0, 1, G1);
    undoing.hides[0] = Hid(ChangeKind::GptAttributes, 3, 0, 3145728, 'M');
    undoing.hideCount = 1;
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ChangeKind kind;
        unsigned place;
        uint64_t sector;
        char letter;
    };
    const Case cases[] = {
        {"an entry of sector zero", {text}, ChangeKind::Rewrite, 0, 0, 'E'},
        {"a logical partition that had no letter", {plainHide, text}, ChangeKind::Rewrite, 0, 2048, 0},
        {"a GPT partition", {text}, ChangeKind::GptAttributes, 3, 0, 'F'},
        {"another place", {text}, ChangeKind::GptAttributes, 2, 0, 0},
        {"a newer hide of its own", {text, plainHide}, ChangeKind::Rewrite, 2, 0, 'K'},
        {"an older hide of its own", {plainHide, text}, ChangeKind::Rewrite, 0, 0, 'E'},
        {"the undo of a restore", {text, Text(undoing)}, ChangeKind::GptAttributes, 3, 0, 'M'},
        {"a restore line without hides", {Restore(G1, G2)[0], Restore(G1, G2)[1]}, ChangeKind::Rewrite, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string record = JoinedText(c.lines);
        std::vector<char> bytes(record.begin(), record.end());
        EXPECT_EQ(NewestHideLetter(bytes.data(), bytes.size(), false, 3, none, c.kind, c.place, c.sector), c.letter)
            << c.name;
    }
}
