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

// The most bytes a file Save table writes can hold, for the largest table (sector zero and every
// EBR the walk reads at 4096 bytes a sector, or both GPT copies): each sector's bytes as comment
// lines of 73 characters for 32 bytes and a line naming it; every partition line and its comment;
// the header, the disk's lines and the problems. A reader of saved files takes this much.
constexpr size_t TABLE_FILE_BYTES_LIMIT = size_t(TABLE_BYTES_LIMIT) / 32 * 73 + size_t(TABLE_SECTOR_LIMIT) * 128 +
                                          size_t(TABLE_EBR_LIMIT + 4 + 128) * 2 * 512 + 256 * 1024;
