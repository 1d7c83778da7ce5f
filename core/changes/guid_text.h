// A GUID as it is stored (16 bytes, the first three fields little-endian) and as it is written
// (8-4-4-4-12 hexadecimal digits), for the GPT's type table and the change record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t GUID_BYTES = 16;
constexpr size_t GUID_TEXT_LENGTH = 36;
// Where each stored byte has its two digits in the text; the dashes stand at 8, 13, 18 and 23.
constexpr uint8_t GUID_DIGITS_AT[GUID_BYTES] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};

inline bool IsGuidDash(size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

// All zeros: the type of an unused GPT entry.
inline bool IsZeroGuid(const uint8_t* guid) {
    for (size_t i = 0; i < GUID_BYTES; ++i) {
        if (guid[i] != 0) return false;
    }
    return true;
}
