// FormatText: the slot rules of its ring, the conversions of wvsprintfA, and the 1024-byte cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "text/formatter.h"
#include "text/text.h"

namespace {

// A copy, so a table of results does not depend on the ring keeping them.
std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    return text;
}

// Turns plain arguments into the va_list that FormatInto takes. The length it returns leaves out
// the terminator, so a full buffer gives FORMAT_MAX_CHARS - 1.
size_t FormatIntoBuffer(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t length = FormatInto(buffer, format, arguments);
    va_end(arguments);
    return length;
}

// got owns its text but expected only borrows. Several tables pass c_str() of a temporary string,
// which lives until the end of the ExpectAll call, so such a table must be written inside the call
// and not kept in a variable first.
struct Case {
    std::string got;
    const char* expected;
};

void ExpectAll(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

}  // namespace

TEST(FormatTextSlots, EqualResultsShareOneSlot) {
    // In these slot tests EXPECT_EQ on two char pointers compares addresses, that is slots, while
    // EXPECT_STREQ compares the characters in them.
    const char* first = FormatText("same %d", 1);
    const char* second = FormatText("same %s", "1");
    EXPECT_EQ(first, second);
    const char* other = FormatText("other");
    EXPECT_NE(other, first);
    EXPECT_STREQ(first, "same 1");
    // Only the previous result is compared: the same text after another one takes a new slot.
    const char* again = FormatText("same 1");
    EXPECT_NE(again, first);
    EXPECT_STREQ(again, "same 1");
}

TEST(FormatTextSlots, ThirtyThirdNewTextOverwritesTheFirst) {
    const char* results[FORMAT_SLOTS + 1];
    // Each text differs from the one before it, since an equal one would share its slot and leave
    // the ring short of a full turn. Where the ring stands at the start does not matter, as only
    // relative positions are checked.
    for (unsigned i = 0; i < FORMAT_SLOTS; ++i) results[i] = FormatText("ring %u", i);
    EXPECT_EQ(std::set<const char*>(results, results + FORMAT_SLOTS).size(), FORMAT_SLOTS);
    for (unsigned i = 0; i < FORMAT_SLOTS; ++i) EXPECT_EQ(results[i], "ring " + std::to_string(i));
    // The ring has 32 slots, so this 33rd text lands in the slot of results[0]. The old pointer
    // then reads "ring 32", while results[1] is still intact.
    results[FORMAT_SLOTS] = FormatText("ring %u", FORMAT_SLOTS);
    EXPECT_EQ(results[FORMAT_SLOTS], results[0]);
    EXPECT_STREQ(results[0], "ring 32");
    EXPECT_STREQ(results[1], "ring 1");
}

TEST(FormatTextSlots, SlotComesRoundEvenForAnEqualResult) {
    const char* kept = FormatText("kept");
    const char* last = nullptr;
    // "kept" and these 31 texts fill the 32 slots exactly, so kept's slot is the next to be
    // written.
    for (unsigned i = 1; i < FORMAT_SLOTS; ++i) last = FormatText("newer %u", i);
    EXPECT_STREQ(kept, "kept");
    // The next call writes kept's slot before it finds its text equal to the previous result.
    EXPECT_EQ(FormatText("newer %u", FORMAT_SLOTS - 1), last);
    EXPECT_STREQ(kept, "newer 31");
    // That slot is then the next one to be written again.
    EXPECT_EQ(FormatText("newest"), kept);
    EXPECT_STREQ(last, "newer 31");
}

TEST(FormatTextConversions, Numbers) {
    // Some results differ from C's printf: %.0d of 0 still prints 0, and %#x of 0 keeps its
    // prefix. A minus flag beats a zero flag, and zero padding goes after the sign within the
    // width, as in -0042. The h prefix keeps the low 16 bits: 70000 - 65536 = 4464, and 0x12345
    // becomes 2345.
    ExpectAll({
        {Format("%d|%i|%u", 42, -42, 42u), "42|-42|42"},
        {Format("%d|%d", INT_MIN, INT_MAX), "-2147483648|2147483647"},
        {Format("%u|%u", 0xFFFFFFFFu, -1), "4294967295|4294967295"},
        {Format("%5d|%-5d|%05d|%05d", 42, 42, 42, -42), "   42|42   |00042|-0042"},
        {Format("%-05d|%0d|%.0d|%.d", 42, 7, 0, 0), "42   |7|0|0"},
        {Format("%02X|%02X|%02X|%X", 7, 0xAB, 0x1AB, 0xDEADBEEFu), "07|AB|1AB|DEADBEEF"},
        {Format("%x|%02x|%#x|%#X|%#x", 0xDEADBEEFu, 0xA, 0xAB, 0xAB, 0), "deadbeef|0a|0xab|0XAB|0x0"},
        {Format("%ld|%lu|%lX|%li", -5L, 4000000000UL, 0xABUL, 9L), "-5|4000000000|AB|9"},
        {Format("%hd|%hu|%hX", 70000, 70000, 0x12345), "4464|4464|2345"},
        {Format("%d.%02dM|%d.%02dG", 976, 56, 2047, 99), "976.56M|2047.99G"},
        {Format("disk%d-%d|0x%02X(%d)", 12, 3, 0x17, 23), "disk12-3|0x17(23)"},
    });
}

TEST(FormatTextConversions, TextsCharactersAndOddities) {
    const char* none = nullptr;
    // A precision of zero, or a dot without digits, sets no limit on a string, unlike C's printf.
    // The zero flag pads strings with spaces, and a null string becomes "(null)" before the
    // precision cuts it, so %.3s shows "(nu". A zero character is left out and does not end the
    // text. An unknown type letter is copied without its percent sign, and a conversion that the
    // format's end cuts off writes nothing.
    ExpectAll({
        {Format("%s(%s)", "Unknown Partitions", "FAT16"), "Unknown Partitions(FAT16)"},
        {Format("[%5s|%-5s|%05s]", "abc", "abc", "abc"), "[  abc|abc  |  abc]"},
        {Format("[%.2s|%.0s|%.s|%5.1s]", "abc", "abc", "abc", "abc"), "[ab|abc|abc|    a]"},
        {Format("[%s|%.3s]", none, none), "[(null)|(nu]"},
        {Format("[%hs|%ls|%S|%ws]", "narrow", L"wide", L"w\u00e9", L"x"), "[narrow|wide|w?|x]"},
        {Format("[%c|%3c|%-3c|%hc|%lc|%C]", 'A', 'B', 'C', 'D', L'E', L'F'), "[A|  B|C  |D|E|F]"},
        {Format("a%cb", 0), "ab"},
        {Format("100%%|%%d|%5%"), "100%|%d|%"},
        {Format("%z|%hh|%f|%d", 5), "z|h|f|5"},  // no type: nothing is converted, no argument used
        {Format("end%"), "end"},
        {Format("end%-05"), "end"},
        {Format("%s", ""), ""},
    });
}

TEST(FormatTextConversions, OutputStopsAt1023Characters) {
    std::string as(3000, 'a');
    // 1020 characters leave room for three more: "bcdef" is cut to "bcd", -123456 to "-12", and a
    // width of 9 to 3.
    std::string nearly(1020, 'n');
    std::string spaces1022(1022, ' ');
    ExpectAll({
        {Format("%s", as.c_str()), std::string(1023, 'a').c_str()},
        {Format(as.c_str()), std::string(1023, 'a').c_str()},
        {Format("xy%s!", as.c_str()), ("xy" + std::string(1021, 'a')).c_str()},
        {Format("%s%s", nearly.c_str(), "bcdef"), (nearly + "bcd").c_str()},
        {Format("%s%d", nearly.c_str(), -123456), (nearly + "-12").c_str()},
        // A width is cut to the room left, so the value still shows.
        {Format("%2000d", 5), (spaces1022 + "5").c_str()},
        {Format("%-2000d|", 5), ("5" + spaces1022).c_str()},
        {Format("%s%9d", nearly.c_str(), 5), (nearly + "  5").c_str()},
        {Format("%.2000d", 5), (std::string(1022, '0') + "5").c_str()},
        {Format("%99999999999999999999d", 5), (spaces1022 + "5").c_str()},
    });
}

TEST(FormatTextConversions, NeverWritesPastTheBuffer) {
    std::string big(5000, 'q');
    // The 64 bytes past the cap are a guard zone that must still hold '#' after every call.
    std::vector<char> buffer(FORMAT_MAX_CHARS + 64);
    // The calls fill the buffer by a long argument, by long literal text and by padding. In the
    // third, 1000 characters of text leave 23 for a number of width 3000.
    struct Call {
        const char* format;
        const char* text;
    } calls[] = {{"%s", big.c_str()}, {big.c_str(), ""}, {"%s%3000d", big.c_str() + 4000}, {"%-3000s|%s", "x"}};
    for (const Call& call : calls) {
        std::fill(buffer.begin(), buffer.end(), '#');
        // The length stops at 1023, which puts the terminator at index 1023, the last byte that
        // may be written.
        EXPECT_EQ(FormatIntoBuffer(buffer.data(), call.format, call.text, 1, "y"), FORMAT_MAX_CHARS - 1);
        EXPECT_EQ(buffer[FORMAT_MAX_CHARS - 1], '\0');
        EXPECT_EQ(std::string(buffer.begin() + FORMAT_MAX_CHARS, buffer.end()), std::string(64, '#'));
    }
}
