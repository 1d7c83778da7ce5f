// Text results in rotating static slots, and the small string routines that go with them.
//
// FormatText and TrimText hand out pointers into fixed rings of slots instead of allocating; a
// result stays valid until its slot comes round again (32 and 4 calls).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr unsigned FIND_IGNORE_CASE = 1;
constexpr unsigned FIND_DBCS = 2;

constexpr unsigned FORMAT_SLOTS = 32;
constexpr size_t FORMAT_SLOT_SIZE = 2048;
constexpr size_t FORMAT_MAX_CHARS = 1024;  // wvsprintfA's buffer: 1023 characters and the terminator
constexpr unsigned TRIM_SLOTS = 4;
constexpr size_t TRIM_SLOT_SIZE = 4096;

// Formats by the rules of wvsprintfA. A result equal to the previous one gives back the previous
// address, so a run of equal results occupies one slot.
const char* FormatText(const char* format, ...);
const char* FormatTextV(const char* format, va_list arguments);

// A copy without leading and trailing bytes of value 0x20 or less; null gives the empty text.
const char* TrimText(const char* text);

// The unsigned 32-bit value of the hexadecimal digits at the start of text; no sign, prefix or blanks.
uint32_t ParseHex(const char* text);

// The first occurrence of pattern in text (an address inside text), or null.
const char* FindText(const char* text, const char* pattern, unsigned flags);

// 0 when the blocks are equal, else 1 or -1 by the first unequal four-byte word or byte.
int CompareBytes(const void* first, const void* second, size_t count);
