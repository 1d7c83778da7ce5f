#include "core/table/text_line.h"

#include <cstring>

TextLine& TextLine::Add(const char* text, size_t length) {
    if (!fits_) return *this;
    if (length >= size_ - length_) {
        fits_ = false;
        return *this;
    }
    std::memcpy(out_ + length_, text, length);
    length_ += length;
    out_[length_] = '\0';
    return *this;
}

TextLine& TextLine::Add(const char* text) { return Add(text, std::strlen(text)); }

TextLine& TextLine::Decimal(uint64_t value, unsigned width, char pad) {
    char digits[24];
    size_t at = sizeof digits;
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t length = sizeof digits - at; length < width; ++length) Char(pad);
    return Add(digits + at, sizeof digits - at);
}

TextLine& TextLine::Hex(uint64_t value, unsigned digits, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[16];
    unsigned count = 0;
    do {
        text[15 - count++] = set[value & 15];
        value >>= 4;
    } while ((value != 0 || count < digits) && count < 16);
    return Add(text + 16 - count, count);
}

TextLine& TextLine::Format(const char* format, const uint64_t* numbers, unsigned numberCount,
                           const char* const* texts, unsigned textCount) {
    unsigned number = 0;
    unsigned textIndex = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'u') {
            Decimal(number < numberCount ? numbers[number] : 0);
            ++number;
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            Add(textIndex < textCount ? texts[textIndex] : "");
            ++textIndex;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            Char('%');
            ++p;
        } else {
            Char(*p);
        }
    }
    return *this;
}
