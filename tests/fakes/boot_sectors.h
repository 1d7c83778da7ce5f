// Boot sectors of volumes that fill a disk, laid out field by field as mkfs.fat and mkfs.exfat
// write them: the fixtures of the fields a mounted file system changes by itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "tests/fakes/sectors.h"

// The start that FAT12, FAT16 and FAT32 share: jump, OEM name, bytes per sector, sectors per
// cluster, reserved sectors, FAT count, root entries, 16-bit total, media, 16-bit sectors per
// FAT, sectors per track, heads, hidden sectors, 32-bit total.
inline Sector FatBiosParameters(size_t size, uint8_t jump, uint8_t sectorsPerCluster, uint16_t reserved,
                                uint16_t rootEntries, uint16_t total16, uint16_t sectorsPerFat16, uint32_t total32) {
    Sector s(size);
    s.bytes[0] = 0xEB;
    s.bytes[1] = jump;
    s.bytes[2] = 0x90;
    std::memcpy(&s.bytes[0x03], "mkfs.fat", 8);
    s.Put(0x0B, 512, 2);
    s.bytes[0x0D] = sectorsPerCluster;
    s.Put(0x0E, reserved, 2);
    s.bytes[0x10] = 2;
    s.Put(0x11, rootEntries, 2);
    s.Put(0x13, total16, 2);
    s.bytes[0x15] = 0xF8;
    s.Put(0x16, sectorsPerFat16, 2);
    s.Put(0x18, 32, 2);
    s.Put(0x1A, 64, 2);
    s.Put(0x1C, 0, 4);
    s.Put(0x20, total32, 4);
    return s;
}

// Boot code from start up to the signature, as a formatter leaves it.
inline void FillBootCode(Sector& s, size_t start) {
    for (size_t i = start; i < 0x1FE; ++i) s.bytes[i] = uint8_t(0x0E + i % 29);
}

// FAT16 of 32 MB (65536 sectors, 4 per cluster, 64 sectors per FAT); dirty flag byte 0x25 clear,
// extended boot signature 0x29 at 0x26, label and type after it.
inline Sector Fat16BootSector(size_t size = 512) {
    Sector s = FatBiosParameters(size, 0x3C, 4, 4, 512, 0, 64, 65536);
    s.bytes[0x24] = 0x80;
    s.bytes[0x25] = 0x00;
    s.bytes[0x26] = 0x29;
    s.Put(0x27, 0x1234ABCD, 4);
    std::memcpy(&s.bytes[0x2B], "NO NAME    FAT16   ", 19);
    FillBootCode(s, 0x3E);
    return s.Signature();
}

// FAT12 of a 1.44 MB floppy (2880 sectors in the 16-bit total, 9 sectors per FAT).
inline Sector Fat12BootSector(size_t size = 512) {
    Sector s = FatBiosParameters(size, 0x3C, 1, 1, 224, 2880, 9, 0);
    s.bytes[0x15] = 0xF0;
    s.bytes[0x24] = 0x00;
    s.bytes[0x26] = 0x29;
    s.Put(0x27, 0x0BADF00D, 4);
    std::memcpy(&s.bytes[0x2B], "NO NAME    FAT12   ", 19);
    FillBootCode(s, 0x3E);
    return s.Signature();
}

// FAT32 of 1 GB (2097152 sectors, 8 per cluster, 2040 sectors per FAT): zero 16-bit sectors per
// FAT, the FAT32 fields from 0x24, dirty flag byte 0x41 clear, 0x29 at 0x42.
inline Sector Fat32BootSector(size_t size = 512) {
    Sector s = FatBiosParameters(size, 0x58, 8, 32, 0, 0, 0, 2097152);
    s.Put(0x24, 2040, 4);  // sectors per FAT
    s.Put(0x28, 0, 2);     // flags
    s.Put(0x2A, 0, 2);     // version
    s.Put(0x2C, 2, 4);     // root cluster
    s.Put(0x30, 1, 2);     // FSInfo sector
    s.Put(0x32, 6, 2);     // backup boot sector
    s.bytes[0x40] = 0x80;
    s.bytes[0x41] = 0x00;
    s.bytes[0x42] = 0x29;
    s.Put(0x43, 0x5EED0032, 4);
    std::memcpy(&s.bytes[0x47], "NO NAME    FAT32   ", 19);
    FillBootCode(s, 0x5A);
    return s.Signature();
}

// exFAT of 1 GB: "EXFAT   " at 3, zeros over the old parameter block (0x0B to 0x3F), then the
// exFAT fields; VolumeFlags (0x6A, two bytes) and PercentInUse (0x70) as a fresh volume has them.
inline Sector ExfatBootSector(size_t size = 512) {
    Sector s(size);
    s.bytes[0] = 0xEB;
    s.bytes[1] = 0x76;
    s.bytes[2] = 0x90;
    std::memcpy(&s.bytes[0x03], "EXFAT   ", 8);
    s.Put(0x40, 0, 4);  // partition offset, 64 bits
    s.Put(0x44, 0, 4);
    s.Put(0x48, 2097152, 4);  // volume length, 64 bits
    s.Put(0x4C, 0, 4);
    s.Put(0x50, 2048, 4);   // FAT offset
    s.Put(0x54, 1024, 4);   // FAT length
    s.Put(0x58, 4096, 4);   // cluster heap offset
    s.Put(0x5C, 32640, 4);  // cluster count
    s.Put(0x60, 5, 4);      // root directory cluster
    s.Put(0x64, 0xC0FFEE11, 4);
    s.Put(0x68, 0x0100, 2);  // revision 1.00
    s.Put(0x6A, 0x0000, 2);  // VolumeFlags
    s.bytes[0x6C] = 9;       // 512 bytes per sector
    s.bytes[0x6D] = 6;       // 64 sectors per cluster
    s.bytes[0x6E] = 1;
    s.bytes[0x6F] = 0x80;
    s.bytes[0x70] = 0;  // PercentInUse
    FillBootCode(s, 0x78);
    return s.Signature();
}
