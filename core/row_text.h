// The five column texts of a list row, the size notation, and the reader of a row label.
#pragma once

#include <cstdint>

#include "core/scan.h"

struct RowText {
    char label[16];           // "disk%d-%d"
    char status[8];           // "Active", "----" or "PBR"
    const char* size;         // FormatSizeText, in a FormatText slot
    char type[4];             // "%02X"
    const char* explanation;  // the catalogue text; "%s(%s)" with the volume text for a Pbr row
};

// "%d.%02dM" up to 0x100000 KB, "%d.%02dG" above, truncated hundredths, never wrapping.
const char* FormatSizeText(uint64_t kb);

void MakeRowText(const DiskRow& row, RowText* text);

// Reads "disk<drive>-<entry>" back. False for anything else, or a drive above 15 or an entry
// above 3; drive and entry are then left as they were.
bool ParseRowLabel(const char* label, unsigned* drive, unsigned* entry);
