// FormatText beside the system's own wvsprintfA, format by format: the program's formats, their
// neighbours in flags and widths, and texts that meet the 1024-byte cap.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <string>

#include "text/text.h"

namespace {

// The expected text. wvsprintfA is given no buffer size and stops by itself at 1024 bytes, so the
// buffer has to be at least that large.
std::string System(const char* format, ...) {
    char buffer[2 * FORMAT_MAX_CHARS] = {};
    va_list arguments;
    va_start(arguments, format);
    wvsprintfA(buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// Takes the same variadic call as System, so that both sides get identical arguments.
std::string Ours(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatTextV(format, arguments);
    va_end(arguments);
    return text;
}

// The arguments are expanded twice, once for each side, so they must have no side effects. A
// failure prints their source text, not the values of loop variables.
#define EXPECT_AS_SYSTEM(...) EXPECT_EQ(Ours(__VA_ARGS__), System(__VA_ARGS__)) << #__VA_ARGS__

}  // namespace

TEST(FormatTextLikeSystem, TheProgramsFormats) {
    for (unsigned value = 0; value < 256; ++value) {
        EXPECT_AS_SYSTEM("%02X", value);
        EXPECT_AS_SYSTEM("0x%02X(%d)", value, value);
    }
    for (int drive = 0; drive < 16; ++drive) {
        for (int entry = 0; entry < 4; ++entry) EXPECT_AS_SYSTEM("disk%d-%d", drive, entry);
    }
    for (int whole : {0, 1, 976, 1024, 2047, 4095}) {
        for (int hundredths : {0, 5, 56, 99}) {
            EXPECT_AS_SYSTEM("%d.%02dM", whole, hundredths);
            EXPECT_AS_SYSTEM("%d.%02dG", whole, hundredths);
            // The whole part is 2^44 - 1, too large for a 32-bit %u, so it goes in as text.
            EXPECT_AS_SYSTEM("%s.%02uG", "17592186044415", unsigned(hundredths));
        }
    }
    EXPECT_AS_SYSTEM("%s(%s)", "Unknown Partitions", "FAT16");
    EXPECT_AS_SYSTEM("%s(%s)", "Unknown Partitions", "");
    EXPECT_AS_SYSTEM("%s\n%s\n\n%s", "disk1-0", "0x07(7) -> 0x17(23)", "\x95\xA8\x97\x9D");
    EXPECT_AS_SYSTEM("%u%%", 100u);
}

TEST(FormatTextLikeSystem, FlagsWidthsAndSizes) {
    // INT_MIN has no positive counterpart in an int, so a formatter that simply negates it
    // overflows.
    for (int value : {0, 7, -7, 42, -42, 123456, INT_MIN, INT_MAX}) {
        EXPECT_AS_SYSTEM("[%d|%i|%u|%x|%X]", value, value, value, value, value);
        EXPECT_AS_SYSTEM("[%5d|%-5d|%05d|%-05d|%12d]", value, value, value, value, value);
        EXPECT_AS_SYSTEM("[%.5d|%8.5d|%-8.5d|%08.5d|%.0d|%.d]", value, value, value, value, value, value);
        EXPECT_AS_SYSTEM("[%#x|%#X|%#06x|%#10X|%-#10x|%08X]", value, value, value, value, value, value);
        EXPECT_AS_SYSTEM("[%ld|%lu|%lx|%lX|%li]", long(value), long(value), long(value), long(value), long(value));
    }
    EXPECT_AS_SYSTEM("[%c|%3c|%-3c|%03c|%hc]", 'A', 'B', 'C', 'D', 'E');
    EXPECT_AS_SYSTEM("[%s|%5s|%-5s|%05s|%.2s|%.0s|%.s|%5.1s|%-5.1s]", "abc", "abc", "abc", "abc", "abc", "abc",
                     "abc", "abc", "abc");
    EXPECT_AS_SYSTEM("[%s|%.3s|%8s]", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr),
                     static_cast<const char*>(nullptr));
    EXPECT_AS_SYSTEM("[%hs|%ls|%S|%ws|%lc|%C]", "narrow", L"wide", L"wide", L"wide", L'w', L'w');
    EXPECT_AS_SYSTEM("[%p]", reinterpret_cast<void*>(0x1234ABCD));
    EXPECT_AS_SYSTEM("100%%|%%d|%z|%hh|%l|end%", 5);
    // wvsprintfA has no floating-point conversions. If %f consumed the 5, %d would have no
    // argument left.
    EXPECT_AS_SYSTEM("%f|%d", 5);
}

TEST(FormatTextLikeSystem, TextsAtTheCap) {
    for (size_t length : {1000u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 2000u, 5000u}) {
        std::string text(length, 'a');
        // Marks every seventh character with a letter from b to u, so that a shifted or wrongly
        // joined text differs. No mark is a percent sign, since the text also serves as a format
        // below.
        for (size_t i = 0; i < length; i += 7) text[i] = char('b' + i % 20);
        EXPECT_AS_SYSTEM("%s", text.c_str());
        EXPECT_AS_SYSTEM(text.c_str());
        EXPECT_AS_SYSTEM("xy%s!", text.c_str());
        EXPECT_AS_SYSTEM("%s(%s)", text.c_str(), "FAT16");
        EXPECT_AS_SYSTEM("%s(%s)", "Unknown Partitions", text.c_str());
        EXPECT_AS_SYSTEM("%.1010s%s", text.c_str(), text.c_str());
        // Keeps at most the last 1015 characters; with the 7 of -123456 that makes 1022, just
        // under the cap.
        EXPECT_AS_SYSTEM("%s%d", text.c_str() + (length > 1015 ? length - 1015 : 0), -123456);
    }
    // A field of 9 after 1016 characters would reach 1025, so the cap falls inside the field: for
    // %9d among its 8 leading spaces, before the digit.
    std::string nearly(1016, 'n');
    EXPECT_AS_SYSTEM("%s%9d|", nearly.c_str(), 5);
    EXPECT_AS_SYSTEM("%s%-9d|", nearly.c_str(), 5);
    EXPECT_AS_SYSTEM("%s%9s|", nearly.c_str(), "abc");
    // From here a single field's width or precision exceeds the cap on its own.
    EXPECT_AS_SYSTEM("%2000d", 5);
    EXPECT_AS_SYSTEM("%-2000d|", 5);
    EXPECT_AS_SYSTEM("%.2000d", 5);
    EXPECT_AS_SYSTEM("%3000s", "right");
    EXPECT_AS_SYSTEM("%-3000s|", "left");
}
