// The rows of the listed copy of a GPT, and partition names made safe to show.
#include "core/gpt/gpt_rows.h"

#include <cstring>

#include "core/gpt/gpt_fields.h"

namespace {

// Size in KB of sectors last - first + 1 (first <= last), which may be 2^64 in all.
uint64_t SpanKb(uint64_t first, uint64_t last, unsigned sectorSize) {
    const uint64_t beyondFirst = last - first;  // sectors less one: cannot wrap
    // The usual size without a division of 64 bits, which is a call on a 32-bit machine.
    if (sectorSize == 512) return (beyondFirst >> 1) + (beyondFirst & 1);
    if (sectorSize < 1024) {
        const uint64_t perKb = 1024 / sectorSize;
        return beyondFirst / perKb + (beyondFirst % perKb + 1) / perKb;
    }
    const uint64_t kbEach = sectorSize / 1024;
    if (beyondFirst >= UINT64_MAX / kbEach) return UINT64_MAX;
    return (beyondFirst + 1) * kbEach;
}

}  // namespace

unsigned GptEntryCount(const GptDisk& disk) {
    const GptCopy* copy = ListedCopy(disk);
    return copy ? copy->entryCount : 0;
}

bool GptEntryRow(const GptDisk& disk, unsigned index, GptRow* row) {
    const GptCopy* copy = ListedCopy(disk);
    if (copy == nullptr || index >= copy->entryCount) return false;
    const uint8_t* entry = copy->array + size_t(index) * copy->entrySize;
    if (!IsUsed(entry)) return false;

    row->number = index + 1;
    row->firstLba = ReadLe64(entry + GPT_ENTRY_FIRST_LBA);
    row->lastLba = ReadLe64(entry + GPT_ENTRY_LAST_LBA);
    row->sizeKb = row->firstLba <= row->lastLba ? SpanKb(row->firstLba, row->lastLba, disk.sectorSize) : 0;
    row->attributes = ReadLe64(entry + GPT_ENTRY_ATTRIBUTES);
    std::memcpy(row->typeGuid, entry + GPT_ENTRY_TYPE_GUID, GPT_GUID_SIZE);
    std::memcpy(row->uniqueGuid, entry + GPT_ENTRY_UNIQUE_GUID, GPT_GUID_SIZE);
    row->type = DescribeGptType(row->typeGuid);
    // A listed copy's entries hold their fields; a short one only the start of its name.
    const size_t units = (copy->entrySize - GPT_ENTRY_NAME) / 2;
    size_t n = 0;
    for (; n < GPT_NAME_UNITS && n < units; ++n) {
        const char16_t unit = char16_t(ReadLe16(entry + GPT_ENTRY_NAME + 2 * n));
        if (unit == 0) break;
        row->name[n] = unit;
    }
    row->name[n] = 0;
    return true;
}

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Characters that would let a name pass for other text: controls (a line break in a box), marks
// and overrides that reorder what follows, line and paragraph separators.
bool IsUnsafe(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

size_t SafeGptName(const char16_t* name, size_t length, char16_t* out, size_t outSize) {
    if (outSize == 0) return 0;
    size_t n = 0;
    for (size_t i = 0; i < length && name[i] != 0 && n + 1 < outSize; ++i) {
        const char16_t c = name[i];
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(name[i + 1])) {
            // A pair goes whole or not at all: half of one would be a lone surrogate.
            if (n + 2 >= outSize) break;
            out[n++] = c;
            out[n++] = name[++i];
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || IsUnsafe(c)) {
            out[n++] = GPT_REPLACEMENT;
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
    return n;
}

size_t SafeGptNameUtf8(const char16_t* name, size_t length, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    char16_t safe[GPT_NAME_UNITS + 1];
    const size_t read = length < GPT_NAME_UNITS ? length : GPT_NAME_UNITS;
    const size_t units = SafeGptName(name, read, safe, sizeof safe / sizeof safe[0]);
    size_t n = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = safe[i];
        // The safe form holds surrogates only as whole pairs.
        if (IsHighSurrogate(safe[i])) c = 0x10000 + ((c - 0xD800) << 10) + (safe[++i] - 0xDC00u);
        uint8_t bytes[4];
        size_t count;
        if (c < 0x80) {
            bytes[0] = uint8_t(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = uint8_t(0xC0 | c >> 6);
            bytes[1] = uint8_t(0x80 | (c & 0x3F));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = uint8_t(0xE0 | c >> 12);
            bytes[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = uint8_t(0xF0 | c >> 18);
            bytes[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
            bytes[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
            bytes[3] = uint8_t(0x80 | (c & 0x3F));
            count = 4;
        }
        if (n + count >= outSize) {
            out[0] = '\0';
            return 0;
        }
        std::memcpy(out + n, bytes, count);
        n += count;
    }
    out[n] = '\0';
    return n;
}
