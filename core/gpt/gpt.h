// The GPT reader: both copies of a GUID partition table read through the caller's sector reads,
// their CRCs and their checks, and the copy to list.
//
// Everything on the disk is treated as hostile until it has been checked: counts and sizes are
// bounded before anything is read with them, fields are read byte by byte little-endian at named
// offsets, and the reader works in storage the caller provides (GptDisk), with no heap. A copy is
// listed only when its header and its entry array were read and their CRCs hold; the table it
// holds is then checked as well (partitions that overlap, lie outside the usable sectors, end
// before they start or share a unique GUID, and headers laid out where they cannot be), and only a
// table without any problem is ever edited. The checks go on after the first failure, so that what
// is found says everything that is wrong, as a verify step would.
#pragma once

#include <cstdint>

#include "core/gpt/gpt_disk.h"

// Reads count sectors from lba into buffer (count * sector size bytes); false unless all came.
typedef bool (*GptReadRoutine)(void* context, uint64_t lba, uint8_t* buffer, unsigned count);

// True when the partition table of sectorZero (its first 512 bytes) has an entry of type EE that
// the entry test reads as a partition entry; only then is anything else read.
bool HasProtectiveEntry(const uint8_t* sectorZero);
// True for a hybrid MBR: a protective entry beside another entry of a type other than 00 and EE,
// so that the MBR and the GPT each describe partitions, and a change to one leaves the other.
bool IsHybridMbr(const uint8_t* sectorZero);

// Reads and checks both copies of the GPT of a disk with sectors of sectorSize bytes and
// diskLength bytes in all (0: not known; then the backup is read wherever the primary says).
// False, with nothing read, when sectorZero has no protective entry or the sector size is not one
// taken; otherwise fills *disk.
bool ReadGpt(const uint8_t* sectorZero, unsigned sectorSize, uint64_t diskLength,
             GptReadRoutine read, void* context, GptDisk* disk);
// How many times ReadGpt was called: a GptDisk it filled holds the same while this stays the same.
unsigned GptReadCount();

