// The machine's folder for the copies made by someone else first (any user may make a folder in
// the common application data folder), through the real dialog over the stand-in: the box names
// its owner and offers to move it aside unread; a new protected folder then keeps the way back.
// Cancel goes on as before, asking whether to change without a copy.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/fakes/disks.h"
#include "tests/win32/one_disk_dialog.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "tests/win32/windows_standin_security.h"
#include "tests/win32/windows_standin_system.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

const wchar_t* const REWROTE = L"Rewrote";
const wchar_t* const CONFIRM_HIDE =
    L"Can you rewrite PhysicalDrive1-Patition0 will be change from 0x07(7) to 0x17(23) ?\n(64.00M)";
const wchar_t* const CONFIRM_UNDO_HIDE =
    L"Undo the change to PhysicalDrive1, partition 0, from 0x17(23) back to 0x07(7)?\n(64.00M)";
const std::wstring COPY_NOT_SAVED = L"The sector could not be saved, so this change cannot be undone.\nChange it anyway?";
const std::wstring ASIDE_PREFIX = L"Morvane.untrusted-";
// A user of another machine's domain, whom the system here cannot name.
const wchar_t* const STRANGER = L"S-1-5-21-1-2-3-1001";

// The common application data folder, with its backslash.
std::string ProgramData() {
    std::string folder = ChangeFolder();
    folder.pop_back();
    return folder.substr(0, folder.rfind('\\') + 1);
}

// The folder as the boxes name it, without its last backslash.
std::wstring FolderInBox() {
    std::wstring folder = WideOf(ChangeFolder());
    return folder.substr(0, folder.size() - 1);
}

std::vector<std::string> AsideFolders() {
    std::vector<std::string> found;
    for (const std::string& name : ListFolder(ProgramData())) {
        if (name.compare(0, ASIDE_PREFIX.size(), Utf8Of(ASIDE_PREFIX)) == 0) found.push_back(name);
    }
    return found;
}

void RemoveAsideFolders() {
    for (const std::string& name : AsideFolders()) {
        const std::string folder = ProgramData() + name + "\\";
        for (const std::string& file : ListFolder(folder)) DeleteFileW(WideOf(folder + file).c_str());
        RemoveDirectoryW(WideOf(folder).c_str());
    }
}

std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    std::wstring out = ConvertSidToStringSidW(sid, &text) ? text : L"?";
    LocalFree(text);
    return out;
}

// The owner of the file or folder at path, as GetSecurityInfo gives it.
std::wstring OwnerOf(const std::string& path) {
    HANDLE h = CreateFileW(WideOf(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return L"(cannot open)";
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error =
        GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    CloseHandle(h);
    if (error != ERROR_SUCCESS) return L"(error " + std::to_wstring(error) + L")";
    std::wstring text = SidText(owner);
    LocalFree(descriptor);
    return text;
}

// A record and a copy, as a program without administrator rights would forge them: their bytes
// must never reach a disk, nor be read at all.
const std::string FORGED_RECORD =
    "\xEF\xBB\xBF" "2026-01-01 00:00:00 pending drive=1 rewrite entry=0 from=17 to=07 copy=morvane1-20260101-000000.dat\r\n";
const std::vector<uint8_t> FORGED_COPY(512, 0xEE);

// The folder made before the program by someone else, its owner that SDDL's (else as Wine gives
// it: the user who runs the test), with the forged files in it.
void MakeForeignFolder(const wchar_t* ownerSddl) {
    ASSERT_TRUE(CreateDirectoryW(WideOf(ChangeFolder()).c_str(), nullptr));
    if (ownerSddl != nullptr) {
        ASSERT_TRUE(standin::SetSecurityBySddl(WideOf(ChangeFolder()), ownerSddl));
    }
    WriteWholeFile(ChangeFolder() + "morvane-changes.txt", std::vector<uint8_t>(FORGED_RECORD.begin(), FORGED_RECORD.end()));
    WriteWholeFile(ChangeFolder() + "morvane1-20260101-000000.dat", FORGED_COPY);
}

// The forged files as they were made, in the folder at path.
void ExpectForgedFilesIn(const std::string& folder) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ListFolder(folder), (std::vector<std::string>{"morvane-changes.txt", "morvane1-20260101-000000.dat"}));
    ASSERT_TRUE(ReadWholeFile(folder + "morvane-changes.txt", &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), FORGED_RECORD);
    ASSERT_TRUE(ReadWholeFile(folder + "morvane1-20260101-000000.dat", &bytes));
    EXPECT_EQ(bytes, FORGED_COPY);
}

// The box's offer for that owner, with the aside name it gave; the name is taken from the box.
std::wstring Offer(const std::wstring& owner, const std::wstring& aside) {
    return L"The folder " + FolderInBox() + L" belongs to " + owner +
           L", who is not an administrator, so no copy can be kept there.\nMove it aside as " + aside +
           L" without reading anything in it, and make a new folder that only administrators can change?";
}
std::wstring AsideNameIn(const std::wstring& text) {
    size_t at = text.find(ASIDE_PREFIX);
    return at == std::wstring::npos ? L"(none)" : text.substr(at, ASIDE_PREFIX.size() + 15);
}

class ForeignFolderDialog : public OneDiskDialog {
protected:
    void Clean() override { RemoveAsideFolders(); }
};

}  // namespace

// OK moves the folder aside as it is, files and all, unread; a new folder owned by Administrators
// keeps this change's copy and record, and Ctrl+Z offers this change, never the forged one. By
// handle, and before Vista by name.
TEST_F(ForeignFolderDialog, AFolderSomeoneElseMadeIsMovedAsideAndANewOneKeepsTheWayBack) {
    for (bool byHandle : {true, false}) {
        SCOPED_TRACE(byHandle ? "renamed by its handle" : "moved by name");
        standin::ResetSystem();
        if (!byHandle) standin::ReportMissing("SetFileInformationByHandle");
        standin::PutDiskBytes(1, 0, before_);
        RefreshPartitionList();
        RemoveChangeFiles();
        RemoveAsideFolders();
        MakeForeignFolder((std::wstring(L"O:") + STRANGER + L"D:(A;OICI;FA;;;WD)").c_str());
        ResetBoxes();
        Hide();
        ASSERT_EQ(g_boxes.size(), 3u) << standin::CallsText();
        const std::wstring aside = AsideNameIn(g_boxes[1].text);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, Offer(STRANGER, aside), REWROTE}));
        EXPECT_EQ(g_boxes[1].style, UINT(MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST));
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), Hidden());

        EXPECT_EQ(AsideFolders(), std::vector<std::string>{Utf8Of(aside)});
        ExpectForgedFilesIn(ProgramData() + Utf8Of(aside) + "\\");
        EXPECT_EQ(OwnerOf(ProgramData() + Utf8Of(aside)), STRANGER) << "moved as it was";
        EXPECT_EQ(OwnerOf(ChangeFolder()), L"S-1-5-32-544") << "a new folder of the program's own";
        std::vector<std::string> kept = ListFolder(ChangeFolder());
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0], "morvane-changes.txt");

        ResetBoxes();
        AnswerBoxesWith({IDCANCEL});
        PressCtrlWith('Z');
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE})) << "this change, not the forged one";
    }
}

// Cancel leaves the folder as it is and asks, as before, whether to change without a copy: OK
// writes without one, Cancel writes nothing.
TEST_F(ForeignFolderDialog, CancelGoesOnWithoutACopyAsBefore) {
    const std::wstring reason =
        L"\nThe folder " + FolderInBox() + L" can be changed without administrator rights, so no copy is kept there.";
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer == IDOK ? "changed without a copy" : "not changed");
        RemoveChangeFiles();
        MakeForeignFolder((std::wstring(L"O:") + STRANGER).c_str());
        ResetBoxes();
        AnswerBoxesWith({IDOK, IDCANCEL, answer});
        Hide();
        ASSERT_GE(g_boxes.size(), 2u);
        std::vector<std::wstring> expected = {CONFIRM_HIDE, Offer(STRANGER, AsideNameIn(g_boxes[1].text)),
                                              COPY_NOT_SAVED + reason};
        if (answer == IDOK) expected.push_back(REWROTE);
        EXPECT_EQ(BoxTexts(), expected);
        EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), answer == IDOK ? Hidden() : before_);
        EXPECT_TRUE(AsideFolders().empty());
        ExpectForgedFilesIn(ChangeFolder());
    }
}

// The owner as the system names it ("DOMAIN\name"), else as its SID; in Japanese too, the name
// as it is, whatever the code page.
TEST_F(ForeignFolderDialog, TheBoxNamesTheOwner) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    PSID users = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-545", &users));
    ASSERT_TRUE(LookupAccountSidW(nullptr, users, name, &nameLength, domain, &domainLength, &use));
    LocalFree(users);
    const std::wstring usersName = std::wstring(domain) + L"\\" + name;
    const struct {
        const char* name;
        const wchar_t* ownerSddl;
        std::wstring shown;
    } cases[] = {
        {"a group the system names", L"O:BU", usersName},
        {"a user the system cannot name", L"O:S-1-5-21-1-2-3-1001", STRANGER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveChangeFiles();
        MakeForeignFolder(c.ownerSddl);
        ResetBoxes();
        AnswerBoxesWith({IDOK, IDCANCEL, IDCANCEL});
        Hide();
        ASSERT_EQ(g_boxes.size(), 3u) << LastBoxText();
        EXPECT_EQ(g_boxes[1].text, Offer(c.shown, AsideNameIn(g_boxes[1].text)));
    }
    ApplyLanguage(false);
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL, IDCANCEL});
    Hide();
    ASSERT_EQ(g_boxes.size(), 3u) << Utf8Of(LastBoxText());
    const std::wstring aside = AsideNameIn(g_boxes[1].text);
    EXPECT_EQ(g_boxes[1].text, L"フォルダー" + FolderInBox() + L"の所有者は管理者ではない" + STRANGER +
                                   L"なので、コピーを保存できません。\n中身を読まずに名前を" + aside +
                                   L"に変えて退避し、管理者だけが変更できるフォルダーを新しく作りますか？");
    ApplyLanguage(true);
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), before_);
}

// Where the folder cannot be moved aside (its new name is taken), or another folder took its place
// while the box was up, nothing is moved and the warning says so; Cancel writes nothing.
TEST_F(ForeignFolderDialog, AFolderThatCannotBeMovedAsideSaysSo) {
    // Every name the next ten seconds could give.
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME start;
    SystemTimeToFileTime(&now, &start);
    for (int second = 0; second < 10; ++second) {
        ULARGE_INTEGER at = {{start.dwLowDateTime, start.dwHighDateTime}};
        at.QuadPart += uint64_t(second) * 10000000u;
        FILETIME then = {at.LowPart, at.HighPart};
        SYSTEMTIME t;
        FileTimeToSystemTime(&then, &t);
        wchar_t aside[64];
        swprintf(aside, 64, L"Morvane.untrusted-%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond);
        CreateDirectoryW((WideOf(ProgramData()) + aside).c_str(), nullptr);
    }
    MakeForeignFolder((std::wstring(L"O:") + STRANGER).c_str());
    AnswerBoxesWith({IDOK, IDOK, IDCANCEL});
    Hide();
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[2].text,
              COPY_NOT_SAVED + L"\nThe folder " + FolderInBox() + L" could not be moved aside.\n(error 183)");
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), before_);
    ExpectForgedFilesIn(ChangeFolder());
    RemoveAsideFolders();

    // Another folder of the same owner in its place while the box is up (the first one moved
    // elsewhere): not the one the user was told of. In Japanese, this time.
    ApplyLanguage(false);
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDOK, IDCANCEL});
    WhileEachBoxIsUp([] {
        if (AsideNameIn(g_boxes.back().text) == L"(none)") return;
        MoveFileW(WideOf(ChangeFolder()).c_str(), WideOf(ProgramData() + "elsewhere").c_str());
        MakeForeignFolder((std::wstring(L"O:") + STRANGER).c_str());
    });
    Hide();
    ApplyLanguage(true);
    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[2].text, L"変更前のセクターを保存できませんでした。この変更は元に戻せなくなります。\n"
                               L"それでも書き換えますか？\nフォルダー" + FolderInBox() + L"を退避できませんでした。");
    EXPECT_TRUE(AsideFolders().empty());
    ExpectForgedFilesIn(ChangeFolder());
    ExpectForgedFilesIn(ProgramData() + "elsewhere\\");
    EXPECT_EQ(standin::DiskBytes(1, 0, COMPARED), before_);
    for (const std::string& file : ListFolder(ProgramData() + "elsewhere\\")) {
        DeleteFileW(WideOf(ProgramData() + "elsewhere\\" + file).c_str());
    }
    RemoveDirectoryW(WideOf(ProgramData() + "elsewhere").c_str());
}
