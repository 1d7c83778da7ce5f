// Times start to window shown of morvane.exe against a minimal dialog program built alongside
// (with the product's manifest) and the same without a manifest, alternating the three, and
// prints "figure NAME VALUE" lines with the medians and the ratios. Given the marked builds of
// the program and of the minimal dialog too, it then alternates those and prints, for each mark
// of the start (ui/main_marks.h) and for the moment it saw the window visible, the median time
// from process creation to the mark and the median of the step that ends there:
// "step PROGRAM MARK AT_MS STEP_MS" lines.
//   start_bench MORVANE_EXE MINIMAL_EXE BARE_EXE [MORVANE_MARKED_EXE MINIMAL_MARKED_EXE]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "resources/version.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

// Many alternating rounds: one process start under Wine varies by tens of milliseconds on a
// busy machine, and the medians of few runs moved the ratio by as much as the program's own time.
constexpr int ROUNDS = 31;
constexpr int STEP_ROUNDS = 21;
constexpr DWORD WINDOW_WAIT_MS = 30000;
constexpr DWORD EXIT_WAIT_MS = 10000;

long long Counter() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double Seconds(long long counts) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(counts) / double(frequency.QuadPart);
}

// Seconds from CreateProcess to a visible window with that caption; negative on failure, with
// what was seen on the error output. The counter at CreateProcess goes to started.
double TimeToWindow(const std::string& program, const char* caption, long long* started = nullptr) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    long long start = Counter();
    if (started != nullptr) *started = start;
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "start_bench: %s did not start (error %lu)\n", program.c_str(), GetLastError());
        return -1;
    }
    HWND window = nullptr;
    double shown = -1;
    while (Seconds(Counter() - start) * 1000 < WINDOW_WAIT_MS) {
        window = FindWindowA(nullptr, caption);
        if (window != nullptr && IsWindowVisible(window)) {
            shown = Seconds(Counter() - start);
            break;
        }
        Sleep(1);
    }
    if (shown < 0) {
        std::fprintf(stderr, "start_bench: no visible window \"%s\" of %s within %lu ms (%s)\n", caption,
                     program.c_str(), WINDOW_WAIT_MS, window != nullptr ? "found hidden" : "none found");
    }
    if (window != nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, EXIT_WAIT_MS) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "start_bench: %s still ran %lu ms after its close\n", program.c_str(), EXIT_WAIT_MS);
        TerminateProcess(process.hProcess, 1);
        shown = -1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The marks of one marked program over all its runs, by name: the milliseconds from creation to
// the mark, and of the step since the mark before it in that run.
struct MarkTimes {
    std::string name;
    std::vector<double> at;
    std::vector<double> step;
};

// Reads the marks file a marked run left ("NAME HIGH LOW" lines) into times, with the moment this
// program saw the window visible as one more mark, all in the order of their times; false when
// the file holds none.
bool TakeMarks(const std::string& path, long long started, double visible, std::vector<MarkTimes>* times) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    std::vector<std::pair<double, std::string>> run;
    char name[64];
    unsigned long high = 0;
    unsigned long low = 0;
    while (std::fscanf(file, "%63s %lu %lu", name, &high, &low) == 3) {
        long long count = (long long)(((unsigned long long)high << 32) | low);
        run.emplace_back(Seconds(count - started) * 1000, name);
    }
    std::fclose(file);
    DeleteFileA(path.c_str());
    if (run.empty()) return false;
    run.emplace_back(visible * 1000, "visible");
    std::stable_sort(run.begin(), run.end(),
                     [](const std::pair<double, std::string>& a, const std::pair<double, std::string>& b) {
                         return a.first < b.first;
                     });
    double previous = 0;
    for (const auto& mark : run) {
        auto slot = std::find_if(times->begin(), times->end(),
                                 [&](const MarkTimes& known) { return known.name == mark.second; });
        if (slot == times->end()) slot = times->insert(times->end(), MarkTimes{mark.second, {}, {}});
        slot->at.push_back(mark.first);
        slot->step.push_back(mark.first - previous);
        previous = mark.first;
    }
    return true;
}

// In the order of their median times.
void PrintSteps(const char* program, std::vector<MarkTimes> times) {
    std::sort(times.begin(), times.end(),
              [](const MarkTimes& a, const MarkTimes& b) { return Median(a.at) < Median(b.at); });
    for (const MarkTimes& mark : times) {
        std::printf("step %s %s %.1f %.1f\n", program, mark.name.c_str(), Median(mark.at), Median(mark.step));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return 2;
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\";
    std::string morvane = folder + "morvane.exe";  // its backups stay in the scratch folder
    CopyFileA(WindowsPathOf(argv[1]).c_str(), morvane.c_str(), FALSE);
    std::string minimal = WindowsPathOf(argv[2]);
    std::string bare = WindowsPathOf(argv[3]);
    PutDemoDisks();

    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> bares;
    std::vector<double> pairs;  // each round's own ratio: the load of the moment cancels out
    for (int round = 0; round < ROUNDS + 1; ++round) {
        double a = TimeToWindow(morvane, MORVANE_CAPTION);
        double b = TimeToWindow(minimal, "Minimal dialog");
        double c = TimeToWindow(bare, "Minimal dialog");
        if (a < 0 || b < 0 || c < 0) return 1;
        if (round == 0) continue;  // warm-up
        ours.push_back(a);
        theirs.push_back(b);
        bares.push_back(c);
        pairs.push_back(a / b);
    }
    std::printf("figure start_runs %d\n", ROUNDS);
    std::printf("figure start_ms %.1f\n", Median(ours) * 1000);
    std::printf("figure start_minimal_ms %.1f\n", Median(theirs) * 1000);
    std::printf("figure start_ratio %.2f\n", Median(ours) / Median(theirs));
    std::printf("figure start_round_ratio %.2f\n", Median(pairs));
    std::printf("figure start_bare_ms %.1f\n", Median(bares) * 1000);
    std::printf("figure start_bare_ratio %.2f\n", Median(ours) / Median(bares));
    if (argc == 4) return 0;

    // The marked program from the same folder as the real one, so that it finds its backups
    // there as the real one does: its name makes the same stem.
    std::string marked = folder + "morvane_marked\\morvane.exe";
    CreateDirectoryA((folder + "morvane_marked").c_str(), nullptr);
    CopyFileA(WindowsPathOf(argv[4]).c_str(), marked.c_str(), FALSE);
    std::string minimalMarked = WindowsPathOf(argv[5]);
    std::string marks = folder + "start_marks.txt";
    SetEnvironmentVariableA("MORVANE_START_MARKS", marks.c_str());
    std::vector<MarkTimes> ourSteps;
    std::vector<MarkTimes> theirSteps;
    for (int round = 0; round < STEP_ROUNDS + 1; ++round) {
        std::vector<MarkTimes>* sinks[2] = {&ourSteps, &theirSteps};
        const std::string* programs[2] = {&marked, &minimalMarked};
        const char* captions[2] = {MORVANE_CAPTION, "Minimal dialog"};
        for (int i = 0; i < 2; ++i) {
            long long started = 0;
            DeleteFileA(marks.c_str());
            double shown = TimeToWindow(*programs[i], captions[i], &started);
            if (shown < 0) return 1;
            std::vector<MarkTimes> warmUp;
            if (!TakeMarks(marks, started, shown, round == 0 ? &warmUp : sinks[i])) {
                std::fprintf(stderr, "start_bench: %s left no marks in %s\n", programs[i]->c_str(), marks.c_str());
                return 1;
            }
        }
    }
    std::printf("figure start_step_runs %d\n", STEP_ROUNDS);
    PrintSteps("morvane", ourSteps);
    PrintSteps("minimal", theirSteps);
    return 0;
}
