// Drives the real morvane.exe from outside, as a user would: starts it, waits for its window,
// optionally selects a row, types a code and presses a button, answers every box with OK, and
// prints the boxes it saw and the list it shows. Used by the golden tests.
//
//   window_driver PROGRAM list
//   window_driver PROGRAM rewrite LABEL CODE
//   window_driver PROGRAM release LABEL
//
// Prints "box CAPTION | TEXT" per box (line feeds shown as \n), then "row" lines with the five
// texts separated by tabs; the exit code is the program's, or 100 and up for a driver failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/e2e/remote_list.h"

namespace {

constexpr DWORD QUIET_MS = 3000;  // no new box for this long: the flow is over (slow machines too)

std::string WindowText(HWND window) {
    char text[2048] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

struct BoxSearch {
    DWORD processId;
    HWND dialog;
    HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
    BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[32] = "";
    GetClassNameA(window, className, sizeof className);
    // The main dialog is a dialog too; a box is any other one of the program's.
    if (owner == search->processId && window != search->dialog && std::strcmp(className, "#32770") == 0 &&
        IsWindowVisible(window) && WindowText(window) != MORVANE_CAPTION) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Answers every box the program shows with OK until none comes for a while.
void AnswerBoxes(DWORD processId, HWND dialog) {
    DWORD quietSince = GetTickCount();
    HWND last = nullptr;
    while (GetTickCount() - quietSince < QUIET_MS) {
        BoxSearch search = {processId, dialog, nullptr};
        EnumWindows(FindBox, LPARAM(&search));
        if (search.box != nullptr && search.box != last) {
            std::printf("box %s | %s\n", WindowText(search.box).c_str(),
                        Escaped(WindowText(GetDlgItem(search.box, 0xFFFF))).c_str());
            std::fflush(stdout);
            last = search.box;
            PostMessageA(search.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            quietSince = GetTickCount();
        }
        if (search.box == nullptr) last = nullptr;
        Sleep(50);
    }
}

HWND WaitForWindow(DWORD processId, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 100) {
        HWND window = FindWindowA(nullptr, MORVANE_CAPTION);
        DWORD owner = 0;
        if (window != nullptr) GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

// Runs the command on the started program and closes it; the program's exit code, or 100 and up.
int Drive(const PROCESS_INFORMATION& process, const std::string& command, int argc, char** argv) {
    // Boxes of the first scan come before the window shows.
    HWND dialog = nullptr;
    for (int tries = 0; tries < 20 && dialog == nullptr; ++tries) {
        AnswerBoxes(process.dwProcessId, nullptr);
        dialog = WaitForWindow(process.dwProcessId, 1000);
    }
    if (dialog == nullptr) {
        std::fprintf(stderr, "no window\n");
        TerminateProcess(process.hProcess, 1);
        return 102;
    }
    {
        const RemoteList list(process.hProcess, GetDlgItem(dialog, IDC_LIST));
        if (command == "rewrite" || command == "release") {
            if (argc < (command == "rewrite" ? 5 : 4)) return 100;
            std::vector<std::vector<std::string>> rows = list.Rows();
            int index = -1;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i][0] == argv[3]) index = int(i);
            }
            if (index < 0) {
                std::fprintf(stderr, "no row %s\n", argv[3]);
                return 103;
            }
            list.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            if (command == "rewrite") SendMessageA(GetDlgItem(dialog, IDC_TYPE_EDIT), WM_SETTEXT, 0, LPARAM(argv[4]));
            int button = command == "rewrite" ? IDC_REWRITE : IDC_RELEASE;
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
            AnswerBoxes(process.dwProcessId, dialog);
        }
        for (const std::vector<std::string>& row : list.Rows()) {
            std::printf("row %s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                        row[4].c_str());
        }
        std::fflush(stdout);
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return 104;
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    return int(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_driver PROGRAM list|rewrite LABEL CODE|release LABEL\n");
        return 100;
    }
    std::string program = argv[1];
    std::string command = argv[2];
    std::string folder = program.substr(0, program.rfind('\\') + 1);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return 101;
    }
    int result = Drive(process, command, argc, argv);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
