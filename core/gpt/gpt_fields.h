// The fields of a GPT's header and entries read and written little-endian at their offsets, and
// the header's CRC: shared by the reader, its checks, its rows and the edit's bytes.
#pragma once

#include <cstdint>

#include "core/changes/crc32.h"
#include "core/changes/guid_text.h"
#include "core/gpt/gpt_layout.h"
#include "core/mbr/sector_zero.h"

inline uint64_t ReadLe64(const uint8_t* p) { return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32; }

inline void WriteLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

inline void WriteLe64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The header's CRC over headerSize bytes with its own field taken as zero; the caller has bounded
// headerSize by the sector.
inline uint32_t HeaderCrc(const uint8_t* header, uint32_t headerSize) {
    static const uint8_t ZEROS[4] = {};
    uint32_t crc = Crc32(header, GPT_HEADER_CRC);
    crc = Crc32(ZEROS, sizeof ZEROS, crc);
    const size_t after = GPT_HEADER_CRC + 4;
    return Crc32(header + after, headerSize - after, crc);
}

inline bool IsUsed(const uint8_t* entry) { return !IsZeroGuid(entry + GPT_ENTRY_TYPE_GUID); }
