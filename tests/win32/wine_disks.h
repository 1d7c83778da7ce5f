// Disk images as physical drives for the tests under Wine (see wine_run.sh), and small file helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The Windows path of the file behind PHYSICALDRIVE<n>.
std::string DriveImagePath(unsigned n);
// The Unix path of the same file, for commands run outside Wine.
std::string DriveImageUnixPath(unsigned n);
void PutDriveImage(unsigned n, const std::vector<uint8_t>& bytes);
// The bytes of the file behind PHYSICALDRIVE<n>; empty when there is none.
std::vector<uint8_t> DriveImageBytes(unsigned n);
void RemoveDriveImage(unsigned n);
void RemoveAllDriveImages();
// Makes PHYSICALDRIVE<n> stand for a Unix file such as /dev/full.
void LinkDriveTo(unsigned n, const std::string& unixTarget);
// Drives 0, 1, 3 and 12 made of the demo disks of tests/fakes/disks.h, which DemoRows lists.
void PutDemoDisks();

// Starts a Unix command line (a program path and its arguments, no shell). Wine does not let a
// Windows program wait for a Unix one, so the caller watches for the command's effect itself.
bool StartUnix(const std::string& commandLine);
// Runs a shell script on the Unix side and waits for it to finish (it touches a marker file at
// its end, which this side watches for). False when it did not finish within ten seconds.
bool RunUnixScript(const std::string& script);

// A Windows path for a Unix one (Wine's Z: drive).
std::string WindowsPathOf(const std::string& unixPath);
// The read-only folder the runner offers, or empty when it could not make one.
std::string ReadOnlyFolder();

// Paths and names below are UTF-8 and reach the system through its wide calls, so they may lie
// outside the ANSI code page.
std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
std::u16string Utf16Of(const std::string& utf8);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool PathExists(const std::string& path);
// For plain files only: Wine's DeleteFile on a link may act on what the link points at.
bool RemoveFile(const std::string& path);
// The names of the files in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// The folder of the running test program, with its trailing backslash.
std::string ModuleFolder();
std::string ModulePath();
// The machine's folder for the change files (the copies and the record), with its trailing
// backslash: Morvane in the common application data folder, as the system names it.
std::string ChangeFolder();
// The files the program writes beside itself, ".dat" (backups) and "-changes.txt" (a record an
// older version left there), and their removal from the running program's folder; with them the
// change folder and everything in it.
bool IsChangeFile(const std::string& name);
void RemoveChangeFiles();
// Where the product's backup of drive n goes beside the running program: its path without the
// last five UTF-16 units, then n and ".dat".
std::string BackupBesideModule(unsigned n);
