// The GPT of each drive as the last scan read it: what its rows show, and what an edit of one of
// them compares the disk with before it writes.
#pragma once

#include <cstdint>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_rows.h"
#include "platform/drive_io.h"

struct ListedGpt {
    bool read;  // sector zero had a protective entry and both copies were read and checked
    GptProblem problem;  // the first problem found, the one a box names
    unsigned problemPartitions[2];  // the partition numbers it names, else 0
    unsigned sectorSize;
    uint64_t diskLength;  // what the reader was told; 0 when the system did not say
    // Both headers' sectors exactly as read, whether they check or not: the guard of an edit
    // compares them byte for byte, and through their array CRCs, the arrays too.
    uint64_t primaryLba;
    uint64_t backupLba;
    uint8_t primaryHeader[GPT_MAX_SECTOR_SIZE];
    uint8_t backupHeader[GPT_MAX_SECTOR_SIZE];
    // The used entries of the listed copy, in entry order.
    unsigned rowCount;
    GptRow rows[GPT_ENTRY_LIMIT];
};

// Drive n's GPT as the last scan left it; a drive without one, or past 15, reads as not read.
const ListedGpt& ListedGptOf(unsigned n);
// The listed row of partition number (entry index + 1) on drive n, or null.
const GptRow* ListedGptRow(unsigned n, unsigned number);

// Reads the GPT of drive n through its open handle into the listing, after sector zero (its first
// 512 bytes) was read; forgets the drive's earlier GPT first. Allocates nothing.
void ListDriveGpt(unsigned n, DriveHandle drive, const uint8_t* sectorZero, unsigned sectorSize,
                  uint64_t diskLength);
// Forgets drive n's GPT: the drive gave nothing at this scan.
void ForgetDriveGpt(unsigned n);

// The room the reader works in, shared by the scan and the edits, which never run at once.
GptDisk& GptWorkspace();
// ReadGpt's read routine over an open drive handle (the context), through an aligned buffer.
bool ReadGptSectors(void* context, uint64_t lba, uint8_t* buffer, unsigned count);
// The sector size ReadGptSectors reads in; set before each ReadGpt over a handle.
void SetGptReadSectorSize(unsigned sectorSize);
