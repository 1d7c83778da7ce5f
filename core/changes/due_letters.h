// The drive letters that shows could not give back because their volumes had not arrived yet, as
// the change record keeps them until a later start gives them.
#pragma once

#include <cstddef>

#include "core/changes/change_record.h"

// A letter left due and not settled since: the first pending line of the show that left it (its
// disk and partition), the letter and the partition's bytes on that disk.
struct DueLetter {
    ChangeLine change;
    char letter;
    DiskRange at;
};

// The due letters of a record's text (its byte-order mark dropped), newest first; at most max.
// With cut, the text's first line is a part line and is skipped. A due line counts while no given
// line names its change and no pending line after it changes that partition of that disk or
// releases the disk; a change whose name two pending lines carry is left out, as an undo leaves it.
unsigned ListDueLetters(const char* record, size_t length, bool cut, DueLetter* out, unsigned max);
