// Everything decided before a table is put back, from the saved file's bytes and the disk as it is
// now: whether it may be, and if so what is written. The file's bytes are read once by the caller;
// nothing here reads the file again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/edits/restore_edit.h"
#include "core/table/table_checks.h"
#include "core/table/table_image.h"

enum class RestoreVerdict {
    Ready,           // order holds the sectors to write
    NoExactSectors,  // the file holds no exact sectors: an sfdisk dump, or another text
    Damaged,         // a CRC that differs, a file cut short, a malformed sector part
    AccessFailed,    // the disk or one of its sectors could not be read
    OtherDisk,       // saved from another disk, or of another length or sector size
    Dynamic,         // the disk's table or the file's is a dynamic disk's
    StoragePool,     // ... or that of a disk in a storage pool
    TooLarge,        // the saved table had more EBRs or a larger array than one change writes
    DoesNotCheck,    // the file's table fails the checks, and did not fail them so when saved
    AlreadyOnDisk,   // every sector of the file's table is on the disk as saved
};

// What a restore works on: the file's table, the disk's now, what the disk holds at every sector
// of the file's, the sectors that differ in the order they are written, the file's check.
struct RestoreWork {
    TableImage file;
    TableImage now;
    TableImage shown;
    RestoreOrder order;
    TableCheck check;
    // The file's table fails the checks as it did when it was saved (each problem found is one of
    // the file's problem lines): to be asked before it is written.
    bool failedAsSaved;
};

// The decision for drive n and the saved file's text (length bytes, never read past). Ready and
// AlreadyOnDisk leave work filled; the file's and the disk's tables name drive n either way.
RestoreVerdict PrepareRestore(unsigned n, const uint8_t* text, size_t length, RestoreWork* work);

// The EBRs and the GPT entries one restore writes at most, for the box of a table too large.
constexpr unsigned RESTORE_EBR_LIMIT = TABLE_EBR_LIMIT;
constexpr unsigned RESTORE_ENTRY_LIMIT = TABLE_ARRAY_BYTES_LIMIT / 128;
