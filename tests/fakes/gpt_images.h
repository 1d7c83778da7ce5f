// Crafted GPT disk images for the tests: a protective MBR, both headers and both entry arrays,
// sealed with their CRCs, and a read routine over an image that can be made to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/changes/crc32.h"

// Offsets are written out as the GPT layout gives them, not taken from the program's constants:
// a wrong constant in the program must not move the fixture with it. The CRC is the program's,
// which the host tests hold against zlib's.
class GptImage {
public:
    unsigned sectorSize;
    uint64_t sectors;
    uint32_t entryCount;
    uint32_t entrySize;
    uint64_t arraySectors;
    std::vector<uint8_t> bytes;

    // A disk of sectors sectors with the usual layout: primary header at 1, its array at 2, the
    // backup array just before the backup header in the last sector; no entry used.
    GptImage(unsigned sectorSize_, uint64_t sectors_, uint32_t count = 128, uint32_t size = 128)
        : sectorSize(sectorSize_), sectors(sectors_), entryCount(count), entrySize(size),
          arraySectors((uint64_t(count) * size + sectorSize_ - 1) / sectorSize_),
          bytes(size_t(sectors_ * sectorSize_), 0) {
        // Protective entry 0: status 0, start CHS 00 02 00, type EE, end CHS FF FF FF, from 1.
        const uint8_t entry[16] = {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(&bytes[0x1BE], entry, 16);
        bytes[0x1FE] = 0x55;
        bytes[0x1FF] = 0xAA;
        const uint64_t firstUsable = 2 + arraySectors;
        const uint64_t lastUsable = sectors - 2 - arraySectors;
        const uint8_t guid[16] = {0x76, 0x72, 0x6F, 0x4D, 0x61, 0x76, 0x00, 0x65, 0x80, 0x01, 2, 3, 4, 5, 6, 7};
        for (bool primary : {true, false}) {
            uint8_t* h = Header(primary);
            std::memcpy(h, "EFI PART", 8);
            Put(h + 8, 0x00010000, 4);
            Put(h + 12, 92, 4);
            Put(h + 24, primary ? 1 : sectors - 1, 8);
            Put(h + 32, primary ? sectors - 1 : 1, 8);
            Put(h + 40, firstUsable, 8);
            Put(h + 48, lastUsable, 8);
            std::memcpy(h + 56, guid, 16);
            Put(h + 72, primary ? 2 : sectors - 1 - arraySectors, 8);
            Put(h + 80, count, 4);
            Put(h + 84, size, 4);
        }
        Seal();
    }

    static void Put(uint8_t* p, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) p[i] = uint8_t(value >> (8 * i));
    }
    static uint64_t Get(const uint8_t* p, int width) {
        uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i) value = value << 8 | p[i];
        return value;
    }

    uint64_t HeaderLba(bool primary) const { return primary ? 1 : sectors - 1; }
    uint8_t* Sector(uint64_t lba) { return &bytes[size_t(lba * sectorSize)]; }
    uint8_t* Header(bool primary) { return Sector(HeaderLba(primary)); }
    uint64_t ArrayLba(bool primary) { return Get(Header(primary) + 72, 8); }
    uint8_t* Array(bool primary) { return Sector(ArrayLba(primary)); }
    uint8_t* Entry(bool primary, unsigned index) { return Array(primary) + size_t(index) * entrySize; }

    // A type GUID from its text, in the byte order of the disk: the first three fields reversed.
    static std::vector<uint8_t> Guid(const char* text) {
        std::vector<uint8_t> value;
        for (const char* p = text; *p; ++p) {
            if (*p == '-') continue;
            value.push_back(uint8_t(std::stoul(std::string(p, 2), nullptr, 16)));
            ++p;
        }
        std::swap(value[0], value[3]);
        std::swap(value[1], value[2]);
        std::swap(value[4], value[5]);
        std::swap(value[6], value[7]);
        return value;
    }

    // Entry index in both arrays: type, a unique GUID made from the index, the range, the
    // attributes and the name (UTF-16LE, as many units as given, at most 36, and no more than an
    // entry of under 128 bytes holds).
    GptImage& Use(unsigned index, const char* type, uint64_t first, uint64_t last, uint64_t attributes = 0,
                  const std::u16string& name = u"") {
        const size_t nameUnits = entrySize >= 128 ? 36 : entrySize > 56 ? (entrySize - 56) / 2 : 0;
        for (bool primary : {true, false}) {
            uint8_t* e = Entry(primary, index);
            std::vector<uint8_t> guid = Guid(type);
            std::memcpy(e, guid.data(), 16);
            for (int i = 0; i < 16; ++i) e[16 + i] = uint8_t(0xA0 + index + i);
            Put(e + 32, first, 8);
            Put(e + 40, last, 8);
            Put(e + 48, attributes, 8);
            std::memset(e + 56, 0, 2 * nameUnits);
            for (size_t i = 0; i < name.size() && i < nameUnits; ++i) Put(e + 56 + 2 * i, name[i], 2);
        }
        Seal();
        return *this;
    }

    // The array CRC and then the header CRC of one copy, as they must be after a change to it.
    void Seal(bool primary) {
        uint8_t* h = Header(primary);
        const uint64_t arrayBytes = Get(h + 80, 4) * Get(h + 84, 4);
        const uint64_t at = Get(h + 72, 8) * sectorSize;
        if (at + arrayBytes <= bytes.size()) Put(h + 88, Crc32(&bytes[size_t(at)], size_t(arrayBytes)), 4);
        ResealHeader(primary);
    }
    void Seal() {
        Seal(true);
        Seal(false);
    }
    // The header CRC alone, over the header size it states (bounded by the sector).
    void ResealHeader(bool primary) {
        uint8_t* h = Header(primary);
        uint64_t size = Get(h + 12, 4);
        if (size > sectorSize) size = sectorSize;
        Put(h + 16, 0, 4);
        Put(h + 16, Crc32(h, size_t(size)), 4);
    }
};

// A disk behind the reader's read routine: the image, readable up to readableBytes, except that
// a read that touches sectors failFirst to failLast fails; every read asked for is recorded.
struct ImageReader {
    const std::vector<uint8_t>* image;
    unsigned sectorSize;
    uint64_t readableBytes;
    uint64_t failFirst = 1;
    uint64_t failLast = 0;  // none
    std::vector<std::pair<uint64_t, unsigned>> reads;

    ImageReader(const std::vector<uint8_t>& bytes, unsigned size)
        : image(&bytes), sectorSize(size), readableBytes(bytes.size()) {}

    static bool Read(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
        ImageReader* self = static_cast<ImageReader*>(context);
        self->reads.emplace_back(lba, count);
        const uint64_t sectorsThere = self->readableBytes / self->sectorSize;
        if (lba >= sectorsThere || count > sectorsThere - lba) return false;
        if (self->failFirst <= self->failLast && lba <= self->failLast && lba + count > self->failFirst) return false;
        std::memcpy(buffer, self->image->data() + lba * self->sectorSize, size_t(count) * self->sectorSize);
        return true;
    }
};

constexpr char BASIC_DATA[] = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr char EFI_SYSTEM[] = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr char MS_RESERVED[] = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
constexpr char LINUX_FS[] = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
constexpr char RECOVERY[] = "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC";
constexpr char CLUSTER_METADATA[] = "DB97DBA9-0840-4BAE-97F0-FFB9A327C7E1";
