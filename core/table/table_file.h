// Reading a saved table file back into a TableImage: only what the caller gives, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/table/table_image.h"

enum class TableFileVerdict {
    Exact,           // *out holds the table's sectors exactly as saved, every CRC holding
    NoExactSectors,  // no exact sectors at all: an sfdisk dump, or another text
    Damaged,         // a CRC that differs, a file cut short, or a malformed sector part
};

// Reads length bytes of text (never past them). An Exact table is also one the table reader would
// read from a disk holding these sectors (the same sectors, at the same LBAs, in the same order),
// and TableImageWellFormed holds for it. Uses the GPT reader's workspace (GptWorkspace).
TableFileVerdict ReadTableFile(const uint8_t* text, size_t length, TableImage* out);
