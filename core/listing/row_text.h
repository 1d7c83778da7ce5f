// The five column texts of a list row, the size notation, and the reader of a row label.
#pragma once

#include <cstdint>

#include "core/listing/scan.h"

struct RowText {
    char label[16];           // "disk%d-%d"; a GPT row "disk%d-g%d"; a logical row "disk%d-L%d"
    // "Active", "----" or "PBR", or "GPT!" on a protective row that marks its GPT, "EBR!" on an
    // extended row that marks its chain; a GPT row "----", "Hidden" or "GPT!"; a logical row
    // "Active", "----" or "EBR!".
    char status[8];
    const char* size;         // FormatSizeText, in a FormatText slot
    char type[8];             // "%02X"; a GPT row the four digits of its type or "????"
    // The catalogue text; "%s(%s)" with the volume text for a Pbr row. A GPT row's is the type's
    // name alone: its whole explanation is wide (GptExplanation), since the name is UTF-16.
    const char* explanation;
};

// The status texts of GPT rows.
constexpr char GPT_STATUS_HIDDEN[] = "Hidden";
constexpr char GPT_STATUS_DAMAGED[] = "GPT!";
// The status of every logical row of a chain whose walk stopped at a fault.
constexpr char CHAIN_STATUS_DAMAGED[] = "EBR!";

// The decimal digits of a 64-bit number, written into the end of digits, since the system's %u
// stops at 32 bits; gives where they start.
constexpr size_t DECIMAL_DIGITS_SIZE = 24;
const char* DecimalDigits(uint64_t value, char (&digits)[DECIMAL_DIGITS_SIZE]);

// "%d.%02dM" up to 0x100000 KB, "%d.%02dG" above, truncated hundredths, never wrapping.
const char* FormatSizeText(uint64_t kb);
// The same text into out, for a caller that uses it at once; gives out.
constexpr size_t SIZE_TEXT_SIZE = DECIMAL_DIGITS_SIZE + 4;
const char* SizeText(uint64_t kb, char (&out)[SIZE_TEXT_SIZE]);

void MakeRowText(const DiskRow& row, RowText* text);

// Reads "disk<drive>-<entry>" back. False for anything else, or a drive above 15 or an entry
// above 3; drive and entry are then left as they were.
bool ParseRowLabel(const char* label, unsigned* drive, unsigned* entry);
// Reads "disk<drive>-g<number>" back, number 1 to GPT_ENTRY_LIMIT. False for anything else.
bool ParseGptRowLabel(const char* label, unsigned* drive, unsigned* number);
// Reads "disk<drive>-L<number>" back, number FIRST_LOGICAL_NUMBER to FIRST_LOGICAL_NUMBER +
// LOGICAL_PARTITION_LIMIT - 1 (5 to 132). False for anything else; drive and number are then left
// as they were.
bool ParseLogicalRowLabel(const char* label, unsigned* drive, unsigned* number);

// A GPT row's explanation: its type's name, then its own name in double quotes with every character
// that could pass for other text replaced (SafeGptName); the type's name alone when it has no name.
// Terminated; gives the units written.
constexpr size_t GPT_EXPLANATION_SIZE = 128;
size_t GptExplanation(const GptRow& row, char16_t* out, size_t outSize);
