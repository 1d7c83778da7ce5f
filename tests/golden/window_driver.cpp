// Drives the real morvane.exe from outside, as a user would: starts it, waits for its window,
// optionally selects a row, types a code and presses a button, answers every box with OK (or its
// way out where it has no OK), and prints the boxes it saw and the list it shows. Used by the
// golden tests.
//
//   window_driver PROGRAM list
//   window_driver PROGRAM rewrite LABEL CODE
//   window_driver PROGRAM release LABEL
//
// Prints "box CAPTION | TEXT" per box (line feeds shown as \n), then "row" lines with the five
// texts separated by tabs; the exit code is the program's, or 100 and up for a driver failure.
// Every wait has a limit: a box that stays up after its answer, more boxes than any flow shows, a
// list that does not answer or a program that does not end is a driver failure, printed with
// what the program showed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/e2e/remote_list.h"
#include "tests/e2e/windows_up.h"

namespace {

constexpr DWORD QUIET_MS = 3000;  // no new box for this long: the flow is over (slow machines too)
// An answered box closes at once; one still up after this did not take its answer.
constexpr DWORD BOX_STAYS_MS = 5000;
// The flows here show three boxes at most; this many is a loop that does not end.
constexpr int BOX_LIMIT = 16;

// Set by the first driver failure; the exit code then says the driver failed.
bool g_failed = false;

void Fail(const char* what, const std::string& detail) {
    std::printf("driver: %s: %s\n", what, detail.c_str());
    std::fflush(stdout);
    g_failed = true;
}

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

// OK, or the way out of a box that has no OK button (Retry and Cancel, say), as Escape gives.
int AnswerOf(HWND box) {
    HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr && (GetWindowLongA(ok, GWL_STYLE) & WS_VISIBLE) != 0) return IDOK;
    HWND no = GetDlgItem(box, IDNO);
    if (no != nullptr && (GetWindowLongA(no, GWL_STYLE) & WS_VISIBLE) != 0) return IDNO;
    return IDCANCEL;
}

std::string BoxLine(HWND box) {
    return WindowText(box) + " | " + Escaped(WindowText(GetDlgItem(box, 0xFFFF)));
}

// Answers every box the program shows until none comes for a while; gives up on a box that stays
// and on more boxes than a flow shows, answering them with their way out.
void AnswerBoxes(DWORD processId, HWND dialog) {
    DWORD quietSince = GetTickCount();
    HWND last = nullptr;
    int answered = 0;
    for (;;) {
        BoxSearch search = {processId, dialog, nullptr};
        EnumWindows(FindBox, LPARAM(&search));
        if (search.box == nullptr) {
            last = nullptr;
            if (GetTickCount() - quietSince >= QUIET_MS) return;
        } else if (search.box != last) {
            std::printf("box %s\n", BoxLine(search.box).c_str());
            std::fflush(stdout);
            last = search.box;
            int answer = AnswerOf(search.box);
            if (++answered > BOX_LIMIT) {
                if (answered == BOX_LIMIT + 1) Fail("more boxes than any flow shows, the last", BoxLine(search.box));
                answer = IDCANCEL;
            }
            PostMessageA(search.box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            quietSince = GetTickCount();
        } else if (GetTickCount() - quietSince > BOX_STAYS_MS) {
            Fail("a box still up 5 s after its answer", BoxLine(search.box));
            PostMessageA(search.box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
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

// The labels of the rows, for a failure that names the row it did not find.
std::string Labels(const std::vector<std::vector<std::string>>& rows) {
    std::string labels;
    for (const std::vector<std::string>& row : rows) labels += (labels.empty() ? "" : " ") + row[0];
    return labels.empty() ? "no rows" : "rows " + labels;
}

// Runs the command on the started program and closes it; the program's exit code, or 100 and up.
int Drive(const PROCESS_INFORMATION& process, const std::string& command, char** argv) {
    // Boxes of the first scan come before the window shows.
    HWND dialog = nullptr;
    for (int tries = 0; tries < 20 && dialog == nullptr; ++tries) {
        AnswerBoxes(process.dwProcessId, nullptr);
        dialog = WaitForWindow(process.dwProcessId, 1000);
        if (dialog == nullptr && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;  // ended
    }
    if (dialog == nullptr) {
        Fail("no window", WindowsUp(process.hProcess, process.dwProcessId));
        TerminateProcess(process.hProcess, 1);
        return 102;
    }
    int failure = 0;
    {
        const RemoteList list(process.hProcess, GetDlgItem(dialog, IDC_LIST));
        if (command == "rewrite" || command == "release") {
            std::vector<std::vector<std::string>> rows = list.Rows();
            int index = -1;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i][0] == argv[3]) index = int(i);
            }
            if (index < 0) {
                Fail((std::string("no row ") + argv[3]).c_str(), Labels(rows));
                failure = 103;
            } else {
                list.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                DWORD_PTR unused = 0;
                if (command == "rewrite" && !SendMessageTimeoutA(GetDlgItem(dialog, IDC_TYPE_EDIT), WM_SETTEXT, 0,
                                                                 LPARAM(argv[4]), SMTO_ABORTIFHUNG,
                                                                 RemoteList::ANSWER_MS, &unused)) {
                    Fail("the type box did not answer", WindowsUp(process.hProcess, process.dwProcessId));
                }
                int button = command == "rewrite" ? IDC_REWRITE : IDC_RELEASE;
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
                AnswerBoxes(process.dwProcessId, dialog);
            }
        }
        for (const std::vector<std::string>& row : list.Rows()) {
            std::printf("row %s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                        row[4].c_str());
        }
        std::fflush(stdout);
        if (!list.Answered()) Fail("the list did not answer", WindowsUp(process.hProcess, process.dwProcessId));
    }
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        Fail("the program did not end within 30 s of WM_CLOSE", WindowsUp(process.hProcess, process.dwProcessId));
        TerminateProcess(process.hProcess, 1);
        return 104;
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    if (failure != 0) return failure;
    return g_failed ? 105 : int(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc >= 3 ? argv[2] : "";
    if (argc < 3 || (command == "rewrite" && argc < 5) || (command == "release" && argc < 4)) {
        std::fprintf(stderr, "usage: window_driver PROGRAM list|rewrite LABEL CODE|release LABEL\n");
        return 100;
    }
    std::string program = argv[1];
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
    int result = Drive(process, command, argv);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
