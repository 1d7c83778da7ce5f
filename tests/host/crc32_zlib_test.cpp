// CRC-32 against zlib's own crc32, whose values a GPT and the change record's copies are checked
// with elsewhere. Host only: the Windows build does not carry zlib.
#include "core/changes/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace {

uint32_t Zlib(const uint8_t* data, size_t length, uint32_t crc = 0) {
    return uint32_t(crc32(uLong(crc), data, uInt(length)));
}

// A 4096-byte pattern that is neither periodic in a byte nor all one value.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x12345678;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

}  // namespace

TEST(Crc32Zlib, EmptyAndOneByte) {
    EXPECT_EQ(Crc32(nullptr, 0), Zlib(nullptr, 0));
    EXPECT_EQ(Crc32(nullptr, 0, 0xDEADBEEF), 0xDEADBEEFu);
    for (unsigned value = 0; value < 256; ++value) {
        uint8_t byte = uint8_t(value);
        EXPECT_EQ(Crc32(&byte, 1), Zlib(&byte, 1)) << value;
    }
}

TEST(Crc32Zlib, SectorPattern) {
    std::vector<uint8_t> sector = Pattern(4096);
    EXPECT_EQ(Crc32(sector.data(), sector.size()), Zlib(sector.data(), sector.size()));
    std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(Crc32(zeros.data(), zeros.size()), Zlib(zeros.data(), zeros.size()));
    std::vector<uint8_t> ones(512, 0xFF);
    EXPECT_EQ(Crc32(ones.data(), ones.size()), Zlib(ones.data(), ones.size()));
}

TEST(Crc32Zlib, ContinuedOverParts) {
    std::vector<uint8_t> bytes = Pattern(4096);
    const uint32_t whole = Crc32(bytes.data(), bytes.size());
    for (size_t split : {size_t(0), size_t(1), size_t(92), size_t(512), size_t(4095), size_t(4096)}) {
        uint32_t first = Crc32(bytes.data(), split);
        EXPECT_EQ(Crc32(bytes.data() + split, bytes.size() - split, first), whole) << split;
        EXPECT_EQ(Crc32(bytes.data() + split, bytes.size() - split, first),
                  Zlib(bytes.data() + split, bytes.size() - split, Zlib(bytes.data(), split)))
            << split;
    }
}
