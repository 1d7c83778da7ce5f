// CRC-32, eight bytes at a time ("slicing by eight"): a refresh checks the entry arrays of every
// GPT disk, some 32 KB each, and a byte at a time that was most of what the scan itself cost.
// The tables are made on the first call, into storage that takes no room in the executable.
#include "core/changes/crc32.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;  // reflected, as zlib's

uint32_t g_tables[8][256];
bool g_made = false;

void MakeTables() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
        g_tables[0][i] = c;
    }
    // Table k gives the CRC of a byte followed by k zero bytes.
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) g_tables[k][i] = (g_tables[k - 1][i] >> 8) ^ g_tables[0][g_tables[k - 1][i] & 0xFF];
    }
    g_made = true;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
    if (!g_made) MakeTables();
    crc = ~crc;
    size_t i = 0;
    // Bytes are read one by one, so neither the alignment nor the byte order of the machine matters.
    for (; i + 8 <= length; i += 8) {
        uint32_t low = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                              uint32_t(data[i + 3]) << 24);
        crc = g_tables[7][low & 0xFF] ^ g_tables[6][(low >> 8) & 0xFF] ^ g_tables[5][(low >> 16) & 0xFF] ^
              g_tables[4][low >> 24] ^ g_tables[3][data[i + 4]] ^ g_tables[2][data[i + 5]] ^ g_tables[1][data[i + 6]] ^
              g_tables[0][data[i + 7]];
    }
    for (; i < length; ++i) crc = g_tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
