// Disk images as physical drives under Wine, and file helpers for the tests.
#include "tests/win32/wine_disks.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/drive_io.h"
#include "tests/fakes/disks.h"

static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WindowsPathOf(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string DriveImageUnixPath(unsigned n) { return Env("MORVANE_DRIVE_DIR") + "/drive" + std::to_string(n); }
std::string DriveImagePath(unsigned n) { return WindowsPathOf(DriveImageUnixPath(n)); }

std::string ReadOnlyFolder() {
    std::string dir = Env("MORVANE_READONLY_DIR");
    return dir.empty() ? dir : WindowsPathOf(dir) + "\\";
}

bool StartUnix(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // For a Unix program Wine fills the process information with whatever its own stack held: the
    // "handles" there may be any of ours (the test's standard output was one), so they are never
    // closed. A Unix program has no Windows handles to leak.
    return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) !=
           FALSE;
}

bool RunUnixScript(const std::string& script) {
    static unsigned serial = 0;
    std::string base = Env("MORVANE_DRIVE_DIR") + "/.unix" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(serial++);
    std::string text = script + "\n: > " + base + ".done\n";
    WriteWholeFile(WindowsPathOf(base + ".sh"), std::vector<uint8_t>(text.begin(), text.end()));
    if (!StartUnix("/bin/sh " + base + ".sh")) return false;
    std::string done = WindowsPathOf(base + ".done");
    bool finished = false;
    for (int tries = 0; tries < 1000 && !(finished = PathExists(done)); ++tries) Sleep(10);
    DeleteFileA(done.c_str());
    DeleteFileA(WindowsPathOf(base + ".sh").c_str());
    return finished;
}

void RemoveDriveImage(unsigned n) {
    // Through Unix: Wine's DeleteFileA on a link may act on what the link points at.
    RunUnixScript("rm -f '" + DriveImageUnixPath(n) + "'");
}

void RemoveAllDriveImages() {
    std::string script;
    for (unsigned n = 0; n < 16; ++n) script += "rm -f '" + DriveImageUnixPath(n) + "'\n";
    RunUnixScript(script);
}

void PutDriveImage(unsigned n, const std::vector<uint8_t>& bytes) {
    RemoveDriveImage(n);
    WriteWholeFile(DriveImagePath(n), bytes);
}

void LinkDriveTo(unsigned n, const std::string& unixTarget) {
    RunUnixScript("ln -sfn '" + unixTarget + "' '" + DriveImageUnixPath(n) + "'");
}

std::wstring WideOf(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], units);
    return wide;
}

std::string Utf8Of(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

std::u16string Utf16Of(const std::string& utf8) {
    std::wstring wide = WideOf(utf8);
    return std::u16string(wide.begin(), wide.end());
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    HANDLE file = CreateFileW(WideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(file, nullptr);
    bytes->assign(size, 0);
    DWORD got = 0;
    bool ok = size == 0 || (ReadFile(file, bytes->data(), size, &got, nullptr) && got == size);
    CloseHandle(file);
    return ok;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(file);
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideOf(path).c_str()) != FALSE; }

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(WideOf(folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = Utf8Of(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

static std::wstring WideModulePath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::string ModulePath() { return Utf8Of(WideModulePath()); }

std::string BackupBesideModule(unsigned n) {
    std::wstring module = WideModulePath();
    return Utf8Of(module.substr(0, module.size() - BACKUP_STEM_CUT)) + std::to_string(n) + ".dat";
}

std::vector<uint8_t> DriveImageBytes(unsigned n) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(DriveImagePath(n), &bytes)) bytes.clear();
    return bytes;
}

std::string ModuleFolder() {
    std::string path = ModulePath();
    return path.substr(0, path.rfind('\\') + 1);
}

bool IsChangeFile(const std::string& name) {
    return name.size() > 4 && (name.compare(name.size() - 4, 4, ".dat") == 0 ||
                               (name.size() > 12 && name.compare(name.size() - 12, 12, "-changes.txt") == 0));
}

std::string ChangeFolder() {
    wchar_t folder[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "C:\\ProgramData\\Morvane\\";
    return Utf8Of(std::wstring(folder, length)) + "\\Morvane\\";
}

void RemoveChangeFiles() {
    for (const std::string& name : ListFolder(ModuleFolder())) {
        if (IsChangeFile(name)) DeleteFileA((ModuleFolder() + name).c_str());
    }
    const std::string folder = ChangeFolder();
    for (const std::string& name : ListFolder(folder)) DeleteFileW(WideOf(folder + name).c_str());
    RemoveDirectoryW(WideOf(folder).c_str());
}

void PutDemoDisks() {
    PutDriveImage(0, ActiveNtfsDisk());
    PutDriveImage(1, InactiveNtfsDisk());
    PutDriveImage(3, WholeFat16Disk());
    PutDriveImage(12, Fat32LbaDisk());
}
