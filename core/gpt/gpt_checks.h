// The checks of a GPT that its CRCs cannot make, for the reader and the edit's bytes: the entry
// size, where each copy's parts lie, whether the two copies agree, the listed copy's entries
// (overlaps, bounds, order, unique GUIDs), and the first problem of the disk they give.
#pragma once

#include <cstdint>

#include "core/gpt/gpt_disk.h"

// 128 times a power of two, as every entry size must be.
bool IsEntrySizeRight(uint32_t size);

// A copy that checks: read whole with both CRCs holding, wherever its parts lie.
bool CopyChecks(const GptCopy& copy);

// The layout faults of the header fields read into *copy, whose header lies at copy->lba: MyLBA
// and AlternateLBA (the primary's alternate must name another sector, the backup's the primary),
// the usable range (never over a header or sector zero, always on the disk) and the entry size.
void CheckHeaderLayout(GptCopy* copy, uint64_t sectorCount, bool isPrimary);

// Where an array of sectors sectors at copy->arrayLba lies. False, with ARRAY_PLACE and
// ARRAY_UNREADABLE, when no such array can be read; otherwise ARRAY_PLACE when it lies over
// sector zero, a header or the usable range, and true: the array is to be read.
bool CheckArrayPlace(GptCopy* copy, unsigned sectors, uint64_t sectorCount);

// Once both copies are read: where they meet and how they differ, which is listed, the listed
// copy's entries and the layout of every copy that checks, and the disk's first problem.
void CheckCopies(GptDisk* disk);
