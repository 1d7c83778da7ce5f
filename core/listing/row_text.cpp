// The five column texts of a list row, the size notation, and the reader of a row label.
#include "core/listing/row_text.h"

#include <cstring>

#include "core/gpt/gpt_rows.h"
#include "core/mbr/type_catalogue.h"
#include "text/text.h"

namespace {

constexpr uint64_t KB_PER_M = 1024;
constexpr uint64_t KB_PER_G = 1024 * 1024;

// A column text built into its fixed field, cut to the field and always terminated: the C
// library's formatted output would bring its whole printf into the program for three forms.
class FieldText {
public:
    FieldText(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    FieldText& Text(const char* text) {
        while (*text != '\0') Put(*text++);
        return *this;
    }
    FieldText& Number(unsigned value) {
        char digits[12];
        unsigned count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) Put(digits[--count]);
        return *this;
    }
    FieldText& TwoHexDigits(unsigned value) {
        static const char DIGITS[] = "0123456789ABCDEF";
        Put(DIGITS[(value >> 4) & 0xF]);
        Put(DIGITS[value & 0xF]);
        return *this;
    }

private:
    void Put(char c) {
        if (used_ + 1 >= size_) return;
        out_[used_++] = c;
        out_[used_] = '\0';
    }
    char* out_;
    size_t size_;
    size_t used_ = 0;
};


// One decimal number of at most two digits, no sign, no leading zero, and nothing after it but
// the given end; advances *p past it.
bool ReadSmallNumber(const char** p, char end, unsigned limit, unsigned* value) {
    const char* s = *p;
    if (s[0] < '0' || s[0] > '9') return false;
    unsigned number = unsigned(s[0] - '0');
    size_t used = 1;
    if (s[1] >= '0' && s[1] <= '9') {
        if (number == 0) return false;
        number = number * 10 + unsigned(s[1] - '0');
        used = 2;
    }
    if (s[used] != end || number > limit) return false;
    *value = number;
    *p = s + used;
    return true;
}

}  // namespace

// The size rules are kept as the list has always shown them: M up to and including 1024 M (so
// 1048576 KB reads 1024.00M), G above, hundredths truncated, never rounded.
const char* DecimalDigits(uint64_t value, char (&digits)[DECIMAL_DIGITS_SIZE]) {
    char* p = digits + sizeof digits - 1;
    *p = '\0';
    // In 32 bits once the value fits: a division of 64 bits is a call on a 32-bit machine.
    for (; value > UINT32_MAX; value /= 10) *--p = char('0' + value % 10);
    uint32_t low = uint32_t(value);
    do {
        *--p = char('0' + low % 10);
        low /= 10;
    } while (low != 0);
    return p;
}

const char* SizeText(uint64_t kb, char (&out)[SIZE_TEXT_SIZE]) {
    // The hundredths come from the remainder, so kb * 100 never has to be formed and cannot wrap.
    // Both units are powers of two, divided by as shifts.
    static_assert(KB_PER_M == uint64_t(1) << 10 && KB_PER_G == uint64_t(1) << 20, "units of 2^10 and 2^20 KB");
    const unsigned shift = kb <= KB_PER_G ? 10 : 20;
    const unsigned hundredths = unsigned((kb & ((uint64_t(1) << shift) - 1)) * 100 >> shift);
    char digits[DECIMAL_DIGITS_SIZE];
    const char* whole = DecimalDigits(kb >> shift, digits);
    size_t n = 0;
    for (; whole[n] != '\0'; ++n) out[n] = whole[n];
    out[n++] = '.';
    out[n++] = char('0' + hundredths / 10);
    out[n++] = char('0' + hundredths % 10);
    out[n++] = kb <= KB_PER_G ? 'M' : 'G';
    out[n] = '\0';
    return out;
}

const char* FormatSizeText(uint64_t kb) {
    char text[SIZE_TEXT_SIZE];
    return FormatText("%s", SizeText(kb, text));
}

// The row texts ("disk0-1", "Active", "----", "PBR", two capital hex digits, "NTFS(...)" without a
// space) are kept as users and their notes know them; other programs may read them off the window.
static void MakeGptRowText(const DiskRow& row, RowText* text) {
    const GptRow& entry = *row.gpt;
    FieldText(text->label, sizeof text->label).Text("disk").Number(row.drive).Text("-g").Number(entry.number);
    const char* status = row.gptDamaged ? GPT_STATUS_DAMAGED
                         : (entry.attributes & GPT_ATTRIBUTE_HIDDEN) != 0 ? GPT_STATUS_HIDDEN
                                                                          : "----";
    FieldText(text->status, sizeof text->status).Text(status);
    text->size = FormatSizeText(entry.sizeKb);
    FieldText(text->type, sizeof text->type).Text(entry.type.code);
    text->explanation = entry.type.name;
}

void MakeRowText(const DiskRow& row, RowText* text) {
    if (row.gpt != nullptr) {
        MakeGptRowText(row, text);
        return;
    }
    FieldText label(text->label, sizeof text->label);
    label.Text("disk").Number(row.drive);
    // A logical row is named by the number Linux and fdisk give it, not by an entry of sector zero.
    if (row.logical != nullptr) label.Text("-L").Number(row.logical->number);
    else label.Text("-").Number(row.entry);
    const char* status = row.gptDamaged                       ? GPT_STATUS_DAMAGED
                         : row.chainDamaged                   ? CHAIN_STATUS_DAMAGED
                         : row.status == RowStatus::Active   ? "Active"
                         : row.status == RowStatus::Inactive ? "----"
                                                             : "PBR";
    FieldText(text->status, sizeof text->status).Text(status);
    text->size = FormatSizeText(row.sizeKb);
    FieldText(text->type, sizeof text->type).TwoHexDigits(unsigned(row.typeCode));
    const char* description = DescribePartitionType(row.typeCode);
    text->explanation = row.status == RowStatus::Pbr ? FormatText("%s(%s)", description, TrimText(row.volumeText))
                                                     : description;
}

size_t GptExplanation(const GptRow& row, char16_t* out, size_t outSize) {
    if (outSize == 0) return 0;
    size_t used = 0;
    for (const char* p = row.type.name; *p != '\0' && used + 1 < outSize; ++p) out[used++] = char16_t(uint8_t(*p));
    // A space, two quotes and the terminator must fit besides the name.
    if (row.name[0] != u'\0' && used + 4 < outSize) {
        out[used++] = u' ';
        out[used++] = u'"';
        used += SafeGptName(row.name, GPT_NAME_UNITS, out + used, outSize - used - 1);
        out[used++] = u'"';
    }
    out[used] = u'\0';
    return used;
}

// Reads "disk<drive>-<letter><number>" back, number first to last with no leading zero.
static bool ParseNumberedLabel(const char* label, char letter, unsigned first, unsigned last, unsigned* drive,
                               unsigned* number) {
    if (label == nullptr || std::strncmp(label, "disk", 4) != 0) return false;
    const char* p = label + 4;
    unsigned driveNumber = 0;
    if (!ReadSmallNumber(&p, '-', 15, &driveNumber)) return false;
    if (p[1] != letter || p[2] < '1' || p[2] > '9') return false;
    p += 2;
    unsigned value = 0;
    // At most four digits: no limit has more.
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 4) return false;
        value = value * 10 + unsigned(*p - '0');
    }
    if (*p != '\0' || value < first || value > last) return false;
    *drive = driveNumber;
    *number = value;
    return true;
}

bool ParseGptRowLabel(const char* label, unsigned* drive, unsigned* number) {
    return ParseNumberedLabel(label, 'g', 1, GPT_ENTRY_LIMIT, drive, number);
}

bool ParseLogicalRowLabel(const char* label, unsigned* drive, unsigned* number) {
    return ParseNumberedLabel(label, 'L', FIRST_LOGICAL_NUMBER, FIRST_LOGICAL_NUMBER + LOGICAL_PARTITION_LIMIT - 1,
                              drive, number);
}

bool ParseRowLabel(const char* label, unsigned* drive, unsigned* entry) {
    if (label == nullptr || label[0] != 'd' || label[1] != 'i' || label[2] != 's' || label[3] != 'k') return false;
    const char* p = label + 4;
    unsigned driveNumber = 0;
    unsigned entryIndex = 0;
    if (!ReadSmallNumber(&p, '-', 15, &driveNumber)) return false;
    ++p;
    if (!ReadSmallNumber(&p, '\0', 3, &entryIndex)) return false;
    *drive = driveNumber;
    *entry = entryIndex;
    return true;
}
