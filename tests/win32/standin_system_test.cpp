// The program over the stand-ins of windows_standin_system.h: first-sight backups when another file
// takes the temporary name or the backup name first, and rename by handle as documented; the
// fallbacks for a Windows without SetDefaultDllDirectories, GetDpiForWindow or a working 932 table;
// change files that are reparse points, and the record's flushes.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_security.h"
#include "tests/win32/windows_standin_system.h"
#include "ui/dll_search.h"
#include "ui/language.h"
#include "ui/main_dialog.h"
#include "ui/window_dpi.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 13 + i / 253);
    return bytes;
}

const std::vector<uint8_t> ANOTHER_PROGRAMS_FILE = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};

std::string BareName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class SystemStandin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveBackups();
        InitBackupNamePattern();
        folder_ = ModuleFolder();
        before_ = ListFolder(folder_);
    }
    void TearDown() override {
        CloseMainDialog();
        standin::Reset();
        RemoveBackups();
        for (const std::string& name : placed_) RemoveFile(folder_ + name);
        RemoveChangeFiles();
    }
    // The tests of the change files work in the machine's folder, made afresh as the program makes it.
    void InChangeFolder() {
        RemoveChangeFiles();
        ASSERT_TRUE(standin::MakeProtectedFolder(WideOf(ChangeFolder())));
        folder_ = ChangeFolder();
        before_ = ListFolder(folder_);
    }
    static void RemoveBackups() {
        for (unsigned n = 0; n < DRIVE_COUNT; ++n) RemoveFile(BackupBesideModule(n));
    }
    // A file of another program's beside the executable, removed after the test.
    void Place(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteWholeFile(folder_ + name, bytes);
        placed_.push_back(name);
    }
    // The folder as it was, with these names added.
    std::vector<std::string> BeforeWith(std::vector<std::string> names) const {
        names.insert(names.end(), before_.begin(), before_.end());
        return Sorted(names);
    }

    std::string folder_;
    std::vector<std::string> before_;
    std::vector<std::string> placed_;
};

using RenameRoutine = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

RenameRoutine FoundSetFileInformationByHandle() {
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle");
    return reinterpret_cast<RenameRoutine>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

struct RenameCase {
    const char* name;
    const wchar_t* written;  // the name in the buffer, terminated where it ends
    size_t lengthUnits;      // FileNameLength, in UTF-16 units
    bool oddByte;            // FileNameLength one byte more
    size_t bufferUnits;      // the buffer ends this many units after FileName; 0: room to spare
    const char* renamedTo;   // empty: refused, the file keeps its name
};

// What the stand-in's rename does, as FILE_RENAME_INFO documents it: FileNameLength is the size of
// the name in bytes and a terminator is not required.
TEST_F(SystemStandin, RenameTakesExactlyFileNameLengthBytesOfTheName) {
    const RenameCase cases[] = {
        {"more name after the length", L"named.datXYZ", 9, false, 0, "named.dat"},
        {"no terminator in the buffer", L"named.dat", 9, false, 9, "named.dat"},
        {"an odd number of bytes", L"named.dat", 9, true, 0, ""},
        {"a length past the buffer", L"named.dat", 9, false, 8, ""},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Place("renamed.tmp", ANOTHER_PROGRAMS_FILE);
        placed_.push_back("named.dat");
        placed_.push_back("named.datXYZ");
        HANDLE file = CreateFileW(WideOf(folder_ + "renamed.tmp").c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::wstring name = WideOf(folder_) + c.written;
        size_t folderUnits = WideOf(folder_).size();
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t), 0);
        FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = DWORD((folderUnits + c.lengthUnits) * sizeof(wchar_t) + (c.oddByte ? 1 : 0));
        std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), name.data(), name.size() * sizeof(wchar_t));
        DWORD size = c.bufferUnits == 0
            ? DWORD(buffer.size())
            : DWORD(offsetof(FILE_RENAME_INFO, FileName) + (folderUnits + c.bufferUnits) * sizeof(wchar_t));
        SetLastError(0);
        BOOL renamed = FoundSetFileInformationByHandle()(file, FileRenameInfo, info, size);
        DWORD error = GetLastError();
        CloseHandle(file);

        if (*c.renamedTo != '\0') {
            EXPECT_TRUE(renamed);
            EXPECT_EQ(ListFolder(folder_), BeforeWith({c.renamedTo}));
        } else {
            EXPECT_FALSE(renamed);
            EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(ListFolder(folder_), BeforeWith({"renamed.tmp"}));
        }
        for (const std::string& placed : placed_) RemoveFile(folder_ + placed);
        placed_.clear();
    }
}

struct BackupCase {
    const char* name;
    bool renameByHandleMissing;  // as before Vista: the temporary file is moved by name
};

TEST_F(SystemStandin, FirstSightBackupIsWholeUnderItsNameAndNothingElseStays) {
    const BackupCase cases[] = {
        {"renamed by handle", false},
        {"moved by name where rename by handle is missing", true},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::ResetSystem();
        if (c.renameByHandleMissing) standin::ReportMissing("SetFileInformationByHandle");
        std::vector<uint8_t> bytes = Pattern(BACKUP_SIZE, 7);
        WriteFirstSightBackup(4, bytes.data());

        std::vector<uint8_t> backup;
        ASSERT_TRUE(ReadWholeFile(BackupBesideModule(4), &backup));
        EXPECT_EQ(backup, bytes);
        EXPECT_EQ(ListFolder(folder_), BeforeWith({BareName(BackupBesideModule(4))}));
        std::vector<std::wstring> renames;
        if (!c.renameByHandleMissing) renames.push_back(WideOf(BackupBesideModule(4)));
        EXPECT_EQ(standin::Renames(), renames);
        RemoveBackups();
    }
}

// The temporary name is the program's own (process id, tick count, serial), but another program
// may have made a file of that name first: the program must take another name and leave that
// file as it was, never open it.
TEST_F(SystemStandin, TemporaryNameTakenByAnotherFileIsLeftAlone) {
    const DWORD TICKS = 0x00C0FFEE;
    standin::FixTickCount(TICKS);
    // A first backup shows the serial the program is at: its temporary file is the one file of
    // that form in the folder when it is renamed.
    std::string seen;
    standin::BeforeRename([&] {
        for (const std::string& name : ListFolder(folder_)) {
            if (name.compare(0, 3, "mvb") == 0) seen = name;
        }
    });
    std::vector<uint8_t> first = Pattern(BACKUP_SIZE, 1);
    WriteFirstSightBackup(5, first.data());
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "mvb%08lx-%08lx-", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(TICKS));
    ASSERT_EQ(seen.compare(0, std::string(prefix).size(), prefix), 0) << seen;
    unsigned long serial = std::strtoul(seen.c_str() + std::string(prefix).size(), nullptr, 16);

    // The next serial's name, taken.
    char taken[64];
    std::snprintf(taken, sizeof taken, "%s%08lx.tmp", prefix, serial + 1);
    Place(taken, ANOTHER_PROGRAMS_FILE);
    standin::BeforeRename(nullptr);
    std::vector<uint8_t> second = Pattern(BACKUP_SIZE, 2);
    WriteFirstSightBackup(6, second.data());

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(folder_ + taken, &bytes)) << "the other program's file is gone";
    EXPECT_EQ(bytes, ANOTHER_PROGRAMS_FILE);
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(6), &bytes));
    EXPECT_EQ(bytes, second);
    EXPECT_EQ(ListFolder(folder_),
              BeforeWith({taken, BareName(BackupBesideModule(5)), BareName(BackupBesideModule(6))}));
}

// Between the temporary file and its rename another program creates a file under the backup
// name: the rename must fail rather than replace it, and the temporary file go.
TEST_F(SystemStandin, BackupNameTakenBeforeTheRenameKeepsTheOtherFile) {
    std::string backupName = BareName(BackupBesideModule(7));
    standin::BeforeRename([&] { Place(backupName, ANOTHER_PROGRAMS_FILE); });
    std::vector<uint8_t> bytes = Pattern(BACKUP_SIZE, 3);
    WriteFirstSightBackup(7, bytes.data());

    EXPECT_EQ(standin::Renames(), std::vector<std::wstring>{WideOf(BackupBesideModule(7))});
    std::vector<uint8_t> backup;
    ASSERT_TRUE(ReadWholeFile(BackupBesideModule(7), &backup));
    EXPECT_EQ(backup, ANOTHER_PROGRAMS_FILE);
    EXPECT_EQ(ListFolder(folder_), BeforeWith({backupName})) << "no temporary file stays";
}

struct DllSearchCase {
    const char* name;
    std::vector<std::string> missing;
    bool defaultFails;
    std::vector<std::string> calls;
};

TEST_F(SystemStandin, DllSearchLeavesOnlyTheSystemFolderOrAtLeastDropsTheCurrentOne) {
    const DllSearchCase cases[] = {
        {"Windows 8 on, or 7 with KB2533623", {}, false, {"SetDefaultDllDirectories 0x00000800"}},
        {"SetDefaultDllDirectories refuses", {}, true,
         {"SetDefaultDllDirectories 0x00000800: error 87", "SetDllDirectoryW \"\""}},
        {"Vista and 7 without the update", {"SetDefaultDllDirectories"}, false, {"SetDllDirectoryW \"\""}},
        {"neither", {"SetDefaultDllDirectories", "SetDllDirectoryW"}, false, {}},
    };
    for (const DllSearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::ResetSystem();
        for (const std::string& name : c.missing) standin::ReportMissing(name);
        standin::FailSetDefaultDllDirectories(c.defaultFails);
        RestrictDllSearch();
        EXPECT_EQ(standin::DllSearchCalls(), c.calls);
    }
}

namespace {

std::vector<std::wstring> ColumnTitles() {
    std::vector<std::wstring> titles;
    for (int i = 0;; ++i) {
        wchar_t title[64] = L"";
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = title;
        column.cchTextMax = int(sizeof title / sizeof title[0]);
        if (!SendMessageW(g_list, LVM_GETCOLUMNW, WPARAM(i), LPARAM(&column))) break;
        titles.push_back(title);
    }
    return titles;
}

}  // namespace

// Should the system fail to convert from code page 932, every byte of a text becomes one unit:
// the English texts, all ASCII, still read right on the buttons, the columns and the boxes.
TEST_F(SystemStandin, EnglishReadsRightWhereThe932ConversionFails) {
    standin::AddDisk(standin::Disk(1, ImageOf(InactiveNtfsTable(), 8192)));
    ResetBoxes();
    ASSERT_NE(OpenMainDialog(), nullptr);
    ApplyLanguage(false);  // the Japanese captions first, through a working conversion
    ASSERT_EQ(ControlText(IDC_REWRITE), L"書き換え");

    standin::FailCodePage932(true);
    ApplyLanguage(true);
    RefreshPartitionList();
    EXPECT_EQ(ControlText(IDC_REWRITE), L"ReWrite");
    EXPECT_EQ(ControlText(IDC_RELOAD), L"ReLoad");
    EXPECT_EQ(ControlText(IDC_RELEASE), L"Release");
    EXPECT_EQ(ColumnTitles(), (std::vector<std::wstring>{L"Drive", L"Active", L"Size", L"Type", L"Explanation"}));
    ResetBoxes();
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("07");
    Click(IDC_REWRITE);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, L"ERROR");
    EXPECT_EQ(g_boxes[0].shownText, L"Same Value, not changed");
    EXPECT_GT(standin::RefusedConversions(), 0u) << "the conversion was asked for and failed";
}

// The dpi is looked up once a process, so this runs in a process of its own (the CTest entry
// standin_dpi_fallback, at 144 dpi): before Windows 10 1607 there is no GetDpiForWindow, and the
// columns follow the screen's logical pixels instead.
TEST(FreshProcess, WithoutGetDpiForWindowTheColumnsFollowTheScreen) {
    ASSERT_TRUE(standin::Install());
    standin::Reset();
    standin::ReportMissing("GetDpiForWindow");
    RemoveAllDriveImages();
    standin::AddDisk(standin::Disk(1, ImageOf(InactiveNtfsTable(), 8192)));
    ResetBoxes();
    ASSERT_NE(OpenMainDialog(), nullptr);
    const std::vector<std::string>& lookedUp = standin::LookedUp();
    ASSERT_NE(std::find(lookedUp.begin(), lookedUp.end(), "GetDpiForWindow"), lookedUp.end())
        << "the window's dpi was looked up before this test: run it in a process of its own";

    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const char* expected = std::getenv("MORVANE_EXPECT_DPI");
    EXPECT_EQ(dpi, expected != nullptr ? std::atoi(expected) : 96) << "the prefix's dpi";
    EXPECT_EQ(WindowDpi(g_dialog), unsigned(dpi));
    const int WIDTHS_AT_96[] = {64, 48, 64, 40, 216};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(int(SendMessageW(g_list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0)), MulDiv(WIDTHS_AT_96[i], dpi, 96)) << i;
    }
    CloseMainDialog();
    standin::Reset();
}

// Before Vista there is no rename by handle: a copy is closed and moved by name, which never
// replaces a file either, so a second copy within one second still takes a name of its own.
TEST_F(SystemStandin, CopiesAreMovedByNameWhereRenameByHandleIsMissing) {
    InChangeFolder();
    standin::ReportMissing("SetFileInformationByHandle");
    const UtcTime when = {2026, 12, 22, 7, 15, 30};
    const std::vector<uint8_t> first = Pattern(512, 3);
    const std::vector<uint8_t> second = Pattern(512, 9);
    std::vector<std::string> names;
    for (const std::vector<uint8_t>* bytes : {&first, &second}) {
        ChangeFiles files;
        ASSERT_TRUE(OpenChangeFiles(&files));
        char name[COPY_NAME_SIZE];
        EXPECT_TRUE(SaveSectorCopy(&files, 2, when, bytes->data(), 512, name, sizeof name));
        CloseChangeFiles(&files);
        names.push_back(name);
        placed_.push_back(name);
    }
    const char* stem = CHANGE_STEM;
    EXPECT_EQ(names, (std::vector<std::string>{std::string(stem) + "2-20261222-071530.dat",
                                               std::string(stem) + "2-20261222-071530-2.dat"}));
    std::vector<uint8_t> read;
    ASSERT_TRUE(ReadWholeFile(folder_ + names[0], &read));
    EXPECT_EQ(read, first);
    ASSERT_TRUE(ReadWholeFile(folder_ + names[1], &read));
    EXPECT_EQ(read, second);
    placed_.push_back(std::string(stem) + "-changes.txt");
    EXPECT_EQ(ListFolder(folder_), BeforeWith({names[0], names[1], std::string(stem) + "-changes.txt"}))
        << "no temporary file stays";
    EXPECT_TRUE(standin::Renames().empty());
}

// The folder may be writable by others, and a link there would let the elevated program write or
// read a file named elsewhere: a record or a copy that is a reparse point is refused, on the
// handle, and nothing is written through it or left beside it.
TEST_F(SystemStandin, ChangeFilesThatAreReparsePointsAreNeitherWrittenNorRead) {
    InChangeFolder();
    const char* stem = CHANGE_STEM;
    const std::string record = std::string(stem) + "-changes.txt";
    const std::string copy = std::string(stem) + "2-20261222-071530.dat";
    const std::vector<uint8_t> elsewhere = Pattern(512, 5);
    Place("elsewhere.dat", elsewhere);
    // What the links themselves hold: an open that does not follow them reaches these bytes.
    Place(record, ANOTHER_PROGRAMS_FILE);
    Place(copy, Pattern(512, 4));
    char text[64];
    size_t length = 0;
    bool cut = false;
    uint8_t sector[512];
    uint64_t size = 0;
    ASSERT_TRUE(ReadChangeRecord(text, sizeof text, &length, &cut)) << "read while they are ordinary files";
    ASSERT_TRUE(ReadSectorCopy(copy.c_str(), sector, sizeof sector, &size));

    for (const std::string& name : {record, copy}) {
        standin::FileModel link;
        link.label = name;
        link.reparsePoint = true;
        link.target = WideOf(folder_ + "elsewhere.dat");
        standin::ModelFile(WideOf(folder_ + name), link);
    }
    const std::vector<std::string> placed = ListFolder(folder_);
    ChangeFiles files;
    EXPECT_FALSE(OpenChangeFiles(&files));
    EXPECT_EQ(files.record, nullptr);
    EXPECT_EQ(files.temporary, nullptr);
    EXPECT_FALSE(ReadChangeRecord(text, sizeof text, &length, &cut));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(ReadSectorCopy(copy.c_str(), sector, sizeof sector, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(standin::CallsText(), "") << "nothing written or flushed through a link";

    // Ordinary files again, so that the test's reads see the links' own bytes.
    standin::Reset();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(folder_ + record, &bytes));
    EXPECT_EQ(bytes, ANOTHER_PROGRAMS_FILE);
    ASSERT_TRUE(ReadWholeFile(folder_ + "elsewhere.dat", &bytes));
    EXPECT_EQ(bytes, elsewhere);
    EXPECT_EQ(ListFolder(folder_), placed) << "no temporary file stays";
}

// A record line is on the disk before the call returns, so that a change never reaches a disk
// without the line that tells how to take it back; a line the system may still hold only in
// memory is reported as not kept.
TEST_F(SystemStandin, EveryRecordLineIsFlushedAsItIsAppended) {
    InChangeFolder();
    const char* stem = CHANGE_STEM;
    const std::string record = std::string(stem) + "-changes.txt";
    placed_.push_back(record);
    standin::FileModel watched;
    watched.label = "record";
    standin::ModelFile(WideOf(folder_ + record), watched);
    ChangeFiles files;
    ASSERT_TRUE(OpenChangeFiles(&files));
    EXPECT_TRUE(AppendChangeLine(&files, "first"));
    EXPECT_TRUE(AppendChangeLine(&files, std::string(3000, 'L').c_str()));
    EXPECT_EQ(standin::Calls(), (std::vector<std::string>{"write record +3", "flush record", "write record +7",
                                                          "flush record", "write record +3000",
                                                          "write record +2", "flush record"}))
        << "the mark, then each line flushed whole";

    watched.flushFails = true;
    standin::ModelFile(WideOf(folder_ + record), watched);
    EXPECT_FALSE(AppendChangeLine(&files, "second"));
    CloseChangeFiles(&files);
}
