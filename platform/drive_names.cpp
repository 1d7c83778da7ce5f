// The names the drive layer forms: device paths and backup paths. Portable and calling nothing of
// the drive layer itself, so the host tests check the same rules the product runs.
#include <cstring>

#include "platform/drive_rules.h"

static char16_t g_backupStem[MODULE_PATH_SIZE];
static size_t g_backupStemLength = 0;  // 0: no stem
static bool g_backupPatternFormed = false;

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
static bool AppendDecimal(Unit* out, size_t outSize, size_t* used, unsigned value) {
    Unit digits[12];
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
