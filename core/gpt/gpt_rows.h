// The rows of the listed copy of a GPT: one used entry's fields, and its partition name made safe
// to show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_types.h"

// One used entry of the listed copy.
struct GptRow {
    unsigned number;  // entry index + 1, whatever entries before it are unused
    uint64_t firstLba;
    uint64_t lastLba;  // may lie before firstLba on a disk with a problem
    uint64_t sizeKb;  // of sectorSize-byte sectors, saturated at the largest value; 0 when backwards
    uint64_t attributes;
    uint8_t typeGuid[GPT_GUID_SIZE];    // as stored
    uint8_t uniqueGuid[GPT_GUID_SIZE];  // as stored
    GptTypeName type;
    // As stored, up to its first NUL or the entry's end; terminated; not for display.
    char16_t name[GPT_NAME_UNITS + 1];
};

// The number of entries of the listed copy, used or not (0 when none is listed).
unsigned GptEntryCount(const GptDisk& disk);
// False when the listed copy has no entry index or that entry is unused; otherwise fills *row.
bool GptEntryRow(const GptDisk& disk, unsigned index, GptRow* row);

// A partition name in a form that cannot pass for other text where it is shown: control
// characters, the marks and overrides that reorder text, line and paragraph separators and lone
// surrogates each become U+FFFD. Reads up to length units or the first NUL; writes as many units
// as it reads (at most outSize - 1) and a terminator; gives the count written.
constexpr char16_t GPT_REPLACEMENT = 0xFFFD;
size_t SafeGptName(const char16_t* name, size_t length, char16_t* out, size_t outSize);
// The same safe form in UTF-8, terminated, for the change record; reads at most 36 units, which
// take at most 108 bytes. Gives the byte count, or 0 (out empty) when it does not fit.
constexpr size_t GPT_NAME_UTF8_SIZE = 3 * GPT_NAME_UNITS + 1;
size_t SafeGptNameUtf8(const char16_t* name, size_t length, char* out, size_t outSize);
