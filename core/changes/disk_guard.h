// Whether the disk about to be written is the disk the user saw: its first logical sector as the
// list read it, and what the system said of it (length, model, serial).
#pragma once

#include <cstdint>

#include "platform/drive_rules.h"

// True when the first size bytes of fresh equal those of listed, except the fields that a mounted
// file system changes in its own boot sector by itself, and only where both sectors are such a
// boot sector: FAT12/16 byte 0x25 (both with 0x29 at 0x26), FAT32 byte 0x41 (both with zero at
// 0x16-0x17 and 0x29 at 0x42), exFAT VolumeFlags 0x6A-0x6B and PercentInUse 0x70 (both with
// "EXFAT   " at 3). With allowNewSignature, bytes 0x1B8-0x1BB may also hold a disk signature in
// fresh where listed holds zeros there: Windows writes one on a disk it finds without. False for a
// size below 512, which would compare less than a sector.
bool SameDiskSector(const uint8_t* listed, const uint8_t* fresh, unsigned size, bool allowNewSignature = false);

// True when every part of listed that the system answered (length, model, serial) was answered
// again in fresh and is equal; a part that answered then and fails now makes them differ.
bool SameDiskIdentity(const DiskIdentity& listed, const DiskIdentity& fresh);
