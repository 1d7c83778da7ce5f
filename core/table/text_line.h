// A line of text built in a caller's buffer: pieces appended, numbers in decimal or hex, and a
// format whose %u, %s and %% are filled in order. Once it runs out of room it stays cut (Fits()
// false), never writing past the buffer, always terminated.
#pragma once

#include <cstddef>
#include <cstdint>

class TextLine {
public:
    TextLine(char* out, size_t size) : out_(out), size_(size), length_(0), fits_(size > 0) {
        if (size > 0) out[0] = '\0';
    }
    TextLine& Add(const char* text);
    TextLine& Add(const char* text, size_t length);
    TextLine& Char(char c) { return Add(&c, 1); }
    TextLine& Decimal(uint64_t value, unsigned width = 0, char pad = ' ');  // right-aligned in width
    TextLine& Hex(uint64_t value, unsigned digits, bool upper);  // digits 0: as few as it takes
    // Fills %u with the numbers (uint64_t) and %s with the texts, each in its own order.
    TextLine& Format(const char* format, const uint64_t* numbers, unsigned numberCount,
                     const char* const* texts = nullptr, unsigned textCount = 0);
    size_t Length() const { return length_; }
    bool Fits() const { return fits_; }
    const char* Text() const { return out_; }

private:
    char* out_;
    size_t size_;
    size_t length_;
    bool fits_;
};
