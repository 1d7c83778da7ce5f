// Hexadecimal parsing, the flagged substring search and its block comparison.
#include <climits>
#include <cstring>

#include "platform/text_services.h"
#include "text/text.h"

namespace {

// Lead bytes of code page 932 (0xFD to 0xFF taken with them), which the search steps over whole.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || c >= 0xE0; }

uint32_t ReadWord(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A lower-case copy in a scratch block of length + 1 zero bytes, or null; *copyLength is its length.
char* LowerCaseCopy(const char* text, size_t length, size_t* copyLength) {
    if (length >= size_t(INT_MAX)) return nullptr;  // beyond what the mapping can be told
    char* copy = static_cast<char*>(AllocScratch(length + 1));
    if (copy == nullptr) return nullptr;
    // The mapping may write length bytes at most, so the last zero byte always ends the copy.
    LowerCaseForUser(text, int(length), copy, int(length));
    *copyLength = std::strlen(copy);
    return copy;
}

const char* Search(const char* text, size_t textLength, const char* pattern, size_t patternLength,
                   bool dbcs) {
    if (patternLength == 0 || patternLength > textLength) return nullptr;
    size_t p = 0;
    while (p + patternLength <= textLength) {
        if (CompareBytes(text + p, pattern, patternLength) == 0) return text + p;
        if (dbcs && IsLeadByte(static_cast<unsigned char>(text[p]))) {
            if (p + 1 == textLength) return nullptr;  // a lead byte cut off by the terminator
            p += 2;
        } else {
            p += 1;
        }
    }
    return nullptr;
}

}  // namespace

// Kept as the type box has always read it: digits up to the first other character, so "0x17" and
// an empty box give 0; bytes 0x10 to 0x19 count as digits; more than eight digits keep the last eight.
uint32_t ParseHex(const char* text) {
    uint32_t value = 0;
    if (text == nullptr) return value;
    for (; *text != '\0'; ++text) {
        // With bit 0x20 set, upper- and lower-case letters are one; so are 0x10-0x19 and the digits.
        unsigned c = static_cast<unsigned char>(*text) | 0x20u;
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        value = value << 4 | digit;
    }
    return value;
}

int CompareBytes(const void* first, const void* second, size_t count) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t x = ReadWord(a + i);
        uint32_t y = ReadWord(b + i);
        if (x != y) return x > y ? 1 : -1;
    }
    for (; i < count; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

const char* FindText(const char* text, const char* pattern, unsigned flags) {
    if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') return nullptr;
    size_t textLength = std::strlen(text);
    size_t patternLength = std::strlen(pattern);
    bool dbcs = (flags & FIND_DBCS) != 0;
    if ((flags & FIND_IGNORE_CASE) == 0) return Search(text, textLength, pattern, patternLength, dbcs);

    size_t lowerTextLength = 0;
    size_t lowerPatternLength = 0;
    char* lowerText = LowerCaseCopy(text, textLength, &lowerTextLength);
    char* lowerPattern = lowerText != nullptr ? LowerCaseCopy(pattern, patternLength, &lowerPatternLength) : nullptr;
    const char* found = nullptr;
    if (lowerText != nullptr && lowerPattern != nullptr && lowerTextLength != 0) {
        found = Search(lowerText, lowerTextLength, lowerPattern, lowerPatternLength, dbcs);
        // The answer is the same place in the caller's text. A copy is never longer than its text.
        if (found != nullptr) found = text + (found - lowerText);
    }
    FreeScratch(lowerPattern);
    FreeScratch(lowerText);
    return found;
}
