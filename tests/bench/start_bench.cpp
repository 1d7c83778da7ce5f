// Times start to window shown of morvane.exe against a minimal dialog program built alongside
// (with the product's manifest) and the same without a manifest, alternating the three, and
// prints "figure NAME VALUE" lines with the medians and the ratios.
//   start_bench MORVANE_EXE MINIMAL_EXE BARE_EXE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/version.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

double Now() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// Seconds from CreateProcess to a visible window with that caption; negative on failure.
double TimeToWindow(const std::string& program, const char* caption) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    double start = Now();
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    HWND window = nullptr;
    double shown = -1;
    while (Now() - start < 30) {
        window = FindWindowA(nullptr, caption);
        if (window != nullptr && IsWindowVisible(window)) {
            shown = Now() - start;
            break;
        }
        Sleep(1);
    }
    if (window != nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\";
    std::string morvane = folder + "morvane.exe";  // its backups stay in the scratch folder
    CopyFileA(WindowsPathOf(argv[1]).c_str(), morvane.c_str(), FALSE);
    std::string minimal = WindowsPathOf(argv[2]);
    std::string bare = WindowsPathOf(argv[3]);
    PutDemoDisks();

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> bares;
    for (int round = 0; round < 11 + 1; ++round) {
        double a = TimeToWindow(morvane, MORVANE_CAPTION);
        double b = TimeToWindow(minimal, "Minimal dialog");
        double c = TimeToWindow(bare, "Minimal dialog");
        if (a < 0 || b < 0 || c < 0) return 1;
        if (round == 0) continue;  // warm-up
        ours.push_back(a);
        theirs.push_back(b);
        bares.push_back(c);
    }
    std::printf("figure start_ms %.1f\n", Median(ours) * 1000);
    std::printf("figure start_minimal_ms %.1f\n", Median(theirs) * 1000);
    std::printf("figure start_ratio %.2f\n", Median(ours) / Median(theirs));
    std::printf("figure start_bare_ms %.1f\n", Median(bares) * 1000);
    std::printf("figure start_bare_ratio %.2f\n", Median(ours) / Median(bares));
    return 0;
}
