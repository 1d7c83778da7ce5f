// The real morvane.exe, started from outside under Wine: its window comes up with the rows of the
// disk images, its backups appear beside it, and closing it ends the process with exit code 0;
// a DLL planted beside it is not loaded. A wait that runs out says what the program showed.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/resource.h"
#include "resources/version.h"
#include "tests/e2e/remote_list.h"
#include "tests/e2e/windows_up.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

HWND WaitForVisibleWindow(const char* caption, DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 100) {
        HWND window = FindWindowA(nullptr, caption);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

// A started program; one still running when its test is over (a failed wait) is ended with it.
struct Started {
    PROCESS_INFORMATION info = {};
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() { Close(); }
    void Close() {
        if (info.hProcess == nullptr) return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        info = {};
    }
    std::string WhatIsUp() const { return WindowsUp(info.hProcess, info.dwProcessId); }
};

// Starts a program in its own folder; false when it cannot be started.
bool Start(const std::string& program, const std::string& folder, Started* process) {
    process->Close();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + program + "\"";
    return CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &process->info) != FALSE;
}

}  // namespace

TEST(Launch, WindowComesUpWithTheRowsAndClosesWithExitCodeZero) {
    const char* built = std::getenv("MORVANE_EXE");
    ASSERT_NE(built, nullptr) << "MORVANE_EXE names the program under test";
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\";
    std::string program = folder + "morvane.exe";  // beside the images, so its backups land there
    ASSERT_TRUE(CopyFileA(WindowsPathOf(built).c_str(), program.c_str(), FALSE));

    PutDemoDisks();

    Started process;
    ASSERT_TRUE(Start(program, folder, &process));

    HWND window = WaitForVisibleWindow(MORVANE_CAPTION, 30000);
    ASSERT_NE(window, nullptr) << "no window within 30 s; " << process.WhatIsUp();
    HWND list = GetDlgItem(window, IDC_LIST);
    ASSERT_NE(list, nullptr);
    {
        RemoteList remote(process.info.hProcess, list);
        ASSERT_TRUE(remote.IsReady());
        EXPECT_EQ(remote.Rows(), DemoRows());
        EXPECT_TRUE(remote.Answered()) << "the list did not answer; " << process.WhatIsUp();
    }
    for (unsigned n : {0u, 1u, 3u, 12u}) EXPECT_TRUE(PathExists(folder + "morvan" + std::to_string(n) + ".dat")) << n;
    EXPECT_FALSE(PathExists(folder + "morvan2.dat"));

    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.info.hProcess, 30000), WAIT_OBJECT_0)
        << "still running 30 s after WM_CLOSE; " << process.WhatIsUp();
    DWORD exitCode = 1;
    GetExitCodeProcess(process.info.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
}

// An elevated program started from a Downloads folder must not run a DLL that was put there.
// Windows takes the first file of a name it finds on the search path; Wine prefers its own
// uxtheme wherever it finds one, unless told to take the file found ("n,b"), as Windows would.
TEST(Launch, LoadsNoDllPlantedBesideIt) {
    const char* built = std::getenv("MORVANE_EXE");
    const char* planted = std::getenv("MORVANE_PLANTED_DLL");
    const char* probe = std::getenv("MORVANE_DLL_SEARCH_PROBE");
    ASSERT_TRUE(built != nullptr && planted != nullptr && probe != nullptr);
    std::string folder = WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\downloads";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    folder += "\\";
    std::string program = folder + "morvane.exe";
    ASSERT_TRUE(CopyFileA(WindowsPathOf(built).c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPathOf(planted).c_str(), (folder + "uxtheme.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPathOf(probe).c_str(), (folder + "probe.exe").c_str(), FALSE));
    // Wine reads a process's DLL overrides from its prefix's registry when the process starts.
    HKEY overrides = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    const char order[] = "native,builtin";
    LONG set = RegSetValueExA(overrides, "uxtheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
    RegCloseKey(overrides);
    ASSERT_EQ(set, ERROR_SUCCESS);
    PutDriveImage(0, ActiveNtfsDisk());
    const std::string marker = folder + "uxtheme.dll.loaded";

    // The control: a program that keeps the default search path finds the planted file.
    Started process;
    ASSERT_TRUE(Start(folder + "probe.exe", folder, &process));
    EXPECT_EQ(WaitForSingleObject(process.info.hProcess, 30000), WAIT_OBJECT_0)
        << "the probe still runs after 30 s; " << process.WhatIsUp();
    process.Close();
    ASSERT_TRUE(PathExists(marker)) << "the planted DLL would not be found even without a narrowed search path";
    ASSERT_TRUE(DeleteFileA(marker.c_str()));

    ASSERT_TRUE(Start(program, folder, &process));
    // A planted DLL that is loaded refuses to load, and then no window may ever come.
    HWND window = nullptr;
    for (DWORD waited = 0; waited < 30000 && window == nullptr && !PathExists(marker); waited += 100) {
        window = FindWindowA(nullptr, MORVANE_CAPTION);
        if (window != nullptr && !IsWindowVisible(window)) window = nullptr;
        if (window == nullptr) Sleep(100);
    }
    bool loaded = PathExists(marker);
    if (window != nullptr) {
        // The list is filled, so common controls and what they need are all loaded by now.
        EXPECT_GT(RemoteList(process.info.hProcess, GetDlgItem(window, IDC_LIST)).Count(), 0) << process.WhatIsUp();
        loaded = PathExists(marker);
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(process.info.hProcess, 30000), WAIT_OBJECT_0)
            << "still running 30 s after WM_CLOSE; " << process.WhatIsUp();
    }
    std::string up = process.WhatIsUp();
    process.Close();
    EXPECT_FALSE(loaded) << "morvane.exe loaded the uxtheme.dll that lay beside it";
    EXPECT_NE(window, nullptr) << "no window within 30 s; " << up;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, KEY_SET_VALUE, &overrides) == ERROR_SUCCESS) {
        RegDeleteValueA(overrides, "uxtheme");
        RegCloseKey(overrides);
    }
}
