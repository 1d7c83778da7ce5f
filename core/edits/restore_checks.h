// What a saved table must pass before it is put back, beside the checks of the table itself: the
// disk it was saved from, and the tables that only Windows manages.
#pragma once

#include <cstdint>

#include "core/table/table_image.h"

// True when the disk as the system reports it now (identity, logical sector size) is the one the
// table was saved from: its model, serial and length each said, or not said, both times and the
// same, and the same sector size. A length or sector size that differs is never the same disk,
// whatever else matches.
bool IsDiskTableWasSavedFrom(const TableImage& saved, const DiskIdentity& now, unsigned sectorSize);

// Why only Windows manages a table, so that no other program may write it: a dynamic disk (an
// MBR or EBR entry of type 42, a GPT partition of the LDM types 4200 or 4201), or a member of a
// storage pool (a GPT partition of type 4202, Storage Spaces).
enum class ManagedTable { None, Dynamic, StorageSpaces };
ManagedTable WindowsManagedTable(const TableImage& table);
