// A line of text built in a caller's buffer: pieces appended, or a format filled. Once it runs
// out of room it stays cut (Fits() false), never writing past the buffer, always terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Text n (from 0) of texts that follow one another, each ended by its NUL.
const char* NthText(const char* texts, unsigned n);

class TextLine {
public:
    TextLine(char* out, size_t size) : out_(out), size_(size), length_(0), fits_(size > 0) {
        if (size > 0) out[0] = '\0';
    }
    TextLine& Add(const char* text);
    TextLine& Add(const char* text, size_t length);
    TextLine& Char(char c);
    TextLine& Decimal(uint64_t value, unsigned width = 0, char pad = ' ');  // right-aligned in width
    TextLine& Hex(uint64_t value, unsigned digits, bool upper);  // digits 0: as few as it takes
    // The format with its conversions filled from the arguments, in order:
    //   %u unsigned, %U uint64_t, %P uint64_t right-aligned in 12 columns, %2 and %4 unsigned in
    //   2 or 4 digits, %x unsigned in lower-case hex, %h in 4 of them, %8 unsigned in 8 lower-case hex digits, %C
    //   uint32_t in 8 upper-case hex digits, %L uint64_t in 16 upper-case hex digits, %s a text,
    //   %Q a text between quotes with every byte outside printable ASCII and " \ $ ` as \xHH,
    //   %G a GUID as stored (16 bytes) in its text form, %% a percent sign.
    TextLine& Format(const char* format, ...);
    TextLine& FormatV(const char* format, va_list arguments);
    // One byte of a text between quotes, as %Q writes it.
    TextLine& QuotedByte(uint8_t byte);
    size_t Length() const { return length_; }
    bool Fits() const { return fits_; }
    const char* Text() const { return out_; }

private:
    char* out_;
    size_t size_;
    size_t length_;
    bool fits_;
};
