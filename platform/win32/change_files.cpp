// The copies of sectors before they are written and the change record, beside the executable.
#include <windows.h>

#include "platform/drive_io.h"

UtcTime CurrentUtcTime() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return UtcTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool OpenChangeFiles(ChangeFiles* files) {
    files->record = nullptr;
    files->temporary = nullptr;
    return false;
}
bool SaveSectorCopy(ChangeFiles*, unsigned, const UtcTime&, const uint8_t*, unsigned, char* name, size_t nameSize) {
    if (nameSize > 0) name[0] = '\0';
    return false;
}
bool AppendChangeLine(ChangeFiles*, const char*) { return false; }
void CloseChangeFiles(ChangeFiles*) {}
bool ReadChangeRecord(char*, size_t, size_t* length, bool* cut) {
    *length = 0;
    *cut = false;
    return false;
}
bool ReadSectorCopy(const char*, uint8_t*, unsigned, uint64_t* length) {
    *length = 0;
    return false;
}
bool AcquireEditLock() { return true; }
void ReleaseEditLock() {}
