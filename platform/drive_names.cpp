// The names the drive layer forms: device paths, backup paths and the change files' paths. Portable
// and calling nothing of the drive layer itself, so the host tests check the same rules the
// product runs.
#include <cstring>

#include "platform/drive_io.h"  // UtcTime
#include "platform/drive_rules.h"

static char16_t g_backupStem[MODULE_PATH_SIZE];
static size_t g_backupStemLength = 0;  // 0: no stem
static bool g_backupPatternFormed = false;
static char16_t g_changeFolder[MODULE_PATH_SIZE];  // with its trailing separator
static size_t g_changeFolderLength = 0;           // 0: none

// Appends length units of text to out at *used; false, with out unchanged after *used, when they
// do not fit together with the terminator.
template <typename Unit>
static bool Append(Unit* out, size_t outSize, size_t* used, const Unit* text, size_t length) {
    if (*used + length + 1 > outSize) return false;
    std::memcpy(out + *used, text, length * sizeof(Unit));
    *used += length;
    out[*used] = Unit(0);
    return true;
}

template <typename Unit>
static bool AppendDecimal(Unit* out, size_t outSize, size_t* used, uint64_t value) {
    Unit digits[24];
    size_t count = 0;
    do {
        digits[sizeof digits / sizeof digits[0] - 1 - count++] = Unit('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Append(out, outSize, used, digits + sizeof digits / sizeof digits[0] - count, count);
}

bool DrivePath(unsigned n, char* out, size_t outSize) {
    if (n >= DRIVE_COUNT || out == nullptr) return false;
    static const char PREFIX[] = "\\\\.\\PHYSICALDRIVE";
    size_t used = 0;
    if (!Append(out, outSize, &used, PREFIX, sizeof PREFIX - 1) ||
        !AppendDecimal(out, outSize, &used, n)) {
        if (outSize > 0) out[0] = '\0';
        return false;
    }
    return true;
}

static bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

void SetBackupStem(const char16_t* modulePath, size_t length) {
    g_backupPatternFormed = true;
    g_backupStemLength = 0;
    if (modulePath == nullptr || length <= BACKUP_STEM_CUT || length >= MODULE_PATH_SIZE) return;
    size_t stemLength = length - BACKUP_STEM_CUT;
    // Half a character would make a name that no text shows and that differs from what the user
    // reads beside the program.
    if (IsHighSurrogate(modulePath[stemLength - 1])) --stemLength;
    if (stemLength == 0) return;
    std::memcpy(g_backupStem, modulePath, stemLength * sizeof(char16_t));
    g_backupStemLength = stemLength;
}

bool HasBackupStem() { return g_backupStemLength != 0; }

bool BackupNamePatternFormed() { return g_backupPatternFormed; }

void ForgetBackupNamePattern() {
    g_backupPatternFormed = false;
    g_backupStemLength = 0;
}

bool BackupPath(unsigned n, char16_t* out, size_t outSize) {
    if (g_backupStemLength == 0 || n >= DRIVE_COUNT || out == nullptr) return false;
    static const char16_t SUFFIX[] = u".dat";
    size_t used = 0;
    if (!Append(out, outSize, &used, static_cast<const char16_t*>(g_backupStem), g_backupStemLength) ||
        !AppendDecimal(out, outSize, &used, n) ||
        !Append(out, outSize, &used, SUFFIX, sizeof SUFFIX / sizeof SUFFIX[0] - 1)) {
        if (outSize > 0) out[0] = u'\0';
        return false;
    }
    return true;
}

// UTF-8 of a run of UTF-16 units; a lone surrogate becomes U+FFFD. False when it does not fit.
static bool AppendUtf8(const char16_t* in, size_t length, char* out, size_t outSize) {
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(in[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        char bytes[4];
        size_t count = 0;
        if (c < 0x80) {
            bytes[count++] = char(c);
        } else if (c < 0x800) {
            bytes[count++] = char(0xC0 | c >> 6);
            bytes[count++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[count++] = char(0xE0 | c >> 12);
            bytes[count++] = char(0x80 | (c >> 6 & 0x3F));
            bytes[count++] = char(0x80 | (c & 0x3F));
        } else {
            bytes[count++] = char(0xF0 | c >> 18);
            bytes[count++] = char(0x80 | (c >> 12 & 0x3F));
            bytes[count++] = char(0x80 | (c >> 6 & 0x3F));
            bytes[count++] = char(0x80 | (c & 0x3F));
        }
        if (!Append(out, outSize, &used, bytes, count)) return false;
    }
    return true;
}

bool BackupStemName(char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (g_backupStemLength == 0) return false;
    size_t start = g_backupStemLength;
    while (start > 0 && g_backupStem[start - 1] != u'\\' && g_backupStem[start - 1] != u'/') --start;
    if (start == g_backupStemLength) return false;
    if (!AppendUtf8(g_backupStem + start, g_backupStemLength - start, out, outSize)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

template <typename Unit>
static bool AppendPadded(Unit* out, size_t outSize, size_t* used, unsigned value, unsigned width) {
    Unit digits[10];
    if (width > sizeof digits / sizeof digits[0]) return false;
    for (unsigned i = width; i > 0; --i) {
        digits[i - 1] = Unit('0' + value % 10);
        value /= 10;
    }
    return value == 0 && Append(out, outSize, used, digits, width);
}

// The characters no bare name of a change file may hold: what would leave the folder or name a
// stream or device, and what the system refuses in any file name.
static bool IsRefusedInName(uint32_t c) {
    // strchr compares one byte: only ASCII may reach it.
    return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\\/:*?\"<>|", int(c)) != nullptr);
}

// One character of UTF-8 from text at *at; false for a sequence that is cut, overlong, a surrogate
// or beyond U+10FFFF.
static bool NextUtf8(const char* text, size_t* at, uint32_t* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + *at;
    uint32_t c = p[0];
    size_t count = 0;  // continuation bytes
    if (c >= 0x80) {
        if ((c & 0xE0) == 0xC0) {
            count = 1;
        } else if ((c & 0xF0) == 0xE0) {
            count = 2;
        } else if ((c & 0xF8) == 0xF0) {
            count = 3;
        } else {
            return false;
        }
        c &= 0x3Fu >> count;
    }
    static const uint32_t LEAST[] = {0, 0x80, 0x800, 0x10000};  // below these a form is overlong
    uint32_t least = LEAST[count];
    for (size_t i = 1; i <= count; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;  // a terminator ends the sequence here too
        c = c << 6 | (p[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *at += count + 1;
    *out = c;
    return true;
}

static bool Refuse(char16_t* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = u'\0';
    return false;
}

void SetChangeFolder(const char16_t* folder, size_t length) {
    g_changeFolderLength = 0;
    if (folder == nullptr || length == 0 || length + 1 >= MODULE_PATH_SIZE) return;
    std::memcpy(g_changeFolder, folder, length * sizeof(char16_t));
    if (folder[length - 1] != u'\\' && folder[length - 1] != u'/') g_changeFolder[length++] = u'\\';
    g_changeFolderLength = length;
}

void ForgetChangeFolder() { g_changeFolderLength = 0; }

bool HasChangeFolder() { return g_changeFolderLength != 0; }

bool PathInChangeFolder(const char* name, char16_t* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    size_t folder = g_changeFolderLength;
    if (folder == 0 || name == nullptr || name[0] == '\0') return Refuse(out, outSize);
    size_t length = std::strlen(name);
    if (std::strstr(name, "..") != nullptr || name[length - 1] == '.' || name[length - 1] == ' ') {
        return Refuse(out, outSize);
    }
    size_t used = 0;
    if (!Append(out, outSize, &used, static_cast<const char16_t*>(g_changeFolder), folder)) return Refuse(out, outSize);
    for (size_t at = 0; at < length;) {
        uint32_t c = 0;
        if (!NextUtf8(name, &at, &c) || IsRefusedInName(c)) return Refuse(out, outSize);
        char16_t units[2];
        size_t count = 1;
        if (c < 0x10000) {
            units[0] = char16_t(c);
        } else {
            units[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            units[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            count = 2;
        }
        if (!Append(out, outSize, &used, static_cast<const char16_t*>(units), count)) return Refuse(out, outSize);
    }
    return true;
}

static bool InRange(const UtcTime& t) {
    return t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 59;
}

bool ChangeCopyPath(unsigned n, const UtcTime& when, unsigned serial, char* name, size_t nameSize,
                    char16_t* path, size_t pathSize, uint64_t sector) {
    Refuse(path, pathSize);
    if (name == nullptr || nameSize == 0) return false;
    name[0] = '\0';
    size_t used = 0;
    if (n >= DRIVE_COUNT || serial == 0 || serial > COPY_SERIAL_LIMIT || !InRange(when) ||
        !Append(name, nameSize, &used, CHANGE_STEM, sizeof CHANGE_STEM - 1)) {
        name[0] = '\0';
        return false;
    }
    bool formed = AppendDecimal(name, nameSize, &used, n) && Append(name, nameSize, &used, "-", 1) &&
                  (sector == 0 || (Append(name, nameSize, &used, "s", 1) &&
                                   AppendDecimal(name, nameSize, &used, sector) &&
                                   Append(name, nameSize, &used, "-", 1))) &&
                  AppendPadded(name, nameSize, &used, when.year, 4) &&
                  AppendPadded(name, nameSize, &used, when.month, 2) &&
                  AppendPadded(name, nameSize, &used, when.day, 2) && Append(name, nameSize, &used, "-", 1) &&
                  AppendPadded(name, nameSize, &used, when.hour, 2) &&
                  AppendPadded(name, nameSize, &used, when.minute, 2) &&
                  AppendPadded(name, nameSize, &used, when.second, 2) &&
                  (serial == 1 || (Append(name, nameSize, &used, "-", 1) &&
                                   AppendDecimal(name, nameSize, &used, serial))) &&
                  Append(name, nameSize, &used, ".dat", 4) && PathInChangeFolder(name, path, pathSize);
    if (!formed) name[0] = '\0';
    return formed;
}

bool ChangeRecordPath(char16_t* out, size_t outSize) {
    static const char NAME[] = "-changes.txt";
    char name[sizeof CHANGE_STEM + sizeof NAME];
    std::memcpy(name, CHANGE_STEM, sizeof CHANGE_STEM - 1);
    std::memcpy(name + sizeof CHANGE_STEM - 1, NAME, sizeof NAME);
    return PathInChangeFolder(name, out, outSize);
}

bool UntrustedFolderName(const UtcTime& when, char16_t* out, size_t outSize) {
    static const char16_t PREFIX[] = u"Morvane.untrusted-";
    size_t used = 0;
    bool formed = out != nullptr && InRange(when) && Append(out, outSize, &used, PREFIX, sizeof PREFIX / 2 - 1) &&
                  AppendPadded(out, outSize, &used, when.year, 4) && AppendPadded(out, outSize, &used, when.month, 2) &&
                  AppendPadded(out, outSize, &used, when.day, 2) && Append(out, outSize, &used, u"-", 1) &&
                  AppendPadded(out, outSize, &used, when.hour, 2) &&
                  AppendPadded(out, outSize, &used, when.minute, 2) &&
                  AppendPadded(out, outSize, &used, when.second, 2);
    if (!formed) Refuse(out, outSize);
    return formed;
}
