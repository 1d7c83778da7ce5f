// In-memory disks standing in for the drive layer in tests of core/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drive_io.h"

struct FakeDisk {
    bool present = false;
    std::vector<uint8_t> bytes;  // the whole disk
    bool failEditOpen = false;
    unsigned readLimit = ~0u;   // a read gives at most this many bytes
    unsigned writeLimit = ~0u;  // a write takes at most this many bytes
    unsigned opens = 0;
    unsigned closes = 0;
    unsigned writes = 0;
};

struct FakeBackup {
    unsigned drive;
    std::vector<uint8_t> bytes;
};

struct FakeDrives {
    FakeDisk disks[32];  // more than the drive layer allows, to see that 16 and up are never asked for
    std::vector<unsigned> scanOpens;  // every number OpenDriveForScan was called with
    std::vector<FakeBackup> backups;
    // Every drive operation of an edit, in order: "open", "read", "write", "close".
    std::vector<std::string> editCalls;
};

// Clears every disk and every record.
FakeDrives& ResetFakeDrives();
FakeDrives& Fakes();
FakeDisk& InsertFakeDisk(unsigned n, const std::vector<uint8_t>& bytes);
