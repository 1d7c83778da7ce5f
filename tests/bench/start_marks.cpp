// The marks of the benchmark's marked builds: the performance counter at each named moment of the
// start, written when the process exits into the file MORVANE_START_MARKS names, one "NAME HIGH LOW"
// line each (the count's two 32-bit halves).
#include "ui/main_marks.h"

#include <windows.h>

#include <cstdlib>

namespace {

constexpr unsigned MARK_LIMIT = 32;

struct Mark {
    const char* name;
    long long count;
};
Mark g_marks[MARK_LIMIT];
unsigned g_markCount = 0;

// At exit, so that no file is written while the start is timed. Through the system's own calls,
// not stdio: the marked minimal dialog stays as small as the one it stands for.
void WriteMarks() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("MORVANE_START_MARKS", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    for (unsigned i = 0; i < g_markCount; ++i) {
        char line[96];
        // wsprintfA has no 64-bit field: the count goes as two halves.
        int used = wsprintfA(line, "%s %lu %lu\n", g_marks[i].name, DWORD(g_marks[i].count >> 32),
                             DWORD(g_marks[i].count));
        DWORD put = 0;
        WriteFile(file, line, DWORD(used), &put, nullptr);
    }
    CloseHandle(file);
}

}  // namespace

void StartMark(const char* name) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (g_markCount == 0) std::atexit(WriteMarks);
    if (g_markCount < MARK_LIMIT) g_marks[g_markCount++] = Mark{name, now.QuadPart};
}
