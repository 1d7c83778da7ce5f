// The real morvane.exe, started from outside under Wine: its window comes up with the rows of the
// disk images, its backups appear beside it, and closing it ends the process with exit code 0.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/version.h"
#include "tests/win32/demo_images.h"
#include "tests/win32/wine_disks.h"

namespace {

// Reads one list item's text out of another process: the buffers must live in that process.
std::string RemoteItemText(HANDLE process, HWND list, int index, int column) {
    const SIZE_T textSize = 512;
    char* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMA) + textSize, MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) return "<no memory>";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = int(textSize);
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(index), LPARAM(remote));
    char text[textSize] = "";
    ReadProcessMemory(process, remote + sizeof(LVITEMA), text, textSize - 1, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

HWND WaitForVisibleWindow(const char* caption, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 100) {
        HWND window = FindWindowA(nullptr, caption);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace

TEST(Launch, WindowComesUpWithTheRowsAndClosesWithExitCodeZero) {
    const char* built = std::getenv("MORVANE_EXE");
    ASSERT_NE(built, nullptr) << "MORVANE_EXE names the program under test";
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\";
    std::string program = folder + "morvane.exe";  // beside the images, so its backups land there
    ASSERT_TRUE(CopyFileA(WindowsPathOf(built).c_str(), program.c_str(), FALSE));

    PutDriveImage(0, ActiveNtfsDisk());
    PutDriveImage(1, InactiveNtfsDisk());
    PutDriveImage(3, WholeFat16Disk());
    PutDriveImage(12, Fat32LbaDisk());

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + program + "\"";
    ASSERT_TRUE(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &process));

    HWND window = WaitForVisibleWindow(MORVANE_CAPTION, 30000);
    ASSERT_NE(window, nullptr);
    HWND list = GetDlgItem(window, 1002);
    ASSERT_NE(list, nullptr);
    Rows rows;
    int count = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> row;
        for (int column = 0; column < 5; ++column) row.push_back(RemoteItemText(process.hProcess, list, i, column));
        rows.push_back(row);
    }
    EXPECT_EQ(rows, DemoRows());
    for (unsigned n : {0u, 1u, 3u, 12u}) EXPECT_TRUE(PathExists(folder + "morvan" + std::to_string(n) + ".dat")) << n;
    EXPECT_FALSE(PathExists(folder + "morvan2.dat"));

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
