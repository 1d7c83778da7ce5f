#include "core/table/text_line.h"

#include <cstring>

#include "core/gpt/gpt_types.h"

// Kept out of line: it is called for every text, and a copy at each call costs more than the call.
__attribute__((noinline)) const char* NthText(const char* texts, unsigned n) {
    for (; n > 0; --n) texts += std::strlen(texts) + 1;
    return texts;
}

TextLine& TextLine::Add(const char* text, size_t length) {
    if (!fits_) return *this;
    if (length >= size_ - length_) {
        fits_ = false;
        return *this;
    }
    // A byte at a time: the pieces are short, shorter than a call to memcpy is worth.
    char* to = out_ + length_;
    for (size_t i = 0; i < length; ++i) to[i] = text[i];
    to[length] = '\0';
    length_ += length;
    return *this;
}

// As Add of the text and its length, in one pass: a text that does not fit leaves the line as it was
// (its terminator where it was).
TextLine& TextLine::Add(const char* text) {
    if (!fits_) return *this;
    char* to = out_ + length_;
    const size_t room = size_ - length_;  // with the terminator's
    size_t n = 0;
    for (; text[n] != '\0'; ++n) {
        if (n + 1 >= room) {
            fits_ = false;
            *to = '\0';
            return *this;
        }
        to[n] = text[n];
    }
    to[n] = '\0';
    length_ += n;
    return *this;
}

// As Add of one character, without the copy: names and padding come a character at a time.
TextLine& TextLine::Char(char c) {
    if (!fits_) return *this;
    if (size_ - length_ <= 1) {
        fits_ = false;
        return *this;
    }
    out_[length_++] = c;
    out_[length_] = '\0';
    return *this;
}

TextLine& TextLine::Decimal(uint64_t value, unsigned width, char pad) {
    char digits[24];
    size_t at = sizeof digits;
    // In 32 bits once the value fits: a division of 64 bits is a call on a 32-bit machine.
    for (; value > UINT32_MAX; value /= 10) digits[--at] = char('0' + value % 10);
    uint32_t low = uint32_t(value);
    do {
        digits[--at] = char('0' + low % 10);
        low /= 10;
    } while (low != 0);
    // The padding before the digits, as one piece with them where it fits the room here.
    for (size_t length = sizeof digits; length < width; ++length) Char(pad);
    while (sizeof digits - at < width && at > 0) digits[--at] = pad;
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

TextLine& TextLine::QuotedByte(uint8_t byte) {
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\' || byte == '$' || byte == '`') {
        return Add("\\x").Hex(byte, 2, false);
    }
    return Char(char(byte));
}

TextLine& TextLine::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
    return *this;
}

TextLine& TextLine::FormatV(const char* format, va_list arguments) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            const char* end = p;
            while (end[1] != '\0' && end[1] != '%') ++end;
            Add(p, size_t(end - p) + 1);
            p = end;
            continue;
        }
        switch (*++p) {
            case 'u': Decimal(va_arg(arguments, unsigned)); break;
            case 'U': Decimal(va_arg(arguments, uint64_t)); break;
            case 'P': Decimal(va_arg(arguments, uint64_t), 12); break;
            case '2': Decimal(va_arg(arguments, unsigned), 2, '0'); break;
            case '4': Decimal(va_arg(arguments, unsigned), 4, '0'); break;
            case 'x': Hex(va_arg(arguments, unsigned), 0, false); break;
            case 'h': Hex(va_arg(arguments, unsigned), 4, false); break;
            case '8': Hex(va_arg(arguments, unsigned), 8, false); break;
            case 'C': Hex(va_arg(arguments, uint32_t), 8, true); break;
            case 'L': Hex(va_arg(arguments, uint64_t), 16, true); break;
            case 's': Add(va_arg(arguments, const char*)); break;
            case 'Q': {
                Char('"');
                for (const char* q = va_arg(arguments, const char*); *q != '\0'; ++q) QuotedByte(uint8_t(*q));
                Char('"');
                break;
            }
            case 'G': {
                // Straight into the line where it has the room, as Add would find it.
                const uint8_t* guid = va_arg(arguments, const uint8_t*);
                if (fits_ && size_ - length_ >= GPT_GUID_TEXT_SIZE) {
                    FormatGptGuid(guid, out_ + length_);
                    length_ += GPT_GUID_TEXT_SIZE - 1;
                } else {
                    fits_ = false;
                }
                break;
            }
            case '%': Char('%'); break;
            default: return *this;  // a format of the program's own never ends so
        }
    }
    return *this;
}
