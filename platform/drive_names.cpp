// The names the drive layer forms: device paths and backup paths. Portable, so the host tests
// check the same rules the product runs.
#include <cstring>

#include "platform/drive_io.h"

static char g_backupStem[MODULE_PATH_SIZE];
static bool g_hasBackupStem = false;

// Appends text to out at *used; false, with out unchanged after *used, when it does not fit
// together with the terminator.
static bool Append(char* out, size_t outSize, size_t* used, const char* text, size_t length) {
    if (*used + length + 1 > outSize) return false;
    std::memcpy(out + *used, text, length);
    *used += length;
    out[*used] = '\0';
    return true;
}

static bool AppendDecimal(char* out, size_t outSize, size_t* used, unsigned value) {
    char digits[12];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return Append(out, outSize, used, digits + sizeof digits - count, count);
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

void SetBackupStem(const char* modulePath, size_t length) {
    g_hasBackupStem = false;
    g_backupStem[0] = '\0';
    if (modulePath == nullptr || length <= BACKUP_STEM_CUT || length >= MODULE_PATH_SIZE) return;
    size_t stemLength = length - BACKUP_STEM_CUT;
    std::memcpy(g_backupStem, modulePath, stemLength);
    g_backupStem[stemLength] = '\0';
    g_hasBackupStem = true;
}

bool HasBackupStem() { return g_hasBackupStem; }

bool BackupPath(unsigned n, char* out, size_t outSize) {
    if (!g_hasBackupStem || n >= DRIVE_COUNT || out == nullptr) return false;
    size_t used = 0;
    if (!Append(out, outSize, &used, g_backupStem, std::strlen(g_backupStem)) ||
        !AppendDecimal(out, outSize, &used, n) || !Append(out, outSize, &used, ".dat", 4)) {
        if (outSize > 0) out[0] = '\0';
        return false;
    }
    return true;
}
