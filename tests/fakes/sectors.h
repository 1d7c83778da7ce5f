// Crafted sector images for the tests: partition entries and boot-record fields at their offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>


// The offsets here are written out as the MBR and boot-record layouts give them, not taken from
// the program's constants: a wrong constant in the program must not move the fixture with it.
struct Sector {
    std::vector<uint8_t> bytes;

    explicit Sector(size_t size = 4096, uint8_t fill = 0) : bytes(size, fill) {}

    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }

    void Put(size_t offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
    }
    // Where partition entry j starts: 0x1BE, 0x1CE, 0x1DE, 0x1EE.
    static size_t At(unsigned j) { return 0x1BE + 16 * size_t(j); }
    // One partition entry; addresses are 24-bit numbers, least significant byte first.
    Sector& Entry(unsigned j, uint8_t status, uint32_t start, uint8_t type, uint32_t end,
                  uint32_t count, uint32_t first = 63) {
        size_t at = At(j);
        bytes[at + 0] = status;
        Put(at + 1, start, 3);
        bytes[at + 4] = type;
        Put(at + 5, end, 3);
        Put(at + 8, first, 4);
        Put(at + 12, count, 4);
        return *this;
    }
    // The three address bytes of entry j as they lie on the disk: head, sector and cylinder bits,
    // cylinder low byte.
    Sector& Addresses(unsigned j, const uint8_t (&start)[3], const uint8_t (&end)[3]) {
        for (int i = 0; i < 3; ++i) {
            bytes[At(j) + 1 + i] = start[i];
            bytes[At(j) + 5 + i] = end[i];
        }
        return *this;
    }
    // The boot-record fields of a volume that fills the disk: bytes per sector at 0x0B, media byte
    // at 0x15, 32-bit total sectors at 0x20, nine bytes of text at 0x35.
    Sector& Boot(uint16_t bytesPerSector, uint8_t media, uint32_t total, const char (&text)[10]) {
        bytes[0] = 0xEB;
        bytes[1] = 0x3C;
        bytes[2] = 0x90;
        Put(0x0B, bytesPerSector, 2);
        bytes[0x15] = media;
        Put(0x20, total, 4);
        std::memcpy(&bytes[0x35], text, 9);
        return *this;
    }
    // Loader code in bytes 0 to 0x1BD, before the partition table, as an MBR holds it.
    Sector& LoaderCode() {
        for (size_t i = 0; i < 0x1BE; ++i) bytes[i] = uint8_t(0x33 + i % 7);
        return *this;
    }
    // Fills the partition-table area with code bytes, as a Windows formatter's boot code does.
    Sector& BootCodeOverTable() {
        for (size_t i = 0x1BE; i < 0x1FE; ++i) bytes[i] = uint8_t(0xC0 + i % 37);
        return *this;
    }
    Sector& Signature() {
        bytes[0x1FE] = 0x55;
        bytes[0x1FF] = 0xAA;
        return *this;
    }
};

// Fixed places the tests check bytes at.
constexpr size_t MEDIA_BYTE_AT = 0x15;
constexpr size_t SIGNATURE_AT = 0x1FE;
inline size_t TypeByteAt(unsigned j) { return Sector::At(j) + 4; }
