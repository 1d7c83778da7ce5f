// What another process has on the screen, as one line for a failure message: a test that gave up
// waiting says what it saw instead (a box the program put up before its window, say).
#pragma once

#include <windows.h>

#include <string>

namespace windows_up {

// A window of a program that hangs gives its text within this long or not at all.
constexpr UINT TEXT_MS = 1000;

inline std::string TextOf(HWND window) {
    char text[1024] = "";
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, LPARAM(text), SMTO_ABORTIFHUNG, TEXT_MS, &copied)) {
        return "<no answer>";
    }
    std::string line(text, size_t(copied) < sizeof text ? size_t(copied) : 0);
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = '|';
    }
    return line;
}

struct Search {
    DWORD processId;
    std::string seen;
};

inline BOOL CALLBACK Note(HWND window, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    search->seen += std::string(search->seen.empty() ? "" : "; ") + className + " \"" + TextOf(window) + "\"";
    // A message box's text is its static control's.
    HWND text = GetDlgItem(window, 0xFFFF);
    if (text != nullptr) search->seen += ": \"" + TextOf(text) + "\"";
    return TRUE;
}

}  // namespace windows_up

// The visible top-level windows of the process, with class, caption and a box's text; whether the
// process has ended, with its exit code.
inline std::string WindowsUp(HANDLE process, DWORD processId) {
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE) {
        return "the program has ended with exit code " + std::to_string(exitCode);
    }
    windows_up::Search search = {processId, ""};
    EnumWindows(windows_up::Note, LPARAM(&search));
    return search.seen.empty() ? "the program runs and shows no window" : "the program shows: " + search.seen;
}
