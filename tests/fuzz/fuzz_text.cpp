// Fuzz target: the string routines on arbitrary text: hex parsing, trimming, the flagged search
// and its block comparison, and the formatter with the program's own formats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/listing/row_text.h"
#include "text/text.h"

// Aborts instead of using assert, so a failed check still stops the fuzzer in a build with NDEBUG.
static void Check(bool condition) {
    if (!condition) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is two texts: the bytes up to the first zero (or a split byte) and the rest.
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t split = all.find('\0');
    // With no zero byte the middle byte is the split and is dropped: 5 bytes give text 0-1 and
    // pattern 3-4. Empty input leaves both empty.
    if (split == std::string::npos) split = size / 2;
    std::string text = all.substr(0, split);
    std::string pattern = split < size ? all.substr(split + 1) : std::string();
    // Cut at any further zero, so that size() agrees with the length the C string routines see and
    // the bounds below hold.
    pattern = pattern.substr(0, pattern.find('\0'));
    text = text.substr(0, text.find('\0'));

    ParseHex(text.c_str());
    const char* trimmed = TrimText(text.c_str());
    size_t length = std::strlen(trimmed);
    Check(length < TRIM_SLOT_SIZE);
    // The casts matter where char is signed: bytes from 0x80 up would compare as negative.
    if (length > 0) Check(uint8_t(trimmed[0]) > 0x20 && uint8_t(trimmed[length - 1]) > 0x20);

    for (unsigned flags = 0; flags < 4; ++flags) {
        const char* found = FindText(text.c_str(), pattern.c_str(), flags);
        if (found == nullptr) continue;
        Check(found >= text.c_str() && found + pattern.size() <= text.c_str() + text.size());
        // A match that ignores case may differ from the pattern in its bytes, so only exact
        // searches are compared.
        if ((flags & FIND_IGNORE_CASE) == 0) Check(std::memcmp(found, pattern.data(), pattern.size()) == 0);
    }

    size_t common = text.size() < pattern.size() ? text.size() : pattern.size();
    int compared = CompareBytes(text.data(), pattern.data(), common);
    Check(compared == 0 || compared == 1 || compared == -1);
    // Only equality is held against memcmp, not the sign.
    Check((compared == 0) == (std::memcmp(text.data(), pattern.data(), common) == 0));

    uint32_t number = ParseHex(pattern.c_str());
    const char* formats[] = {"%s(%s)", "%d.%02dM", "%d.%02dG", "disk%d-%d", "%02X"};
    for (const char* format : formats) {
        const char* out = std::strcmp(format, "%s(%s)") == 0
                              ? FormatText(format, text.c_str(), pattern.c_str())
                              : FormatText(format, int(number), int(number >> 3));
        Check(std::strlen(out) <= FORMAT_MAX_CHARS);
    }
    FormatText("Can you rewrite PhysicalDrive%d-Patition%d will be change from 0x%02X(%d) to 0x%02X(%d) ?",
               int(number), int(number), int(number), int(number), int(number), int(number));
    // Widened before the shift, which is at most 31, so no high bits are lost: 33 gives 33 << 1 =
    // 66.
    FormatSizeText(uint64_t(number) << (number & 31));

    unsigned drive = 0;
    unsigned entry = 0;
    if (ParseRowLabel(text.c_str(), &drive, &entry)) Check(drive < 16 && entry < 4);
    return 0;
}
