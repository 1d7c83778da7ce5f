// The bytes of a GPT edit: the sectors a change of an entry's attributes or type writes in both
// copies, with the CRCs taken anew.
#pragma once

#include <cstdint>

#include "core/gpt/gpt.h"

// The sectors an attribute change (or a type change) writes: in each copy the entry's sector of the array and the
// header, with both CRCs taken anew; backup first, then primary, each array sector before its
// header. Only sectorSize bytes of each are used.
constexpr unsigned GPT_EDIT_SECTORS = 4;
struct GptSectorWrite {
    uint64_t lba;
    uint8_t bytes[GPT_MAX_SECTOR_SIZE];
};
struct GptAttributeEdit {
    unsigned sectorSize;
    unsigned count;
    GptSectorWrite sectors[GPT_EDIT_SECTORS];
};

enum class GptEditResult {
    Ready,         // edit->sectors hold what to write
    Unchanged,     // the entry already has those attributes: nothing to write
    NotEditable,   // the disk has a problem (a copy, the pair or the table): nothing is offered
    NoSuchEntry,   // the index is past the array or the entry is unused
};

// The writes that give entry index the attributes value in both copies, every other byte as read.
// Pure: works on what ReadGpt kept; the caller reads the sectors again before it writes, so that
// what it writes over is still what was read.
GptEditResult MakeGptAttributeEdit(const GptDisk& disk, unsigned index, uint64_t attributes,
                                   GptAttributeEdit* edit);
// The same, giving the entry the type GUID typeGuid (GPT_GUID_SIZE bytes) as well as the
// attributes; Unchanged only where both are as they are.
GptEditResult MakeGptTypeEdit(const GptDisk& disk, unsigned index, const uint8_t* typeGuid, uint64_t attributes,
                              GptAttributeEdit* edit);
