// A formatter with the rules of wvsprintfA: %[-][#][0][width][.precision][h|l|w]type with the types
// c C d i u x X s S p, no floating point, and a 1024-byte buffer that output is cut to.
//
// The program's texts were written for the system routine, so its rules are kept where the C
// library's differ: the sign counts as a digit for width and precision, "0" pads numbers only,
// precision 0 means no limit for strings, a null string is "(null)", and a character that is no
// type is copied as it stands (so "%%" is "%"). A field near the end of the buffer has its width
// and precision cut to the room that is left, so its value still shows.
#include "text/formatter.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t LIMIT = FORMAT_MAX_CHARS - 1;  // characters; the terminator takes the last byte
constexpr size_t NUMBER_CAP = 100000;           // width and precision digits stop counting here

struct Output {
    char* text;
    size_t used;

    size_t Room() const { return LIMIT - used; }
    void Put(char c) {
        if (used < LIMIT) text[used++] = c;
    }
    void Repeat(char c, size_t count) {
        for (; count > 0 && used < LIMIT; --count) text[used++] = c;
    }
    void Copy(const char* s, size_t count) {
        for (size_t i = 0; i < count; ++i) Put(s[i]);
    }
};

struct Field {
    bool left = false;
    bool hexPrefix = false;
    bool zeroPad = false;
    size_t width = 0;
    size_t precision = 0;
    char size = 0;  // 'h', 'l', 'w' or 0
    char type = 0;
};

size_t ReadCount(const char** p) {
    size_t value = 0;
    for (; **p >= '0' && **p <= '9'; ++*p) {
        if (value < NUMBER_CAP) value = value * 10 + size_t(**p - '0');
    }
    return value;
}

// Reads what follows a '%'; leaves p on the type character (which may be the terminator).
const char* ParseField(const char* p, Field* field) {
    // The flags come in this order only, as the system routine reads them.
    if (*p == '-') {
        field->left = true;
        ++p;
    }
    if (*p == '#') {
        field->hexPrefix = true;
        ++p;
    }
    if (*p == '0') {
        field->zeroPad = true;
        ++p;
    }
    field->width = ReadCount(&p);
    if (*p == '.') {
        ++p;
        field->precision = ReadCount(&p);
    }
    if (*p == 'h' || *p == 'l' || *p == 'w') field->size = *p++;
    field->type = *p;
    if (field->left) field->zeroPad = false;
    return p;
}

size_t Min(size_t a, size_t b) { return a < b ? a : b; }
size_t Max(size_t a, size_t b) { return a > b ? a : b; }

// The program hands over no wide text; these keep ASCII and mark the rest, so a stray wide
// argument is visible without a code page conversion in portable code.
char Narrow(unsigned long unit) { return unit < 0x80 ? char(unit) : '?'; }

// A string or character field: blanks pad it to its width, "0" notwithstanding.
void PutText(Output* out, const Field& field, const char* text, size_t length) {
    size_t room = out->Room();
    length = Min(length, room);
    size_t width = Min(field.width, room);
    size_t pad = width > length ? width - length : 0;
    if (!field.left) out->Repeat(' ', pad);
    out->Copy(text, length);
    if (field.left) out->Repeat(' ', pad);
}

void PutString(Output* out, const Field& field, va_list* args) {
    bool wide = field.type == 's' ? (field.size == 'l' || field.size == 'w') : field.size != 'h';
    size_t limit = field.precision != 0 ? Min(field.precision, LIMIT) : LIMIT;
    size_t length = 0;
    const char* text = nullptr;
    if (wide) {
        const wchar_t* units = va_arg(*args, const wchar_t*);
        if (units != nullptr) {
            char narrow[LIMIT];
            for (; length < limit && units[length] != 0; ++length) {
                narrow[length] = Narrow(static_cast<unsigned long>(units[length]));
            }
            PutText(out, field, narrow, length);
            return;
        }
    } else {
        text = va_arg(*args, const char*);
    }
    if (text == nullptr) text = "(null)";
    while (length < limit && text[length] != '\0') ++length;
    PutText(out, field, text, length);
}

void PutCharacter(Output* out, const Field& field, va_list* args) {
    bool wide = field.type == 'c' ? (field.size == 'l' || field.size == 'w') : field.size != 'h';
    int value = va_arg(*args, int);
    char c = wide ? Narrow(static_cast<unsigned long>(value) & 0xFFFF) : char(value);
    // A character of value zero is left out, as documented for the system routine; written, it
    // would end the text early.
    if (c == '\0') return;
    PutText(out, field, &c, 1);
}

void PutNumber(Output* out, const Field& field, bool negative, uint64_t magnitude, unsigned base) {
    const char* digitSet = field.type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    char digits[24];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = digitSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    size_t length = count + (negative ? 1 : 0);  // the sign takes a digit's place

    // The prefix stands outside the width, as the system routine places it, but inside the room.
    const char* prefix = field.hexPrefix && base == 16 ? (field.type == 'x' ? "0x" : "0X") : "";
    size_t prefixLength = std::strlen(prefix);
    size_t room = out->Room() > prefixLength ? out->Room() - prefixLength : 0;
    size_t width = Min(field.width, room);
    size_t body = Max(length, Min(field.precision, room));
    if (field.zeroPad) body = Max(body, width);
    size_t pad = width > body ? width - body : 0;
    if (!field.left) out->Repeat(' ', pad);
    out->Copy(prefix, prefixLength);
    if (negative) out->Put('-');
    out->Repeat('0', body - length);
    out->Copy(digits + sizeof digits - count, count);
    if (field.left) out->Repeat(' ', pad);
}

void PutInteger(Output* out, Field field, va_list* args) {
    if (field.type == 'p') {
        field.width = 2 * sizeof(void*);
        field.zeroPad = !field.left;
        field.type = 'X';
        PutNumber(out, field, false, reinterpret_cast<uintptr_t>(va_arg(*args, void*)), 16);
        return;
    }
    unsigned base = field.type == 'x' || field.type == 'X' ? 16 : 10;
    if (field.type == 'd' || field.type == 'i') {
        int32_t value = field.size == 'l' ? static_cast<int32_t>(va_arg(*args, long))
                                         : static_cast<int32_t>(va_arg(*args, int));
        if (field.size == 'h') value = static_cast<int16_t>(value);
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        PutNumber(out, field, value < 0, magnitude, base);
        return;
    }
    uint32_t value = field.size == 'l' ? static_cast<uint32_t>(va_arg(*args, unsigned long))
                                      : static_cast<uint32_t>(va_arg(*args, unsigned));
    if (field.size == 'h') value = static_cast<uint16_t>(value);
    PutNumber(out, field, false, value, base);
}

}  // namespace

size_t FormatInto(char* out, const char* format, va_list arguments) {
    va_list args;
    va_copy(args, arguments);
    Output output{out, 0};
    const char* p = format != nullptr ? format : "";
    while (*p != '\0' && output.used < LIMIT) {
        if (*p != '%') {
            output.Put(*p++);
            continue;
        }
        Field field;
        p = ParseField(p + 1, &field);
        if (*p == '\0') break;  // a '%' at the very end gives nothing
        ++p;
        switch (field.type) {
            case 'c': case 'C': PutCharacter(&output, field, &args); break;
            case 's': case 'S': PutString(&output, field, &args); break;
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'p': PutInteger(&output, field, &args); break;
            default: output.Put(field.type); break;  // no type: the character itself, "%%" among them
        }
    }
    va_end(args);
    out[output.used] = '\0';
    return output.used;
}
