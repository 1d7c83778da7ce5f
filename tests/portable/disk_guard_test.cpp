// The guard before a write: a fresh first sector against the listed one, with the boot-sector
// fields a mounted file system changes by itself, and the disk's identity then and now.
#include "core/changes/disk_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tests/fakes/boot_sectors.h"
#include "tests/fakes/disks.h"

namespace {

using Changes = std::vector<std::pair<size_t, uint8_t>>;

Sector With(Sector s, const Changes& changes) {
    for (const auto& change : changes) s.bytes[change.first] = change.second;
    return s;
}

// An MBR with loader code through 0x1BD and no disk signature, as a disk partitioned by a tool
// other than Windows may be.
Sector UnsignedMbr(size_t size = 512) {
    Sector s = TwoEntryTable(size);
    std::memset(&s.bytes[0x1B8], 0, 4);
    return s;
}

struct SectorCase {
    const char* name;
    Sector listed;
    Changes changes;  // what fresh holds in place of listed's bytes
    unsigned size;
    bool allowNewSignature;
    bool same;
};

}  // namespace

TEST(DiskGuard, SectorComparison) {
    const Changes SIGNATURE = {{0x1B8, 0x12}, {0x1B9, 0x34}, {0x1BA, 0x56}, {0x1BB, 0x78}};
    auto withSignature = [&](Changes more) {
        Changes all = SIGNATURE;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const SectorCase cases[] = {
        {"MBR as listed", TwoEntryTable(512), {}, 512, false, true},
        {"FAT16 as listed", Fat16BootSector(), {}, 512, false, true},
        // Each file system's own flags, on its own boot sector.
        {"FAT12 dirty flag", Fat12BootSector(), {{0x25, 0x01}}, 512, false, true},
        {"FAT16 dirty flag", Fat16BootSector(), {{0x25, 0x01}}, 512, false, true},
        {"FAT32 dirty flag", Fat32BootSector(), {{0x41, 0x01}}, 512, false, true},
        {"exFAT VolumeFlags low", ExfatBootSector(), {{0x6A, 0x02}}, 512, false, true},
        {"exFAT VolumeFlags high", ExfatBootSector(), {{0x6B, 0x01}}, 512, false, true},
        {"exFAT PercentInUse", ExfatBootSector(), {{0x70, 0x2A}}, 512, false, true},
        {"exFAT all three", ExfatBootSector(), {{0x6A, 0x06}, {0x6B, 0xFF}, {0x70, 0x64}}, 512, false, true},
        {"FAT16 dirty flag, 4096-byte sector", Fat16BootSector(4096), {{0x25, 0x01}}, 4096, false, true},
        // The same bytes on a sector of another kind.
        {"MBR code at 0x25", TwoEntryTable(512), {{0x25, 0x00}}, 512, false, false},
        {"MBR code at 0x41", TwoEntryTable(512), {{0x41, 0x00}}, 512, false, false},
        {"MBR code at 0x6A", TwoEntryTable(512), {{0x6A, 0x00}}, 512, false, false},
        {"MBR code at 0x70", TwoEntryTable(512), {{0x70, 0x00}}, 512, false, false},
        {"FAT16 byte 0x41", Fat16BootSector(), {{0x41, 0x01}}, 512, false, false},
        {"FAT16 byte 0x70", Fat16BootSector(), {{0x70, 0x01}}, 512, false, false},
        {"FAT12 byte 0x41", Fat12BootSector(), {{0x41, 0x01}}, 512, false, false},
        // Boot code of a FAT16 volume may hold 0x29 where FAT32 keeps its signature; its sectors
        // per FAT, not zero, say it is no FAT32.
        {"FAT16 with 0x29 at 0x42, byte 0x41", With(Fat16BootSector(), {{0x42, 0x29}}), {{0x41, 0x01}}, 512, false,
         false},
        {"FAT32 byte 0x25", Fat32BootSector(), {{0x25, 0x01}}, 512, false, false},
        {"FAT32 byte 0x6A", Fat32BootSector(), {{0x6A, 0x01}}, 512, false, false},
        {"exFAT byte 0x25", ExfatBootSector(), {{0x25, 0x01}}, 512, false, false},
        {"exFAT byte 0x41", ExfatBootSector(), {{0x41, 0x01}}, 512, false, false},
        // Only where fresh is still that kind of boot sector.
        {"FAT16 flag with its 0x29 gone", Fat16BootSector(), {{0x25, 0x01}, {0x26, 0x28}}, 512, false, false},
        {"FAT32 flag with 0x16 set", Fat32BootSector(), {{0x41, 0x01}, {0x16, 0x01}}, 512, false, false},
        {"FAT32 flag with its 0x29 gone", Fat32BootSector(), {{0x41, 0x01}, {0x42, 0x00}}, 512, false, false},
        {"exFAT flags with its name gone", ExfatBootSector(), {{0x70, 0x01}, {0x03, 'e'}}, 512, false, false},
        // One byte anywhere else.
        {"FAT16 drive number", Fat16BootSector(), {{0x24, 0x00}}, 512, false, false},
        {"FAT16 media byte", Fat16BootSector(), {{0x15, 0xF0}}, 512, false, false},
        {"FAT32 drive number", Fat32BootSector(), {{0x40, 0x00}}, 512, false, false},
        {"exFAT byte after VolumeFlags", ExfatBootSector(), {{0x6C, 0x0C}}, 512, false, false},
        {"exFAT byte after PercentInUse", ExfatBootSector(), {{0x71, 0x01}}, 512, false, false},
        {"exFAT byte before VolumeFlags", ExfatBootSector(), {{0x69, 0x02}}, 512, false, false},
        {"MBR first byte", TwoEntryTable(512), {{0x00, 0x00}}, 512, false, false},
        {"MBR type byte", TwoEntryTable(512), {{0x1C2, 0x17}}, 512, false, false},
        {"MBR signature", TwoEntryTable(512), {{0x1FF, 0x00}}, 512, false, false},
        {"last byte of 512", TwoEntryTable(4096), {{511, 0x01}}, 512, false, false},
        // The size bounds the comparison both ways.
        {"byte past 512 ignored", TwoEntryTable(4096), {{512, 0x01}, {4095, 0x01}}, 512, false, true},
        {"4096: a byte in the middle", TwoEntryTable(4096), {{2048, 0x01}}, 4096, false, false},
        {"4096: the last byte", TwoEntryTable(4096), {{4095, 0x01}}, 4096, false, false},
        {"4096: FAT16 flag and a far byte", Fat16BootSector(4096), {{0x25, 0x01}, {3000, 0x01}}, 4096, false, false},
        // A disk signature written where there was none.
        {"new signature allowed", UnsignedMbr(), SIGNATURE, 512, true, true},
        {"new signature not allowed", UnsignedMbr(), SIGNATURE, 512, false, false},
        {"new signature on a 4096-byte sector", UnsignedMbr(4096), SIGNATURE, 4096, true, true},
        {"one new signature byte", UnsignedMbr(), {{0x1BA, 0x01}}, 512, true, true},
        {"signature and a byte after it", UnsignedMbr(), withSignature({{0x1BC, 0x01}}), 512, true, false},
        {"signature and a byte before it", UnsignedMbr(), withSignature({{0x1B7, 0x01}}), 512, true, false},
        {"signature replaced", TwoEntryTable(512), SIGNATURE, 512, true, false},
        {"signature from part zeros", With(UnsignedMbr(), {{0x1BB, 0x01}}), SIGNATURE, 512, true, false},
    };
    for (const SectorCase& c : cases) {
        // A fixture as long as size ends where its buffer ends, so that a read past size is
        // caught by the address sanitizer.
        Sector fresh = With(c.listed, c.changes);
        EXPECT_EQ(SameDiskSector(c.listed.data(), fresh.data(), c.size, c.allowNewSignature), c.same) << c.name;
    }
}

TEST(DiskGuard, SectorShorterThan512IsNoComparison) {
    Sector s = TwoEntryTable(512);
    for (unsigned size : {0u, 1u, 256u, 511u}) EXPECT_FALSE(SameDiskSector(s.data(), s.data(), size)) << size;
}

namespace {

struct IdentityParts {
    bool hasLength;
    uint64_t length;
    const char* model;   // null: not answered
    const char* serial;  // null: not answered
};

DiskIdentity Identity(const IdentityParts& parts) {
    DiskIdentity identity = {};
    identity.hasLength = parts.hasLength;
    identity.length = parts.length;
    if (parts.model != nullptr) {
        identity.hasModel = true;
        std::strncpy(identity.model, parts.model, DISK_TEXT_SIZE - 1);
    }
    if (parts.serial != nullptr) {
        identity.hasSerial = true;
        std::strncpy(identity.serial, parts.serial, DISK_TEXT_SIZE - 1);
    }
    return identity;
}

struct IdentityCase {
    const char* name;
    IdentityParts listed;
    IdentityParts fresh;
    bool same;
};

}  // namespace

TEST(DiskGuard, IdentityComparison) {
    const uint64_t LENGTH = 30752636928;
    const IdentityCase cases[] = {
        {"nothing answered either time", {false, 0, nullptr, nullptr}, {false, 0, nullptr, nullptr}, true},
        {"all equal", {true, LENGTH, "USB Flash Disk", "0123"}, {true, LENGTH, "USB Flash Disk", "0123"}, true},
        {"length differs", {true, LENGTH, "USB Flash Disk", "0123"}, {true, LENGTH + 512, "USB Flash Disk", "0123"},
         false},
        {"model differs", {true, LENGTH, "USB Flash Disk", "0123"}, {true, LENGTH, "USB Flash Disk 2", "0123"}, false},
        {"model differs in case", {false, 0, "USB Flash Disk", nullptr}, {false, 0, "usb flash disk", nullptr}, false},
        {"serial differs", {true, LENGTH, "USB Flash Disk", "0123"}, {true, LENGTH, "USB Flash Disk", "0124"}, false},
        {"serial empty then, a serial now", {false, 0, nullptr, ""}, {false, 0, nullptr, "0123"}, false},
        // Answered then, fails now.
        {"length fails now", {true, LENGTH, nullptr, nullptr}, {false, 0, nullptr, nullptr}, false},
        {"model fails now", {true, LENGTH, "USB Flash Disk", nullptr}, {true, LENGTH, nullptr, nullptr}, false},
        {"serial fails now", {true, LENGTH, nullptr, "0123"}, {true, LENGTH, nullptr, nullptr}, false},
        // Failed then: that part takes no part.
        {"length answered only now", {false, 0, "USB Flash Disk", nullptr}, {true, LENGTH, "USB Flash Disk", nullptr},
         true},
        {"model answered only now", {true, LENGTH, nullptr, "0123"}, {true, LENGTH, "Other Disk", "0123"}, true},
        {"serial answered only now", {true, LENGTH, nullptr, nullptr}, {true, LENGTH, nullptr, "0123"}, true},
        {"empty model both times", {false, 0, "", nullptr}, {false, 0, "", nullptr}, true},
    };
    for (const IdentityCase& c : cases) {
        EXPECT_EQ(SameDiskIdentity(Identity(c.listed), Identity(c.fresh)), c.same) << c.name;
    }
}

TEST(DiskGuard, IdentityIgnoresBusRemovableAndBytesAfterTheText) {
    DiskIdentity listed = Identity({true, 1 << 20, "Disk", "42"});
    DiskIdentity fresh = listed;
    listed.hasBus = true;
    listed.bus = 7;  // USB
    listed.removable = true;
    fresh.hasBus = false;
    fresh.bus = 0;
    fresh.removable = false;
    // What lies after a text's terminator is no part of it.
    listed.model[10] = 'x';
    fresh.serial[20] = 'y';
    EXPECT_TRUE(SameDiskIdentity(listed, fresh));
}
