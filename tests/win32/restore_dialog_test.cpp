// Restore table through the real dialog over the stand-in: a table saved from the disk, the disk
// changed since, the table put back (every volume of the disk locked, only the sectors that
// differ written) and taken back by Ctrl+Z, on 512- and 4096-byte sectors; a restore stopped after
// each of its writes and taken back; and every refusal's box in both languages, nothing written.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/gpt/gpt.h"
#include "core/table/table_checks.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/main_dialog.h"
#include "ui/restore_flow.h"

namespace {

constexpr unsigned DRIVE = 1;
const wchar_t* const REWROTE = L"Rewrote";

uint64_t SectorsOf(unsigned size) { return size == 512 ? 16384 : 2048; }  // 8 MB

// Two partitions saved; the disk then loses the second, its first gets hidden and a third comes.
GptImage Saved(unsigned size) {
    const uint64_t mb = (1 << 20) / size;
    GptImage image(size, SectorsOf(size));
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, 0, u"Data").Use(1, LINUX_FS, 2 * mb, 3 * mb - 1, 0, u"\u30C7\u30FC\u30BF");
    return image;
}
GptImage Changed(unsigned size) {
    const uint64_t mb = (1 << 20) / size;
    GptImage image = Saved(size);
    for (bool primary : {true, false}) std::memset(image.Entry(primary, 1), 0, image.entrySize);
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, GPT_ATTRIBUTE_HIDDEN, u"Data").Use(2, EFI_SYSTEM, 3 * mb, 4 * mb - 1);
    return image;
}

std::vector<uint64_t> TableSectors(const GptImage& image) {
    std::vector<uint64_t> sectors;
    for (uint64_t s = 0; s < 2 + image.arraySectors; ++s) sectors.push_back(s);
    for (uint64_t s = image.sectors - 1 - image.arraySectors; s < image.sectors; ++s) sectors.push_back(s);
    return sectors;
}

void PutImage(const GptImage& image) {
    for (uint64_t s : TableSectors(image)) {
        const uint8_t* at = image.bytes.data() + s * image.sectorSize;
        standin::PutDiskBytes(DRIVE, s * image.sectorSize, std::vector<uint8_t>(at, at + image.sectorSize));
    }
}

bool DiskHoldsTable(const GptImage& image) {
    for (uint64_t s : TableSectors(image)) {
        const uint8_t* at = image.bytes.data() + s * image.sectorSize;
        if (standin::DiskBytes(DRIVE, s * image.sectorSize, image.sectorSize) !=
            std::vector<uint8_t>(at, at + image.sectorSize)) {
            return false;
        }
    }
    return true;
}

bool ToString(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
    return true;
}

// The file Save table writes for image, as the system says of the disk (identity), or changed.
TableImage g_table;
TableCheck g_check;
struct ImageContext {
    const GptImage* image;
};
bool ReadImage(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
    const GptImage& image = *static_cast<ImageContext*>(context)->image;
    if (lba + count > image.sectors) return false;
    std::memcpy(buffer, image.bytes.data() + lba * image.sectorSize, size_t(count) * image.sectorSize);
    return true;
}
std::string FileOf(const GptImage& image, const DiskIdentity& identity, bool withProblems = true) {
    ImageContext context = {&image};
    ReadTableImage(DRIVE, identity, image.sectorSize, image.sectors, ReadImage, &context, &g_table);
    CheckTable(g_table, &g_check);
    if (!withProblems) g_check = TableCheck{};
    std::string text;
    WriteTableText(g_table, g_check, UtcTime{2026, 12, 22, 7, 15, 30}, ReportLanguage::English, ToString, &text);
    return text;
}

std::wstring g_chosen;
std::wstring g_title;
BOOL WINAPI ChooseForTest(OPENFILENAMEW* dialog) {
    g_title = dialog->lpstrTitle != nullptr ? dialog->lpstrTitle : L"";
    if (g_chosen.empty() || g_chosen.size() >= dialog->nMaxFile) return FALSE;
    std::memcpy(dialog->lpstrFile, g_chosen.c_str(), (g_chosen.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

std::string TempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

std::wstring Wide(const std::string& text) {
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, MAX_PATH);
    return wide;
}

class RestoreDialog : public ::testing::Test {
protected:
    void Start(unsigned size) {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        standin::DiskModel disk = standin::Disk(DRIVE, {}, size);
        disk.size = SectorsOf(size) * size;
        standin::AddDisk(disk);
        size_ = size;
        PutImage(Saved(size));
        volume_ = standin::AddVolume({{DRIVE, 1ull << 20, 1ull << 20}});
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        // What the system says of this disk, as Save table would write it.
        DriveHold drive(OpenDriveForScan(DRIVE));
        ReportDiskIdentity(drive.Get(), &identity_);
        OpenTableFileDialog = ChooseForTest;
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        OpenTableFileDialog = nullptr;
        g_chosen.clear();
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        RemoveChangeFiles();
        DeleteFileA(TempPath("saved.txt").c_str());
        InitBackupNamePattern();
    }
    // Restore table on the disk's first row with this file's text; boxes answered as given.
    void RestoreWith(const std::string& text, const std::vector<int>& answers = {}) {
        std::string path = TempPath("saved.txt");
        WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
        g_chosen = Wide(path);
        RefreshPartitionList();
        ResetBoxes();
        standin::ClearCalls();
        AnswerBoxesWith(answers);
        SelectRow(RowOf("disk1-0"));
        Command(IDM_RESTORE_TABLE);
    }
    std::wstring DiskLine() const {
        return L"\n(ATA STANDIN DISK, 8.00M, SATA)";
    }

    unsigned size_ = 512;
    unsigned volume_ = 0;
    DiskIdentity identity_ = {};
};

}  // namespace

TEST_F(RestoreDialog, PutsTheSavedTableBackAndCtrlZTakesItBack) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        Start(size);
        const std::string file = FileOf(Saved(size), identity_);
        PutImage(Changed(size));
        RestoreWith(file);
        EXPECT_EQ(g_title, L"Restore table");
        std::vector<std::wstring> texts = BoxTexts();
        ASSERT_EQ(texts.size(), 2u) << (texts.empty() ? L"" : texts[0]);
        const unsigned total = size == 512 ? 67u : 11u;
        const std::wstring head = L"Restore the table of PhysicalDrive1 from saved.txt?\n4 of its " +
                                  std::to_wstring(total) + L" sectors differ and are written:" + DiskLine() + L"\n";
        EXPECT_EQ(texts[0].substr(0, head.size()), head);
        // Partition 1 hidden, 2 gone, 3 new: each now and after, in the file's format.
        const std::wstring changes = texts[0].substr(head.size());
        EXPECT_NE(changes.find(L"now:   PhysicalDrive1p1 : start="), std::wstring::npos) << changes;
        EXPECT_NE(changes.find(L"after: PhysicalDrive1p2 : start="), std::wstring::npos) << changes;
        // The name as the file writes it, sfdisk's escapes and all.
        EXPECT_NE(changes.find(L"name=\"\\xe3\\x83\\x87\\xe3\\x83\\xbc\\xe3\\x82\\xbf\""), std::wstring::npos)
            << ::testing::PrintToString(changes);
        EXPECT_NE(changes.find(L"now:   PhysicalDrive1p3 : start="), std::wstring::npos) << changes;
        EXPECT_NE(changes.find(L"after: (none)"), std::wstring::npos) << changes;
        EXPECT_EQ(g_boxes[0].caption, L"Caution");
        EXPECT_EQ(texts[1], REWROTE);
        EXPECT_TRUE(DiskHoldsTable(Saved(size)));
        EXPECT_EQ(standin::CallsStartingWith("write disk1").size(), 4u) << standin::CallsText();
        EXPECT_FALSE(standin::IsVolumeLocked(volume_));

        ResetBoxes();
        PressCtrlWith('Z');
        texts = BoxTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], L"Undo the restore of the table of PhysicalDrive1 and write its 4 sectors back?" + DiskLine());
        EXPECT_EQ(texts[1], REWROTE);
        EXPECT_TRUE(DiskHoldsTable(Changed(size)));
        CloseMainDialog();
    }
}

TEST_F(RestoreDialog, StoppedAfterEachWriteAndTakenBack) {
    for (unsigned size : {512u, 4096u}) {
        for (unsigned taken = 1; taken < 4; ++taken) {
            SCOPED_TRACE(std::to_string(size) + " stopped after " + std::to_string(taken));
            Start(size);
            const std::string file = FileOf(Saved(size), identity_);
            PutImage(Changed(size));
            standin::SetWritesTaken(DRIVE, taken);
            RestoreWith(file);
            ASSERT_EQ(BoxTexts().size(), 2u);
            EXPECT_EQ(BoxTexts()[1].substr(0, 15), L"Fail to Rewrite");
            standin::SetWritesTaken(DRIVE, ~0u);
            ResetBoxes();
            PressCtrlWith('Z');
            ASSERT_EQ(BoxTexts().size(), 2u);
            // The box counts what is written back: the sectors the restore reached.
            EXPECT_EQ(BoxTexts()[0], L"Undo the restore of the table of PhysicalDrive1 and write its " +
                                         std::to_wstring(taken) + L" sectors back?" + DiskLine());
            EXPECT_EQ(BoxTexts()[1], REWROTE);
            EXPECT_TRUE(DiskHoldsTable(Changed(size)));
            CloseMainDialog();
        }
    }
}

namespace {

struct Refusal {
    const char* name;
    std::string (*file)(const DiskIdentity& identity, unsigned size);
    std::wstring english;
    std::wstring japanese;
    bool withDisk;  // the box ends with the disk's line
};

std::string SavedFile(const DiskIdentity& identity, unsigned size) { return FileOf(Saved(size), identity); }

}  // namespace

// Every refusal in its box, in both languages, with nothing opened for writing and nothing written.
TEST_F(RestoreDialog, EveryRefusalInItsBoxInBothLanguages) {
    const Refusal refusals[] = {
        {"an sfdisk dump",
         [](const DiskIdentity& identity, unsigned size) {
             std::string text = SavedFile(identity, size);
             size_t label = text.find("label:");
             return text.substr(label, text.find("# morvane-table:") - label);
         },
         L"saved.txt holds no exact copy of a table: restore it with sfdisk, not changed.",
         L"saved.txtにはテーブルの正確なコピーがありません。sfdiskで復元してください。書き換えません。", true},
        {"a changed CRC",
         [](const DiskIdentity& identity, unsigned size) {
             std::string text = SavedFile(identity, size);
             size_t digit = text.find("# 0000: ", text.find("role=primary-header")) + 8;
             text[digit] = text[digit] == '0' ? '1' : '0';
             return text;
         },
         L"saved.txt is damaged, not changed.", L"saved.txtは壊れているので書き換えません。", true},
        {"a cut file",
         [](const DiskIdentity& identity, unsigned size) {
             std::string text = SavedFile(identity, size);
             return text.substr(0, text.size() * 2 / 3);
         },
         L"saved.txt is damaged, not changed.", L"saved.txtは壊れているので書き換えません。", true},
        {"another disk",
         [](const DiskIdentity& identity, unsigned size) {
             DiskIdentity other = identity;
             other.hasModel = true;
             std::strcpy(other.model, "USB Flash Disk");
             return FileOf(Saved(size), other);
         },
         L"This table was saved from another disk (USB Flash Disk, 8.00M, SATA), not changed.",
         L"このテーブルは別のディスク（USB Flash Disk, 8.00M, SATA）から保存したものなので書き換えません。", false},
        {"another length",
         [](const DiskIdentity& identity, unsigned size) {
             DiskIdentity other = identity;
             other.length += size;
             return FileOf(Saved(size), other);
         },
         L"This table was saved from another disk (ATA STANDIN DISK, 8.00M, SATA), not changed.",
         L"このテーブルは別のディスク（ATA STANDIN DISK, 8.00M, SATA）から保存したものなので書き換えません。", false},
        {"another sector size",
         [](const DiskIdentity& identity, unsigned size) {
             unsigned other = size == 512 ? 4096 : 512;
             return FileOf(Saved(other), identity);
         },
         L"This table was saved from another disk (ATA STANDIN DISK, 8.00M, SATA), not changed.",
         L"このテーブルは別のディスク（ATA STANDIN DISK, 8.00M, SATA）から保存したものなので書き換えません。", false},
        {"a dynamic disk's table",
         [](const DiskIdentity& identity, unsigned size) {
             GptImage image = Saved(size);
             image.Use(4, "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", SectorsOf(size) / 2, SectorsOf(size) / 2 + 7);
             return FileOf(image, identity);
         },
         L"This is a dynamic disk's table, which only Windows manages, not changed.",
         L"これはWindowsだけが管理するダイナミックディスクのテーブルなので書き換えません。", true},
        {"a storage pool's table",
         [](const DiskIdentity& identity, unsigned size) {
             GptImage image = Saved(size);
             image.Use(4, "E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D", SectorsOf(size) / 2, SectorsOf(size) / 2 + 7);
             return FileOf(image, identity);
         },
         L"This is the table of a disk in a storage pool, which only Windows manages, not changed.",
         L"これはWindowsだけが管理する記憶域プールのディスクのテーブルなので書き換えません。", true},
        // A table whose array is too large to save: its file leaves the array out, and holds no
        // whole table.
        {"a table larger than a file holds",
         [](const DiskIdentity& identity, unsigned size) {
             GptImage image(size, SectorsOf(size), 256, 128);
             image.Use(0, BASIC_DATA, SectorsOf(size) / 4, SectorsOf(size) / 2);
             return FileOf(image, identity);
         },
         L"saved.txt is damaged, not changed.", L"saved.txtは壊れているので書き換えません。", true},
        {"a table that does not check",
         [](const DiskIdentity& identity, unsigned size) {
             GptImage image = Saved(size);
             const uint64_t mb = (1 << 20) / size;
             image.Use(2, LINUX_FS, mb + 8, 2 * mb);
             return FileOf(image, identity, false);
         },
         L"The table in saved.txt does not check, not changed.", L"saved.txtのテーブルに問題があるので書き換えません。",
         true},
        {"a table already on the disk",
         [](const DiskIdentity& identity, unsigned size) { return FileOf(Changed(size), identity); },
         L"The disk already holds this table.", L"ディスクはすでにこのテーブルのとおりです。", true},
    };
    for (unsigned size : {512u, 4096u}) {
        Start(size);
        PutImage(Changed(size));
        for (bool english : {true, false}) {
            ApplyLanguage(english);
            for (const Refusal& refusal : refusals) {
                SCOPED_TRACE(std::string(refusal.name) + (english ? " in English " : " in Japanese ") +
                             std::to_string(size));
                RestoreWith(refusal.file(identity_, size));
                std::vector<std::wstring> texts = BoxTexts();
                ASSERT_EQ(texts.size(), 1u);
                std::wstring expected = english ? refusal.english : refusal.japanese;
                if (refusal.withDisk) expected += DiskLine();
                // A table that does not check names its first problem under the disk.
                if (std::strcmp(refusal.name, "a table that does not check") == 0) {
                    EXPECT_EQ(texts[0].substr(0, expected.size()), expected);
                    EXPECT_GT(texts[0].size(), expected.size() + 1);
                } else {
                    EXPECT_EQ(texts[0], expected);
                }
                EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
                EXPECT_TRUE(DiskHoldsTable(Changed(size)));
            }
        }
        ApplyLanguage(true);
        CloseMainDialog();
    }
}

// A table that failed the checks when it was saved is put back as it was only once asked; Cancel
// writes nothing. A file that cannot be read, and a Cancel in the open dialog, change nothing.
TEST_F(RestoreDialog, ATableSavedAsItFailedIsAskedForAndAFileNotReadIsRefused) {
    Start(512);
    GptImage overlapping = Saved(512);
    overlapping.Use(2, LINUX_FS, 2056, 4096);
    const std::string file = FileOf(overlapping, identity_);
    RestoreWith(file, {IDCANCEL});
    ASSERT_EQ(BoxTexts().size(), 1u);
    const std::wstring asked =
        L"The table in saved.txt does not check, and the disk's own table did not in the same way when it was saved.\n"
        L"Restore it as it was saved?" + DiskLine() + L"\n";
    EXPECT_EQ(BoxTexts()[0].substr(0, asked.size()), asked);
    EXPECT_EQ(g_boxes[0].caption, L"WARNING");
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    RestoreWith(file, {IDOK, IDOK});
    ASSERT_EQ(BoxTexts().size(), 3u);
    EXPECT_EQ(BoxTexts()[2], REWROTE);
    EXPECT_TRUE(DiskHoldsTable(overlapping));

    g_chosen = Wide(TempPath("missing.txt"));
    ResetBoxes();
    SelectRow(RowOf("disk1-0"));
    Command(IDM_RESTORE_TABLE);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"missing.txt cannot be read, not changed." + DiskLine() +
                                                      L"\n(error 2)"}));
    g_chosen.clear();
    ResetBoxes();
    Command(IDM_RESTORE_TABLE);
    EXPECT_TRUE(g_boxes.empty());
}

// A partition that the restore makes Windows mount again gets back the letter its hide took, once
// the locks are let go, as a show gives it; Ctrl+Z of the restore takes it again, as the undo of
// a show does, and names it for the show after.
TEST_F(RestoreDialog, APartitionHiddenSinceGetsItsLetterBack) {
    Start(512);
    standin::MountVolume(volume_, L"G:\\");
    const std::string file = FileOf(Saved(512), identity_);
    RefreshPartitionList();
    SelectRow(RowOf("disk1-g1"));
    ResetBoxes();
    Command(IDM_HIDE);
    ASSERT_EQ(BoxTexts().size(), 2u);
    ASSERT_EQ(BoxTexts()[1], REWROTE) << standin::CallsText();
    EXPECT_TRUE(standin::MountPointsOf(volume_).empty());

    standin::SetArrival(volume_, 4, L"G:\\");
    RestoreWith(file);
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[1], REWROTE) << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(Saved(512)));
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();

    // Ctrl+Z hides it again, as the undo of a show does: its letter goes, and the Unhide after it
    // gives it back.
    ResetBoxes();
    PressCtrlWith('Z');
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[1], REWROTE) << standin::CallsText();
    EXPECT_TRUE(standin::MountPointsOf(volume_).empty()) << standin::CallsText();
    EXPECT_TRUE(standin::HasNoLetterEntry(volume_));
    standin::SetArrival(volume_, 0, L"");
    RefreshPartitionList();
    SelectRow(RowOf("disk1-g1"));
    ResetBoxes();
    Command(IDM_UNHIDE);
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[1], REWROTE) << standin::CallsText();
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();
}

// The confirmation and Ctrl+Z's in Japanese.
TEST_F(RestoreDialog, TheConfirmationAndTheUndoInJapanese) {
    Start(512);
    const std::string file = FileOf(Saved(512), identity_);
    PutImage(Changed(512));
    ApplyLanguage(false);
    RestoreWith(file);
    ASSERT_EQ(BoxTexts().size(), 2u);
    const std::wstring head =
        L"物理ドライブ1のテーブルをsaved.txtから復元していいですか？\n4個のセクター（全67個）が違うので書き込みます：" + DiskLine() +
        L"\n現在： PhysicalDrive1p1 : start=";
    EXPECT_EQ(BoxTexts()[0].substr(0, head.size()), head);
    EXPECT_NE(BoxTexts()[0].find(L"\n復元後：（なし）"), std::wstring::npos) << ::testing::PrintToString(BoxTexts()[0]);
    EXPECT_EQ(BoxTexts()[1], L"書き換えました");
    ResetBoxes();
    PressCtrlWith('Z');
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[0], L"物理ドライブ1のテーブルの復元を取り消して、4個のセクターを書き戻していいですか？" + DiskLine());
    EXPECT_TRUE(DiskHoldsTable(Changed(512)));
    ApplyLanguage(true);
}

namespace {

// Two basic-data partitions, both mounted, or both hidden.
GptImage TwoData(bool hidden) {
    const uint64_t mb = (1 << 20) / 512;
    const uint64_t attributes = hidden ? GPT_ATTRIBUTE_HIDDEN : 0;
    GptImage image(512, SectorsOf(512));
    image.Use(0, BASIC_DATA, mb, 2 * mb - 1, attributes, u"One").Use(1, BASIC_DATA, 2 * mb, 3 * mb - 1, attributes, u"Two");
    return image;
}

}  // namespace

// A restore that makes Windows stop mounting two partitions takes both letters once it is on the
// disk, as a hide takes one; Ctrl+Z gives both back once their volumes come again. A letter the
// system keeps is named in the box.
TEST_F(RestoreDialog, ARestoreThatHidesTwoPartitionsTakesBothLettersAndCtrlZGivesThemBack) {
    for (bool keepsOne : {false, true}) {
        SCOPED_TRACE(keepsOne ? "one letter kept" : "both taken");
        Start(512);
        PutImage(TwoData(false));
        const unsigned second = standin::AddVolume({{DRIVE, 2ull << 20, 1ull << 20}});
        standin::MountVolume(volume_, L"G:\\");
        standin::MountVolume(second, L"H:\\");
        const std::string file = FileOf(TwoData(true), identity_);
        if (keepsOne) standin::FailNext("DeleteVolumeMountPointW", ERROR_ACCESS_DENIED);
        RestoreWith(file);
        ASSERT_EQ(BoxTexts().size(), 2u);
        EXPECT_EQ(BoxTexts()[1],
                  keepsOne ? REWROTE + std::wstring(L"\nIts drive letter G: could not be removed; remove it in Disk Management.")
                           : REWROTE)
            << standin::CallsText();
        EXPECT_TRUE(DiskHoldsTable(TwoData(true)));
        EXPECT_EQ(standin::MountPointsOf(volume_), keepsOne ? std::vector<std::wstring>{L"G:\\"} : std::vector<std::wstring>{});
        EXPECT_TRUE(standin::MountPointsOf(second).empty());
        EXPECT_TRUE(standin::HasNoLetterEntry(second));

        // Hidden, the volumes are gone; put back, they come without a letter of their own.
        if (!keepsOne) standin::SetArrival(volume_, 0, L"");
        standin::SetArrival(second, 0, L"");
        ResetBoxes();
        PressCtrlWith('Z');
        ASSERT_EQ(BoxTexts().size(), 2u);
        EXPECT_EQ(BoxTexts()[0], L"Undo the restore of the table of PhysicalDrive1 and write its 4 sectors back?" + DiskLine());
        EXPECT_EQ(BoxTexts()[1], REWROTE) << standin::CallsText();
        EXPECT_TRUE(DiskHoldsTable(TwoData(false)));
        EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{L"G:\\"})) << standin::CallsText();
        EXPECT_EQ(standin::MountPointsOf(second), (std::vector<std::wstring>{L"H:\\"})) << standin::CallsText();
        CloseMainDialog();
    }
}
