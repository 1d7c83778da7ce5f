// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320): the check of the change record's
// copies and of a GPT's header and entry array.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of length bytes, continued from crc (0 to start), as zlib's crc32(crc, data, length).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);
