// ParseHex, TrimText, FindText and CompareBytes, on the text services of the build.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/text_seam.h"
#include "text/text.h"

namespace {

// A text in a heap block of exactly its size, so a read past its terminator is caught.
struct ExactText {
    std::vector<char> bytes;
    explicit ExactText(const std::string& text) : bytes(text.begin(), text.end()) { bytes.push_back('\0'); }
    const char* c_str() const { return bytes.data(); }
};

constexpr unsigned BOTH = FIND_IGNORE_CASE | FIND_DBCS;
constexpr long NOT_FOUND = -1;

long Offset(const char* text, const char* found) { return found == nullptr ? NOT_FOUND : long(found - text); }

}  // namespace

TEST(ParseHex, DigitsAtTheStart) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"17", 0x17},        {"aF", 0xAF},         {"AbCdEf", 0xABCDEF}, {"0x17", 0},
        {"", 0},             {"1g", 1},            {" 17", 0},           {"-1", 0},
        {"+1", 0},           {"FFFFFFFF", 0xFFFFFFFF}, {"123456789", 0x23456789},
        {"\x10\x19", 0x09},  {"\x1A", 0},          {"\x15" "A", 0x5A},   {"\xC1", 0},
        {"@", 0},            {"G", 0},             {"`", 0},             {"07\n", 0x07},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ParseHex(nullptr), 0u);
}

TEST(TrimText, BlanksAndControlBytesGoAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {" FAT16   ", "FAT16"},
        {std::string(9, '\0'), ""},
        {"NO NAME    ", "NO NAME"},
        {"\t\r\n\x01x\x1f\x20", "x"},
        {"\x80X\xA0", "\x80X\xA0"},  // bytes of 0x80 and above are text
        {"   ", ""},
        {"", ""},
        {"a", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimText(c.text.c_str()), c.trimmed) << '"' << c.text << '"';
    EXPECT_STREQ(TrimText(nullptr), "");
}

TEST(TrimText, LongTextsKeepWhatFitsTheSlot) {
    struct Case {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {std::string(TRIM_SLOT_SIZE - 1, 'x'), std::string(TRIM_SLOT_SIZE - 1, 'x')},
        {std::string(TRIM_SLOT_SIZE, 'x'), std::string(TRIM_SLOT_SIZE - 1, 'x')},
        {std::string(10, ' ') + std::string(5000, 'y') + "   ", std::string(TRIM_SLOT_SIZE - 1, 'y')},
        {std::string(TRIM_SLOT_SIZE - 3, 'z') + "     w", std::string(TRIM_SLOT_SIZE - 3, 'z')},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimText(ExactText(c.text).c_str()), c.trimmed) << c.text.size();
}

TEST(TrimText, RingOfFour) {
    const char* results[TRIM_SLOTS + 1];
    const char* texts[] = {"a", "b", "c", "d", "e"};
    for (unsigned i = 0; i <= TRIM_SLOTS; ++i) results[i] = TrimText(texts[i]);
    EXPECT_EQ(std::set<const char*>(results, results + TRIM_SLOTS).size(), TRIM_SLOTS);
    EXPECT_EQ(results[TRIM_SLOTS], results[0]);
    EXPECT_STREQ(results[0], "e");
    EXPECT_STREQ(results[1], "b");
}

TEST(FindText, EachFlagAndBoth) {
    struct Case {
        std::string text;
        std::string pattern;
        unsigned flags;
        long offset;
    } cases[] = {
        {"----", "PBR", BOTH, NOT_FOUND},
        {"PBR", "pbr", FIND_IGNORE_CASE, 0},
        {"PBR", "pbr", 0, NOT_FOUND},
        {"PBR", "pbr", FIND_DBCS, NOT_FOUND},
        {"PBR", "PBR", BOTH, 0},
        {"xxPbR", "pBr", FIND_IGNORE_CASE, 2},
        {"aaab", "ab", 0, 2},
        {"abcabc", "cab", FIND_DBCS, 2},
        {"abc", "", 0, NOT_FOUND},
        {"abc", "", FIND_IGNORE_CASE, NOT_FOUND},
        {"abc", "", BOTH, NOT_FOUND},
        {"", "a", BOTH, NOT_FOUND},
        {"ab", "abc", 0, NOT_FOUND},
        {"ab", "ABC", FIND_IGNORE_CASE, NOT_FOUND},
        {"abc", "abc", BOTH, 0},
        {"abcdefgh", "efgh", 0, 4},  // a whole word compared at an odd place
        // Shift JIS: the trail byte of a double-byte character is no place to start a match.
        {"\x83\x41" "A", "A", 0, 1},
        {"\x83\x41" "A", "A", FIND_DBCS, 2},
        {"\x83\x41" "A", "a", BOTH, 2},
        {"\x95\x5C\x8E\xA6", "\\", 0, 1},
        {"\x95\x5C\x8E\xA6", "\\", FIND_DBCS, NOT_FOUND},
        {"\x95\x5C\x8E\xA6", "\x8E\xA6", FIND_DBCS, 2},
        {"\xE0\x40\xFC\x40@", "@", FIND_DBCS, 4},
        // A lead byte right before the terminator: the search ends there, but the byte itself matches.
        {"\x82" "a" "\x82", "a", FIND_DBCS, NOT_FOUND},
        {"\x82" "a" "\x82", "a", 0, 1},
        {"ab\x82", "x", FIND_DBCS, NOT_FOUND},
        {"ab\x82", "\x82", FIND_DBCS, 2},
        {"\x82", "\x82", BOTH, 0},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        ExactText pattern(c.pattern);
        EXPECT_EQ(Offset(text.c_str(), FindText(text.c_str(), pattern.c_str(), c.flags)), c.offset)
            << '"' << c.text << "\" / \"" << c.pattern << "\" flags " << c.flags;
    }
    EXPECT_EQ(FindText(nullptr, "a", BOTH), nullptr);
    EXPECT_EQ(FindText("a", nullptr, BOTH), nullptr);
}

TEST(FindText, ScratchCopiesAreReleasedOnEveryPath) {
    struct Case {
        const char* text;
        const char* pattern;
    } cases[] = {{"PBR", "pbr"}, {"----", "PBR"}, {"ab", "abc"}, {"\x82" "a" "\x82", "a"}, {"abc", ""}, {"", "a"}};
    // Many rounds, so that a block left behind once per call stands out from other heap traffic.
    constexpr long ROUNDS = 64;
    for (const Case& c : cases) {
        FindText(c.text, c.pattern, BOTH);  // the first call may set up the mapping for good
        long before = ScratchBlocksInUse();
        for (long i = 0; i < ROUNDS; ++i) {
            FindText(c.text, c.pattern, FIND_IGNORE_CASE);
            FindText(c.text, c.pattern, BOTH);
        }
        EXPECT_LT(ScratchBlocksInUse() - before, ROUNDS) << c.text << " / " << c.pattern;
    }
}

TEST(CompareBytes, SignOfTheFirstUnequalWordThenByte) {
    struct Case {
        std::vector<unsigned char> first;
        std::vector<unsigned char> second;
        int result;
    } cases[] = {
        {{}, {}, 0},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
        {{1, 0, 0, 0}, {2, 0, 0, 0}, -1},
        // Words are little-endian numbers: the last byte of a word outweighs the first.
        {{2, 0, 0, 0}, {1, 0, 0, 1}, -1},
        {{1, 0, 0, 1}, {2, 0, 0, 0}, 1},
        {{0, 0, 0, 0x80}, {0xFF, 0xFF, 0xFF, 0x7F}, 1},  // unsigned, not signed
        {{9, 9, 9, 9, 1, 0, 0, 0}, {9, 9, 9, 9, 0, 0, 0, 2}, -1},
        {{1, 2, 3, 4, 0xFF}, {1, 2, 3, 4, 0x01}, 1},
        {{1, 2, 3, 4, 7, 1, 9}, {1, 2, 3, 4, 7, 2, 0}, -1},  // the tail goes byte by byte
        {{0x80}, {0x7F}, 1},
        {{5, 6, 7}, {5, 6, 8}, -1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.first.size(), c.second.size());
        EXPECT_EQ(CompareBytes(c.first.data(), c.second.data(), c.first.size()), c.result);
    }
    EXPECT_EQ(CompareBytes("abcX", "abcY", 3), 0);  // bytes past the count do not matter
    EXPECT_EQ(CompareBytes("abcdX", "abcdY", 4), 0);
}
