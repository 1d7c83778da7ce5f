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

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/version.h"

namespace {

constexpr int LIST_ID = 1002;
constexpr int EDIT_ID = 1007;
constexpr int REWRITE_ID = 1006;
constexpr int RELEASE_ID = 1003;
constexpr DWORD QUIET_MS = 3000;  // no new box for this long: the flow is over (slow machines too)

struct Remote {
    HANDLE process;
    char* memory;
};

std::string ItemText(const Remote& remote, HWND list, int index, int column) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = remote.memory + sizeof(LVITEMA);
    item.cchTextMax = 512;
    WriteProcessMemory(remote.process, remote.memory, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(remote.memory));
    char text[513] = "";
    ReadProcessMemory(remote.process, remote.memory + sizeof(LVITEMA), text, 512, nullptr);
    return text;
}

void SetItemState(const Remote& remote, HWND list, int index, UINT state) {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = state;
    WriteProcessMemory(remote.process, remote.memory, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(remote.memory));
}

std::vector<std::vector<std::string>> Rows(const Remote& remote, HWND list) {
    std::vector<std::vector<std::string>> rows;
    int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> row;
        for (int column = 0; column < 5; ++column) row.push_back(ItemText(remote, list, i, column));
        rows.push_back(row);
    }
    return rows;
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
    HWND list = GetDlgItem(dialog, LIST_ID);
    Remote remote = {process.hProcess, static_cast<char*>(VirtualAllocEx(process.hProcess, nullptr, 4096,
                                                                         MEM_COMMIT, PAGE_READWRITE))};

    if (command == "rewrite" || command == "release") {
        if (argc < (command == "rewrite" ? 5 : 4)) return 100;
        std::vector<std::vector<std::string>> rows = Rows(remote, list);
        int index = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == argv[3]) index = int(i);
        }
        if (index < 0) {
            std::fprintf(stderr, "no row %s\n", argv[3]);
            return 103;
        }
        SetItemState(remote, list, index, LVIS_SELECTED | LVIS_FOCUSED);
        if (command == "rewrite") SendMessageA(GetDlgItem(dialog, EDIT_ID), WM_SETTEXT, 0, LPARAM(argv[4]));
        int button = command == "rewrite" ? REWRITE_ID : RELEASE_ID;
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
        AnswerBoxes(process.dwProcessId, dialog);
    }

    for (const std::vector<std::string>& row : Rows(remote, list)) {
        std::printf("row %s\t%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                    row[4].c_str());
    }
    std::fflush(stdout);
    VirtualFreeEx(process.hProcess, remote.memory, 0, MEM_RELEASE);
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return 104;
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(exitCode);
}
