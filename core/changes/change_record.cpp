// The change record's lines: one strict grammar that FormatChangeLine writes and ParseChangeLine
// reads back (anything else is refused), the walk over a record that finds what an undo may take
// back, and the copy names. The record is outside input: a person or another program may have
// edited it, so every read is bounded by the given length and nothing is taken on trust.
#include "core/changes/change_record.h"

#include <cstring>

#include "core/changes/disk_guard.h"
#include "core/changes/guid_text.h"
#include "core/changes/write_cycle.h"

namespace {

// "YYYY-MM-DD HH:MM:SS UTC ": where every line's event word begins.
constexpr size_t TIME_FIELD_LENGTH = 24;
constexpr unsigned LAST_YEAR = 9999;  // four digits
constexpr unsigned LAST_ENTRY = 3;
constexpr unsigned LAST_PARTITION = 1024;  // GPT_ENTRY_LIMIT
constexpr size_t QUOTED_TEXT_SIZE = DISK_TEXT_SIZE;
static_assert(sizeof ChangeLine{}.oldType == GUID_BYTES, "a type change records whole GUIDs");

// The type GUIDs of a type change: both of used types (an unused entry's is zero) and different.
bool AreTypeGuids(const uint8_t* before, const uint8_t* after) {
    return !IsZeroGuid(before) && !IsZeroGuid(after) && std::memcmp(before, after, GUID_BYTES) != 0;
}

// The longest line: every optional field present, every name and text at its longest, every
// quoted character escaped; a GPT change's words or a restore's with every hide it may name.
constexpr size_t LONGEST_HEAD = TIME_FIELD_LENGTH + sizeof "pending " - 1 + (COPY_NAME_SIZE - 1) +
                                sizeof " drive=15" - 1 + sizeof " length=18446744073709551615" - 1 +
                                sizeof " model=\"\"" - 1 + 2 * (QUOTED_TEXT_SIZE - 1) +
                                sizeof " serial=\"\"" - 1 + 2 * (QUOTED_TEXT_SIZE - 1) + sizeof " undo=" - 1 +
                                (COPY_NAME_SIZE - 1) + sizeof " volume=" - 1 + (VOLUME_NAME_SIZE - 1) +
                                sizeof " letter=E:" - 1 + sizeof " size=4096 crc32=ffffffff" - 1;
constexpr size_t LONGEST_GPT = sizeof " gpt change= partition=1024 sector=18446744073709551615 from=0123456789ABCDEF "
                                      "to=0123456789ABCDEF wrote=ffffffff" - 1 + (COPY_NAME_SIZE - 1) +
                               sizeof " type=->" - 1 + 2 * GUID_TEXT_LENGTH;
constexpr size_t LONGEST_HIDE = sizeof " hid sector=18446744073709551615 entry=3 at=18446744073709551615+"
                                       "18446744073709551615 volume= letter=E:" - 1 + (VOLUME_NAME_SIZE - 1);
constexpr size_t LONGEST_RESTORE = sizeof " restore change= sector=18446744073709551615 sectors=323 wrote=ffffffff" -
                                   1 + (COPY_NAME_SIZE - 1) + LINE_HIDE_LIMIT * LONGEST_HIDE;
static_assert(LONGEST_HEAD + LONGEST_GPT < CHANGE_LINE_SIZE && LONGEST_HEAD + LONGEST_RESTORE < CHANGE_LINE_SIZE,
              "every line FormatChangeLine makes fits CHANGE_LINE_SIZE");

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : DAYS[month - 1];
}

bool IsValidTime(const UtcTime& t) {
    return t.year <= LAST_YEAR && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at bytes (no overlong form, no surrogate, nothing
// above U+10FFFF), or 0.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t available) {
    unsigned char lead = bytes[0];
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80;  // the bounds of the second byte, which rule out the bad forms
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || bytes[1] < low || bytes[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!IsContinuationByte(bytes[i])) return 0;
    }
    return length;
}

// A bare file name the program could have made: UTF-8, no separator or control character, none
// of the characters Windows refuses in a name, and no leading space nor trailing dot or space
// (which Windows drops, so the name would open another file). Spaces inside are allowed: a program
// saved as "morvane (1).exe" names its copies so; the record writes them as "%20".
bool IsBareName(const char* name, size_t length) {
    if (length == 0 || length >= COPY_NAME_SIZE || name[length - 1] == '.' || name[length - 1] == ' ' ||
        name[0] == ' ') {
        return false;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
            ++i;
            continue;
        }
        size_t sequence = Utf8SequenceLength(bytes + i, length - i);
        if (sequence == 0) return false;
        i += sequence;
    }
    return true;
}

// The length of a text that must be terminated within size bytes, or size when it is not.
size_t BoundedLength(const char* text, size_t size) {
    const void* end = std::memchr(text, '\0', size);
    return end != nullptr ? size_t(static_cast<const char*>(end) - text) : size;
}

bool IsTerminatedBareName(const char (&name)[COPY_NAME_SIZE]) {
    size_t length = BoundedLength(name, COPY_NAME_SIZE);
    return length < COPY_NAME_SIZE && IsBareName(name, length);
}

bool IsQuotableText(const char (&text)[QUOTED_TEXT_SIZE]) {
    size_t length = BoundedLength(text, QUOTED_TEXT_SIZE);
    if (length == QUOTED_TEXT_SIZE) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    }
    return true;
}

// "\\?\Volume{", a GUID of hex digits grouped 8-4-4-4-12, "}\": the form the system names a
// volume by, exactly VOLUME_NAME_SIZE - 1 characters.
constexpr char VOLUME_FORM[] = "\\\\?\\Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\\";
static_assert(sizeof VOLUME_FORM == VOLUME_NAME_SIZE, "a volume's name fills its field");

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A text of at least VOLUME_NAME_SIZE - 1 characters that starts with a volume's name.
bool StartsWithVolumeName(const char* text) {
    for (size_t i = 0; i + 1 < sizeof VOLUME_FORM; ++i) {
        if (VOLUME_FORM[i] == 'x' ? !IsHexDigit(text[i]) : text[i] != VOLUME_FORM[i]) return false;
    }
    return true;
}

bool IsVolumeField(const char (&volume)[VOLUME_NAME_SIZE]) {
    return BoundedLength(volume, VOLUME_NAME_SIZE) == VOLUME_NAME_SIZE - 1 && StartsWithVolumeName(volume);
}

bool IsLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

bool IsValidRange(const DiskRange& at) { return at.length != 0 && at.offset <= ~uint64_t(0) - at.length; }

bool IsValidHide(const HiddenPartition& hide) {
    bool place = hide.kind == ChangeKind::GptAttributes
                     ? hide.place != 0 && hide.place <= LAST_PARTITION && hide.sector == 0
                     : hide.kind == ChangeKind::Rewrite && hide.place <= LAST_ENTRY;
    return place && IsValidRange(hide.at) && IsVolumeField(hide.volume) && (hide.letter == 0 || IsLetter(hide.letter));
}

bool IsValidLine(const ChangeLine& line) {
    if (!IsValidTime(line.when) || !IsTerminatedBareName(line.copy)) return false;
    if (line.event == ChangeEvent::Written || line.event == ChangeEvent::Failed) return true;
    if (line.event == ChangeEvent::Due) {
        return IsLetter(line.letter) && IsValidRange(line.at);
    }
    if (line.event == ChangeEvent::Given) return IsVolumeField(line.volume) && (line.letter == 0 || IsLetter(line.letter));
    if (line.event != ChangeEvent::Pending || line.drive >= DRIVE_COUNT) return false;
    if (line.identity.hasModel && !IsQuotableText(line.identity.model)) return false;
    if (line.identity.hasSerial && !IsQuotableText(line.identity.serial)) return false;
    if (line.undoes[0] != '\0' && !IsTerminatedBareName(line.undoes)) return false;
    if (line.volume[0] != '\0' ? !IsVolumeField(line.volume) : line.letter != 0) return false;
    if (line.letter != 0 && (line.letter < 'A' || line.letter > 'Z')) return false;
    if (line.kind == ChangeKind::Rewrite) {
        if (line.entry > LAST_ENTRY) return false;
    } else if (line.kind == ChangeKind::GptAttributes) {
        if (!IsTerminatedBareName(line.change) || line.partition == 0 || line.partition > LAST_PARTITION ||
            line.sector == 0 || (line.typeChange && !AreTypeGuids(line.oldType, line.newType))) {
            return false;
        }
    } else if (line.kind == ChangeKind::Restore) {
        if (!IsTerminatedBareName(line.change) || line.parts == 0 || line.parts > CYCLE_SECTOR_LIMIT) return false;
    } else if (line.kind != ChangeKind::Release) {
        return false;
    }
    if (line.hideCount > (line.kind == ChangeKind::Restore ? LINE_HIDE_LIMIT : 0)) return false;
    for (unsigned i = 0; i < line.hideCount; ++i) {
        if (!IsValidHide(line.hides[i])) return false;
    }
    return line.copySize == MIN_LOGICAL_SECTOR_SIZE || line.copySize == MAX_LOGICAL_SECTOR_SIZE;
}

// Appends to a buffer and remembers whether everything fitted with room for the terminator.
class LineWriter {
public:
    LineWriter(char* out, size_t size) : out_(out), size_(size) {}

    void Put(char c) {
        if (used_ + 1 < size_) {
            out_[used_++] = c;
        } else {
            fits_ = false;
        }
    }
    // A name, its spaces and percent signs written as "%20" and "%25", so that the line's words
    // stay apart.
    void Name(const char* name) {
        for (const char* c = name; *c != '\0'; ++c) {
            if (*c == ' ') Text("%20");
            else if (*c == '%') Text("%25");
            else Put(*c);
        }
    }
    void Text(const char* text) {
        while (*text != '\0') Put(*text++);
    }
    // A field's label and its number: " drive=3".
    void Number(const char* label, uint64_t value) {
        Text(label);
        Decimal(value);
    }
    // An entry's place, as LineReader::EntryPlace reads it.
    void EntryPlace(uint64_t sector, unsigned entry) {
        if (sector != 0) {
            Number("sector=", sector);
            Put(' ');
        }
        Number("entry=", entry);
    }
    void Range(const DiskRange& at) {
        Number(" at=", at.offset);
        Number("+", at.length);
    }
    // A drive letter's field: " letter=E:".
    void Letter(char letter) {
        Text(" letter=");
        Put(letter);
        Put(':');
    }
    void Decimal(uint64_t value, unsigned minDigits = 1) {
        char digits[20];
        unsigned count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (unsigned i = count; i < minDigits; ++i) Put('0');
        while (count > 0) Put(digits[--count]);
    }
    void Hex(uint32_t value, unsigned digits, const char* alphabet) {
        while (digits > 0) {
            --digits;
            Put(alphabet[(value >> (4 * digits)) & 0xF]);
        }
    }
    // A GUID's usual text, upper case, from its stored bytes.
    void Guid(const uint8_t* guid) {
        char text[GUID_TEXT_LENGTH];
        for (size_t at = 0; at < GUID_TEXT_LENGTH; ++at) text[at] = '-';
        for (size_t i = 0; i < GUID_BYTES; ++i) {
            text[GUID_DIGITS_AT[i]] = "0123456789ABCDEF"[guid[i] >> 4];
            text[GUID_DIGITS_AT[i] + 1] = "0123456789ABCDEF"[guid[i] & 0xF];
        }
        for (char c : text) Put(c);
    }
    void Quoted(const char* text) {
        Put('"');
        for (; *text != '\0'; ++text) {
            if (*text == '"' || *text == '\\') Put('\\');
            Put(*text);
        }
        Put('"');
    }
    // The length written and the terminator, or 0 and an empty text when something did not fit.
    size_t Finish() {
        if (!fits_) used_ = 0;
        out_[used_] = '\0';
        return used_;
    }

private:
    char* out_;
    size_t size_;
    size_t used_ = 0;
    bool fits_ = true;
};

const char UPPER_HEX[] = "0123456789ABCDEF";
const char LOWER_HEX[] = "0123456789abcdef";

int HexValue(char c, const char* alphabet) {
    for (int v = 0; v < 16; ++v) {
        if (alphabet[v] == c) return v;
    }
    return -1;
}

// Reads the grammar's pieces from a text that need not be terminated; never past its end. A
// piece that does not match leaves the reader where it was only for Take; every other failure
// ends the parse, so where it stands then does not matter.
class LineReader {
public:
    LineReader(const char* text, size_t length) : at_(text), end_(text + length) {}

    bool AtEnd() const { return at_ == end_; }

    bool Take(const char* literal) {
        size_t length = std::strlen(literal);
        if (size_t(end_ - at_) < length || std::memcmp(at_, literal, length) != 0) return false;
        at_ += length;
        return true;
    }
    // A label and the number after it, as Decimal reads it.
    bool Number(const char* label, uint64_t max, uint64_t* value) { return Take(label) && Decimal(max, value); }
    // A label and the hexadecimal number after it, as Hex reads it.
    bool HexField(const char* label, unsigned digits, const char* alphabet, uint32_t* value) {
        return Take(label) && Hex(digits, alphabet, value);
    }
    // Exactly count decimal digits.
    bool Digits(unsigned count, unsigned* value) {
        if (size_t(end_ - at_) < count) return false;
        unsigned v = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (!IsDigit(at_[i])) return false;
            v = v * 10 + unsigned(at_[i] - '0');
        }
        at_ += count;
        *value = v;
        return true;
    }
    // A decimal number as LineWriter writes it: no sign, no leading zero, at most max.
    bool Decimal(uint64_t max, uint64_t* value) {
        if (AtEnd() || !IsDigit(*at_)) return false;
        if (*at_ == '0') {
            ++at_;
            *value = 0;
            return AtEnd() || !IsDigit(*at_);
        }
        uint64_t v = 0;
        while (!AtEnd() && IsDigit(*at_)) {
            unsigned digit = unsigned(*at_ - '0');
            if (digit > max || v > (max - digit) / 10) return false;
            v = v * 10 + digit;
            ++at_;
        }
        *value = v;
        return true;
    }
    bool Hex(unsigned digits, const char* alphabet, uint32_t* value) {
        if (size_t(end_ - at_) < digits) return false;
        uint32_t v = 0;
        for (unsigned i = 0; i < digits; ++i) {
            int digit = HexValue(at_[i], alphabet);
            if (digit < 0) return false;
            v = (v << 4) | uint32_t(digit);
        }
        at_ += digits;
        *value = v;
        return true;
    }
    // A bare name, up to the next space or the end, "%20" and "%25" read back as a space and a
    // percent sign; any other percent sign is no line of ours.
    bool Name(char (&out)[COPY_NAME_SIZE]) {
        size_t length = 0;
        while (!AtEnd() && *at_ != ' ') {
            char c = *at_++;
            if (c == '%') {
                if (size_t(end_ - at_) < 2 || at_[0] != '2' || (at_[1] != '0' && at_[1] != '5')) return false;
                c = at_[1] == '0' ? ' ' : '%';
                at_ += 2;
            }
            if (length + 1 >= COPY_NAME_SIZE) return false;
            out[length++] = c;
        }
        out[length] = '\0';
        return IsBareName(out, length);
    }
    // A GUID as LineWriter writes it: upper-case digits, dashes in their places, nothing else.
    bool Guid(uint8_t* out) {
        if (size_t(end_ - at_) < GUID_TEXT_LENGTH) return false;
        for (size_t at = 0; at < GUID_TEXT_LENGTH; ++at) {
            if (IsGuidDash(at) ? at_[at] != '-' : HexValue(at_[at], UPPER_HEX) < 0) return false;
        }
        for (size_t i = 0; i < GUID_BYTES; ++i) {
            out[i] = uint8_t(HexValue(at_[GUID_DIGITS_AT[i]], UPPER_HEX) << 4 |
                             HexValue(at_[GUID_DIGITS_AT[i] + 1], UPPER_HEX));
        }
        at_ += GUID_TEXT_LENGTH;
        return true;
    }
    // An entry of sector zero, or of the EBR at a sector named before it: "[sector=<s> ]entry=<j>".
    // Sector zero is never written out, so that a line of sector zero reads as every older line.
    bool EntryPlace(uint64_t* sector, unsigned* entry) {
        uint64_t value = 0;
        if (Take("sector=") && (!Decimal(~uint64_t(0), sector) || *sector == 0 || !Take(" "))) return false;
        if (!Number("entry=", LAST_ENTRY, &value)) return false;
        *entry = unsigned(value);
        return true;
    }
    // A partition's bytes on its disk: " at=<offset>+<length>", not empty, within 64 bits.
    bool Range(DiskRange* at) {
        return Number(" at=", ~uint64_t(0), &at->offset) && Number("+", ~uint64_t(0), &at->length) &&
               at->length != 0 && at->offset <= ~uint64_t(0) - at->length;
    }
    // A volume's name, as the system forms it.
    bool Volume(char (&out)[VOLUME_NAME_SIZE]) {
        if (size_t(end_ - at_) < VOLUME_NAME_SIZE - 1 || !StartsWithVolumeName(at_)) return false;
        std::memcpy(out, at_, VOLUME_NAME_SIZE - 1);
        out[VOLUME_NAME_SIZE - 1] = '\0';
        at_ += VOLUME_NAME_SIZE - 1;
        return true;
    }
    // One capital letter and a colon.
    bool Letter(char* out) {
        if (size_t(end_ - at_) < 2 || at_[0] < 'A' || at_[0] > 'Z' || at_[1] != ':') return false;
        *out = at_[0];
        at_ += 2;
        return true;
    }
    // A quoted text of printable ASCII, with backslash before backslash and quote.
    bool Quoted(char (&out)[QUOTED_TEXT_SIZE]) {
        if (!Take("\"")) return false;
        size_t length = 0;
        while (!AtEnd()) {
            char c = *at_++;
            if (c == '"') {
                out[length] = '\0';
                return true;
            }
            if (c == '\\') {
                if (AtEnd() || (*at_ != '\\' && *at_ != '"')) return false;
                c = *at_++;
            } else if (c < 0x20 || c > 0x7E) {
                return false;
            }
            if (length + 1 >= QUOTED_TEXT_SIZE) return false;
            out[length++] = c;
        }
        return false;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    const char* at_;
    const char* end_;
};

// What follows each of a time's six numbers, one text after another: "2024-01-31 12:00:00 UTC ".
constexpr char TIME_SEPARATORS[] = "-\0-\0 \0:\0:\0 UTC ";

bool ReadTime(LineReader& reader, UtcTime* when) {
    UtcTime t = {};
    unsigned* const fields[] = {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second};
    for (unsigned i = 0; i < 6; ++i) {
        if (!reader.Digits(i == 0 ? 4 : 2, fields[i]) || !reader.Take(TIME_SEPARATORS + 2 * i)) return false;
    }
    *when = t;
    return IsValidTime(t);
}

// A partition a restore hid, after its " hid ": its place, its bytes, its volume and letter.
bool ReadHide(LineReader& reader, HiddenPartition* hide) {
    uint64_t value = 0;
    hide->kind = ChangeKind::Rewrite;
    if (reader.Number("partition=", LAST_PARTITION, &value)) {
        hide->kind = ChangeKind::GptAttributes;
        hide->place = unsigned(value);
        if (value == 0) return false;
    } else if (!reader.EntryPlace(&hide->sector, &hide->place)) {
        return false;
    }
    if (!reader.Range(&hide->at) || !reader.Take(" volume=") || !reader.Volume(hide->volume)) return false;
    return !reader.Take(" letter=") || reader.Letter(&hide->letter);
}

// The fields of a pending line after its copy name.
bool ReadPendingFields(LineReader& reader, ChangeLine* line) {
    uint64_t value = 0;
    if (!reader.Number(" drive=", DRIVE_COUNT - 1, &value)) return false;
    line->drive = unsigned(value);
    if (reader.Take(" length=")) {
        if (!reader.Decimal(~uint64_t(0), &line->identity.length)) return false;
        line->identity.hasLength = true;
    }
    if (reader.Take(" model=")) {
        if (!reader.Quoted(line->identity.model)) return false;
        line->identity.hasModel = true;
    }
    if (reader.Take(" serial=")) {
        if (!reader.Quoted(line->identity.serial)) return false;
        line->identity.hasSerial = true;
    }
    if (reader.Take(" undo=") && !reader.Name(line->undoes)) return false;
    if (reader.Take(" volume=")) {
        if (!reader.Volume(line->volume)) return false;
        if (reader.Take(" letter=") && !reader.Letter(&line->letter)) return false;
    }
    if (reader.Take(" rewrite ")) {
        uint32_t oldCode = 0;
        uint32_t newCode = 0;
        // A logical partition's EBR names its sector.
        if (!reader.EntryPlace(&line->sector, &line->entry) || !reader.HexField(" from=", 2, UPPER_HEX, &oldCode) ||
            !reader.HexField(" to=", 2, UPPER_HEX, &newCode)) {
            return false;
        }
        line->kind = ChangeKind::Rewrite;
        line->oldCode = uint8_t(oldCode);
        line->newCode = uint8_t(newCode);
    } else if (reader.Take(" release")) {
        line->kind = ChangeKind::Release;
    } else if (reader.Take(" gpt change=")) {
        uint32_t high = 0;
        uint32_t low = 0;
        if (!reader.Name(line->change) || !reader.Number(" partition=", LAST_PARTITION, &value) ||
            value == 0) {
            return false;
        }
        line->partition = unsigned(value);
        if (!reader.Number(" sector=", ~uint64_t(0), &line->sector) || line->sector == 0) return false;
        if (!reader.HexField(" from=", 8, UPPER_HEX, &high) || !reader.Hex(8, UPPER_HEX, &low)) return false;
        line->oldAttributes = uint64_t(high) << 32 | low;
        if (!reader.HexField(" to=", 8, UPPER_HEX, &high) || !reader.Hex(8, UPPER_HEX, &low)) return false;
        line->newAttributes = uint64_t(high) << 32 | low;
        if (reader.Take(" type=")) {
            if (!reader.Guid(line->oldType) || !reader.Take("->") || !reader.Guid(line->newType) ||
                !AreTypeGuids(line->oldType, line->newType)) {
                return false;
            }
            line->typeChange = true;
        }
        if (!reader.HexField(" wrote=", 8, LOWER_HEX, &line->writtenCrc)) return false;
        line->kind = ChangeKind::GptAttributes;
    } else if (reader.Take(" restore change=")) {
        if (!reader.Name(line->change) || !reader.Number(" sector=", ~uint64_t(0), &line->sector) ||
            !reader.Number(" sectors=", CYCLE_SECTOR_LIMIT, &value) || value == 0 ||
            !reader.HexField(" wrote=", 8, LOWER_HEX, &line->writtenCrc)) {
            return false;
        }
        while (reader.Take(" hid ")) {
            if (line->hideCount == LINE_HIDE_LIMIT || !ReadHide(reader, &line->hides[line->hideCount++])) return false;
        }
        line->parts = unsigned(value);
        line->kind = ChangeKind::Restore;
    } else {
        return false;
    }
    if (!reader.Take(" size=")) return false;
    if (reader.Take("512")) {
        line->copySize = MIN_LOGICAL_SECTOR_SIZE;
    } else if (reader.Take("4096")) {
        line->copySize = MAX_LOGICAL_SECTOR_SIZE;
    } else {
        return false;
    }
    return reader.HexField(" crc32=", 8, LOWER_HEX, &line->copyCrc) && reader.AtEnd();
}

// The fields of a due line after its name: the partition's bytes and the letter.
bool ReadDueFields(LineReader& reader, ChangeLine* line) {
    return reader.Range(&line->at) && reader.Take(" letter=") && reader.Letter(&line->letter) && reader.AtEnd();
}

// The fields of a given line after its name: the volume and the letter it was given, if any.
bool ReadGivenFields(LineReader& reader, ChangeLine* line) {
    if (!reader.Take(" volume=") || !reader.Volume(line->volume)) return false;
    if (reader.Take(" letter=") && !reader.Letter(&line->letter)) return false;
    return reader.AtEnd();
}

}  // namespace

size_t FormatChangeLine(const ChangeLine& line, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    if (!IsValidLine(line)) return 0;

    LineWriter writer(out, outSize);
    const UtcTime& t = line.when;
    const unsigned fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (unsigned i = 0; i < 6; ++i) {
        writer.Decimal(fields[i], i == 0 ? 4 : 2);
        writer.Text(TIME_SEPARATORS + 2 * i);
    }
    writer.Text(line.event == ChangeEvent::Pending   ? "pending "
                : line.event == ChangeEvent::Written ? "written "
                : line.event == ChangeEvent::Failed  ? "failed "
                : line.event == ChangeEvent::Due     ? "due "
                                                     : "given ");
    writer.Name(line.copy);
    if (line.event == ChangeEvent::Due) {
        // The letter last, so that a line cut short in a number reads as none.
        writer.Range(line.at);
        writer.Letter(line.letter);
    }
    if (line.event == ChangeEvent::Given) {
        writer.Text(" volume=");
        writer.Text(line.volume);
        if (line.letter != 0) {
            writer.Letter(line.letter);
        }
    }
    if (line.event != ChangeEvent::Pending) return writer.Finish();

    writer.Number(" drive=", line.drive);
    if (line.identity.hasLength) {
        writer.Number(" length=", line.identity.length);
    }
    if (line.identity.hasModel) {
        writer.Text(" model=");
        writer.Quoted(line.identity.model);
    }
    if (line.identity.hasSerial) {
        writer.Text(" serial=");
        writer.Quoted(line.identity.serial);
    }
    if (line.undoes[0] != '\0') {
        writer.Text(" undo=");
        writer.Name(line.undoes);
    }
    if (line.volume[0] != '\0') {
        writer.Text(" volume=");
        writer.Text(line.volume);
    }
    if (line.letter != 0) {
        writer.Letter(line.letter);
    }
    if (line.kind == ChangeKind::Rewrite) {
        writer.Text(" rewrite ");
        writer.EntryPlace(line.sector, line.entry);
        writer.Text(" from=");
        writer.Hex(line.oldCode, 2, UPPER_HEX);
        writer.Text(" to=");
        writer.Hex(line.newCode, 2, UPPER_HEX);
    } else if (line.kind == ChangeKind::GptAttributes) {
        writer.Text(" gpt change=");
        writer.Name(line.change);
        writer.Number(" partition=", line.partition);
        writer.Number(" sector=", line.sector);
        writer.Text(" from=");
        writer.Hex(uint32_t(line.oldAttributes >> 32), 8, UPPER_HEX);
        writer.Hex(uint32_t(line.oldAttributes), 8, UPPER_HEX);
        writer.Text(" to=");
        writer.Hex(uint32_t(line.newAttributes >> 32), 8, UPPER_HEX);
        writer.Hex(uint32_t(line.newAttributes), 8, UPPER_HEX);
        if (line.typeChange) {
            writer.Text(" type=");
            writer.Guid(line.oldType);
            writer.Text("->");
            writer.Guid(line.newType);
        }
        writer.Text(" wrote=");
        writer.Hex(line.writtenCrc, 8, LOWER_HEX);
    } else if (line.kind == ChangeKind::Restore) {
        writer.Text(" restore change=");
        writer.Name(line.change);
        writer.Number(" sector=", line.sector);
        writer.Number(" sectors=", line.parts);
        writer.Text(" wrote=");
        writer.Hex(line.writtenCrc, 8, LOWER_HEX);
        for (unsigned i = 0; i < line.hideCount; ++i) {
            const HiddenPartition& hide = line.hides[i];
            writer.Text(" hid ");
            if (hide.kind == ChangeKind::GptAttributes) {
                writer.Number("partition=", hide.place);
            } else {
                writer.EntryPlace(hide.sector, hide.place);
            }
            writer.Range(hide.at);
            writer.Text(" volume=");
            writer.Text(hide.volume);
            if (hide.letter != 0) writer.Letter(hide.letter);
        }
    } else {
        writer.Text(" release");
    }
    writer.Number(" size=", line.copySize);
    writer.Text(" crc32=");
    writer.Hex(line.copyCrc, 8, LOWER_HEX);
    return writer.Finish();
}

bool ParseChangeLine(const char* text, size_t length, ChangeLine* line) {
    if (text == nullptr || line == nullptr) return false;
    // A record opened in a Windows editor and saved may have gained a CR before each LF.
    if (length > 0 && text[length - 1] == '\r') --length;

    ChangeLine parsed = {};
    LineReader reader(text, length);
    if (!ReadTime(reader, &parsed.when)) return false;
    if (reader.Take("pending ")) {
        parsed.event = ChangeEvent::Pending;
    } else if (reader.Take("written ")) {
        parsed.event = ChangeEvent::Written;
    } else if (reader.Take("failed ")) {
        parsed.event = ChangeEvent::Failed;
    } else if (reader.Take("due ")) {
        parsed.event = ChangeEvent::Due;
    } else if (reader.Take("given ")) {
        parsed.event = ChangeEvent::Given;
    } else {
        return false;
    }
    if (!reader.Name(parsed.copy)) return false;
    bool read = true;
    switch (parsed.event) {
        case ChangeEvent::Pending: read = ReadPendingFields(reader, &parsed); break;
        case ChangeEvent::Due: read = ReadDueFields(reader, &parsed); break;
        case ChangeEvent::Given: read = ReadGivenFields(reader, &parsed); break;
        case ChangeEvent::Written:
        case ChangeEvent::Failed:
            read = reader.AtEnd();
            break;
    }
    if (!read) return false;
    *line = parsed;
    return true;
}

namespace {

// FNV-1a: a name's short key in the walk's index. Equal keys only send the walk to a line, whose
// names are then compared whole.
uint32_t NameKey(const char* name) {
    uint32_t key = 2166136261u;
    for (; *name != '\0'; ++name) key = (key ^ uint8_t(*name)) * 16777619u;
    return key;
}

// One line of the record that parses: where it lies and the keys of the names it carries.
struct IndexedLine {
    uint32_t offset;
    uint32_t copyKey;
    uint32_t undoesKey;
    uint32_t changeKey;  // a GPT change's name; 0 for other lines
    uint16_t length;  // a line that parses is shorter than CHANGE_LINE_SIZE, even with its CR
    bool isUndo;
};
static_assert(CHANGE_LINE_SIZE < 0xFFFF, "the length of a line that parses fits its index entry");

// The record's lines from begin (after a cut first line) to length, and, where they fit, an index
// of those that parse, made in one pass, so that looking a name up costs one short compare per
// line instead of a pass over the text.
struct RecordWalk {
    const char* text;
    size_t begin;
    size_t length;
    const IndexedLine* index;  // null: too many lines, or a text too long for the offsets
    unsigned indexed;
};

// Where a walk of the record begins: after its first line where that line was cut.
size_t WalkBegin(const char* record, size_t length, bool cut) {
    if (!cut) return 0;
    const void* newline = std::memchr(record, '\n', length);
    return newline != nullptr ? size_t(static_cast<const char*>(newline) - record) + 1 : length;
}

template <typename Visit>
void ForEachLine(const RecordWalk& walk, Visit visit) {
    size_t at = walk.begin;
    while (at < walk.length) {
        const char* start = walk.text + at;
        const void* newline = std::memchr(start, '\n', walk.length - at);
        size_t lineLength = newline != nullptr ? size_t(static_cast<const char*>(newline) - start) : walk.length - at;
        visit(at, lineLength);
        at += lineLength + 1;
    }
}

bool Contains(const char* text, size_t length, const char* part, size_t partLength) {
    if (partLength == 0 || partLength > length) return partLength == 0;
    const char* last = text + (length - partLength);
    for (const char* at = text; at <= last; ++at) {
        at = static_cast<const char*>(std::memchr(at, part[0], size_t(last - at) + 1));
        if (at == nullptr) return false;
        if (std::memcmp(at, part, partLength) == 0) return true;
    }
    return false;
}

using LineVisit = void (*)(const ChangeLine& line, void* context);

// Calls visit with every line that parses and may carry name, as its copy or as the change it
// undoes; at least all of those that do. With the index, the lines whose keys match; without, the
// lines whose text holds the name. One routine for every caller, which the template below adapts.
void VisitLinesNaming(const RecordWalk& walk, const char* name, LineVisit visit, void* context) {
    ChangeLine line;
    if (walk.index != nullptr) {
        uint32_t key = NameKey(name);
        for (unsigned i = 0; i < walk.indexed; ++i) {
            const IndexedLine& entry = walk.index[i];
            if (entry.copyKey != key && !(entry.isUndo && entry.undoesKey == key) && entry.changeKey != key) continue;
            if (ParseChangeLine(walk.text + entry.offset, entry.length, &line)) visit(line, context);
        }
        return;
    }
    // The text holds the name as the line writes it, its spaces and percent signs escaped.
    char written[3 * COPY_NAME_SIZE];
    LineWriter writer(written, sizeof written);
    writer.Name(name);
    size_t nameLength = writer.Finish();
    ForEachLine(walk, [&](size_t at, size_t length) {
        const char* start = walk.text + at;
        if (Contains(start, length, written, nameLength) && ParseChangeLine(start, length, &line)) visit(line, context);
    });
}

template <typename Visit>
void ForEachLineNaming(const RecordWalk& walk, const char* name, Visit visit) {
    VisitLinesNaming(
        walk, name, [](const ChangeLine& line, void* context) { (*static_cast<Visit*>(context))(line); }, &visit);
}

// True only when the undo of that copy name certainly did not write: its one pending line has a
// "failed" outcome and no "written" one.
bool UndoFailed(const RecordWalk& walk, const char* undo) {
    unsigned pending = 0;
    bool written = false;
    bool failed = false;
    ForEachLineNaming(walk, undo, [&](const ChangeLine& line) {
        if (std::strcmp(line.copy, undo) != 0) return;
        if (line.event == ChangeEvent::Pending) ++pending;
        if (line.event == ChangeEvent::Written) written = true;
        if (line.event == ChangeEvent::Failed) failed = true;
    });
    return pending == 1 && failed && !written;
}

// Whether a change (a pending line without undo) may be taken back, and whether its outcome said
// it was written. Where the record says two things of one name, the change is left alone.
bool IsUndoCandidate(const RecordWalk& walk, const ChangeLine& change, bool* written) {
    unsigned pending = 0;
    bool sawWritten = false;
    bool sawFailed = false;
    bool undone = false;
    ForEachLineNaming(walk, change.copy, [&](const ChangeLine& line) {
        if (line.event == ChangeEvent::Pending && !undone && std::strcmp(line.undoes, change.copy) == 0) {
            // An undo without outcome may have written: the change may already be taken back.
            undone = !UndoFailed(walk, line.copy);
        }
        if (std::strcmp(line.copy, change.copy) != 0) return;
        if (line.event == ChangeEvent::Pending) ++pending;
        if (line.event == ChangeEvent::Written) sawWritten = true;
        if (line.event == ChangeEvent::Failed) sawFailed = true;
    });
    if (pending != 1 || sawFailed || undone) return false;
    *written = sawWritten;
    return true;
}

// The outcomes of one copy name: how many pending lines carry it, and what its outcome lines say.
struct Outcomes {
    unsigned pending;
    bool written;
    bool failed;
};

Outcomes OutcomesOf(const RecordWalk& walk, const char* copy) {
    Outcomes outcomes = {0, false, false};
    ForEachLineNaming(walk, copy, [&](const ChangeLine& line) {
        if (std::strcmp(line.copy, copy) != 0) return;
        if (line.event == ChangeEvent::Pending) ++outcomes.pending;
        if (line.event == ChangeEvent::Written) outcomes.written = true;
        if (line.event == ChangeEvent::Failed) outcomes.failed = true;
    });
    return outcomes;
}

// Calls visit with every pending line of the GPT change or restore of that name.
template <typename Visit>
void ForEachPart(const RecordWalk& walk, const char* change, Visit visit) {
    ForEachLineNaming(walk, change, [&](const ChangeLine& line) {
        if (line.event == ChangeEvent::Pending && IsChangeOfParts(line.kind) && std::strcmp(line.change, change) == 0) {
            visit(line);
        }
    });
}

// A GPT undo or a restore's undo counts as done unless one of its parts failed: then it may have stopped part way, and
// the change it took back is offered again, for the disk to tell what is left.
bool GptUndoFailed(const RecordWalk& walk, const char* change) {
    bool failed = false;
    ForEachPart(walk, change, [&](const ChangeLine& part) { failed = failed || OutcomesOf(walk, part.copy).failed; });
    return failed;
}

// Whether the GPT change whose first line this is may be taken back, and whether every part of it
// was written. A part that the record names twice, or says both of, leaves the change alone.
bool IsGptUndoCandidate(const RecordWalk& walk, const ChangeLine& change, bool* written) {
    bool sound = true;
    bool allWritten = true;
    bool undone = false;
    unsigned parts = 0;
    ForEachLineNaming(walk, change.copy, [&](const ChangeLine& line) {
        if (line.event != ChangeEvent::Pending || undone || std::strcmp(line.undoes, change.copy) != 0) return;
        undone = IsChangeOfParts(line.kind) ? !GptUndoFailed(walk, line.change) : true;
    });
    ForEachPart(walk, change.copy, [&](const ChangeLine& part) {
        ++parts;
        Outcomes outcomes = OutcomesOf(walk, part.copy);
        if (outcomes.pending != 1 || (outcomes.written && outcomes.failed) || part.drive != change.drive) sound = false;
        if (!outcomes.written) allWritten = false;
    });
    if (!sound || undone || parts == 0) return false;
    *written = allWritten;
    return true;
}

}  // namespace

unsigned ListChangeParts(const char* record, size_t length, bool cut, const char* change, ChangeLine* out,
                         unsigned max) {
    if (record == nullptr || change == nullptr || out == nullptr || max == 0) return 0;
    RecordWalk walk = {record, WalkBegin(record, length, cut), length, nullptr, 0};
    unsigned count = 0;
    ForEachPart(walk, change, [&](const ChangeLine& part) {
        if (count < max) out[count++] = part;
    });
    return count;
}

unsigned ListUndoCandidates(const char* record, size_t length, bool cut, UndoCandidate* out, unsigned max) {
    if (record == nullptr || out == nullptr || max == 0) return 0;
    RecordWalk walk = {record, WalkBegin(record, length, cut), length, nullptr, 0};

    // On the stack, not the heap: the window calls this with its own fixed arrays.
    IndexedLine index[UNDO_INDEX_LINES];
    bool fits = length <= UINT32_MAX;
    unsigned indexed = 0;
    if (fits) {
        ForEachLine(walk, [&](size_t at, size_t lineLength) {
            ChangeLine line;
            if (!fits || !ParseChangeLine(record + at, lineLength, &line)) return;
            if (indexed == UNDO_INDEX_LINES) {
                fits = false;
                return;
            }
            bool gpt = line.event == ChangeEvent::Pending && IsChangeOfParts(line.kind);
            index[indexed++] = IndexedLine{uint32_t(at), NameKey(line.copy), NameKey(line.undoes),
                                           gpt ? NameKey(line.change) : 0, uint16_t(lineLength),
                                           line.event == ChangeEvent::Pending && line.undoes[0] != '\0'};
        });
    }
    if (fits) {
        walk.index = index;
        walk.indexed = indexed;
    }

    // Newest first: the lines from the end back to begin. A final line end closes the last line
    // and starts none.
    unsigned count = 0;
    size_t end = length;
    if (end > walk.begin && record[end - 1] == '\n') --end;
    while (end >= walk.begin && count < max) {
        size_t start = end;
        while (start > walk.begin && record[start - 1] != '\n') --start;
        ChangeLine line;
        bool written = false;
        bool gpt = false;
        bool candidate = ParseChangeLine(record + start, end - start, &line) &&
                         line.event == ChangeEvent::Pending && line.undoes[0] == '\0';
        if (candidate && IsChangeOfParts(line.kind)) {
            // Only the first part names the change; the others come with it.
            gpt = true;
            candidate = std::strcmp(line.copy, line.change) == 0 && IsGptUndoCandidate(walk, line, &written);
        }
        if (candidate && (gpt || IsUndoCandidate(walk, line, &written))) {
            out[count].change = line;
            out[count].written = written;
            ++count;
        }
        if (start == walk.begin) break;
        end = start - 1;
    }
    return count;
}

char NewestHideLetter(const char* record, size_t length, bool cut, unsigned n, const DiskIdentity& identity,
                      ChangeKind kind, unsigned place, uint64_t sector) {
    if (record == nullptr) return 0;
    size_t begin = 0;
    if (cut) {
        const void* newline = std::memchr(record, '\n', length);
        begin = newline != nullptr ? size_t(static_cast<const char*>(newline) - record) + 1 : length;
    }
    // Newest first, as ListUndoCandidates walks: the first hide found is the one that counts.
    size_t end = length;
    if (end > begin && record[end - 1] == '\n') --end;
    while (end >= begin) {
        size_t start = end;
        while (start > begin && record[start - 1] != '\n') --start;
        ChangeLine line;
        if (ParseChangeLine(record + start, end - start, &line) && line.event == ChangeEvent::Pending &&
            line.drive == n && SameDiskIdentity(line.identity, identity)) {
            if (line.volume[0] != '\0' && line.kind == kind &&
                (kind == ChangeKind::Rewrite ? line.entry : line.partition) == place &&
                (kind != ChangeKind::Rewrite || line.sector == sector)) {
                return line.letter;
            }
            // A table put back, or taken back, names the partitions it hid.
            for (unsigned i = 0; i < line.hideCount; ++i) {
                const HiddenPartition& hide = line.hides[i];
                if (hide.kind == kind && hide.place == place && hide.sector == sector) return hide.letter;
            }
        }
        if (start == begin) break;
        end = start - 1;
    }
    return 0;
}

bool IsCopyName(const char* name, const char* stem, unsigned n, uint64_t sector) {
    if (name == nullptr || stem == nullptr || n >= DRIVE_COUNT) return false;
    size_t length = BoundedLength(name, COPY_NAME_SIZE);
    size_t stemLength = BoundedLength(stem, COPY_NAME_SIZE);
    if (!IsBareName(name, length) || stemLength == 0 || stemLength >= length ||
        std::memcmp(name, stem, stemLength) != 0) {
        return false;
    }
    // From the known stem on, so that a stem ending in a digit is never taken for the drive.
    LineReader reader(name + stemLength, length - stemLength);
    uint64_t drive = 0;
    unsigned stamp = 0;
    if (!reader.Decimal(DRIVE_COUNT - 1, &drive) || drive != n || !reader.Take("-")) return false;
    if (sector != 0) {
        uint64_t named = 0;
        if (!reader.Take("s") || !reader.Decimal(~uint64_t(0), &named) || named != sector || !reader.Take("-")) {
            return false;
        }
    }
    if (!reader.Digits(8, &stamp) ||
        !reader.Take("-") || !reader.Digits(6, &stamp)) {
        return false;
    }
    if (reader.Take("-")) {
        uint64_t k = 0;
        if (!reader.Decimal(~uint64_t(0), &k) || k < 2) return false;
    }
    return reader.Take(".dat") && reader.AtEnd();
}
