// The real dialog over the stand-in with a GPT disk: its partitions listed after the protective
// row, the menu's Hide and Unhide on basic data only, Ctrl+Z of a GPT change, ReWrite's change of
// a partition's type with its refusals and warnings,
// a damaged GPT or a table that does not check listed and refused, the warning of a hybrid MBR,
// and a change stopped between its writes taken back.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "core/changes/crc32.h"
#include "core/gpt/gpt_layout.h"
#include "platform/drive_io.h"
#include "resources/resource.h"
#include "tests/fakes/gpt_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

constexpr unsigned DRIVE = 1;
constexpr uint64_t SECTORS = 16384;  // 8 MB of 512-byte sectors
constexpr uint64_t HIDE = GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_NO_DRIVE_LETTER;

const wchar_t* const REWROTE = L"Rewrote";
const wchar_t* const DISK_LINE = L"\n(ATA STANDIN DISK, 8.00M, SATA)";

// A basic-data partition named "Data" with a volume on it, an EFI system partition, and a second
// basic-data partition named in Japanese that is hidden.
GptImage Image() {
    GptImage image(512, SECTORS);
    image.Use(0, BASIC_DATA, 2048, 4095, 0, u"Data")
        .Use(1, EFI_SYSTEM, 4096, 6143)
        .Use(2, BASIC_DATA, 6144, 8191, HIDE, u"\u30C7\u30FC\u30BF");
    return image;
}

// What a GPT of the image spans: sector zero, the primary header and array, the backup's.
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

// The table sectors of the disk, compared with those of an image.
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

GptImage WithAttributes(GptImage image, unsigned index, uint64_t attributes) {
    for (bool primary : {true, false}) GptImage::Put(image.Entry(primary, index) + 48, attributes, 8);
    image.Seal();
    return image;
}

std::wstring WideRowText(int row, int column) {
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(g_list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return text;
}

struct MenuState {
    bool hide;
    bool unhide;
};

MenuState MenuOf(const std::string& label) {
    SelectRow(RowOf(label));
    HMENU menu = BuildListMenu();
    MenuState state = {(GetMenuState(menu, IDM_HIDE, MF_BYCOMMAND) & MF_GRAYED) == 0,
                       (GetMenuState(menu, IDM_UNHIDE, MF_BYCOMMAND) & MF_GRAYED) == 0};
    DestroyMenu(menu);
    return state;
}

const std::wstring CONFIRM_HIDE = std::wstring(L"Hide PhysicalDrive1 partition 1 (Data)?") + DISK_LINE;
const std::wstring CONFIRM_UNDO_HIDE = std::wstring(L"Undo hiding PhysicalDrive1 partition 1 (Data)?") + DISK_LINE;

class GptDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin::Install());
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        standin::DiskModel disk = standin::Disk(DRIVE, {});
        disk.size = SECTORS * 512;
        standin::AddDisk(disk);
        PutImage(image_);
        volume_ = standin::AddVolume({{DRIVE, 2048ull * 512, 2048ull * 512}});
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        ApplyLanguage(true);
        RefreshPartitionList();
        ResetBoxes();
        standin::ClearCalls();
    }
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        RemoveChangeFiles();
        InitBackupNamePattern();
    }
    void HideFirst() {
        SelectRow(RowOf("disk1-g1"));
        Command(IDM_HIDE);
    }

    GptImage image_ = Image();
    unsigned volume_ = 0;
};

}  // namespace

TEST_F(GptDialog, ListsEveryPartitionAfterTheProtectiveRowWithItsNameWide) {
    std::vector<std::vector<std::string>> rows = ListRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "disk1-0");
    EXPECT_EQ(rows[0][3], "EE");
    const struct {
        const char* label;
        const char* status;
        const char* size;
        const char* type;
        const wchar_t* explanation;
    } expected[] = {
        {"disk1-g1", "----", "1.00M", "0700", L"Microsoft basic data \"Data\""},
        {"disk1-g2", "----", "1.00M", "EF00", L"EFI system partition"},
        {"disk1-g3", "Hidden", "1.00M", "0700", L"Microsoft basic data \"\u30C7\u30FC\u30BF\""},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(i) + 1][0], expected[i].label);
        EXPECT_EQ(rows[size_t(i) + 1][1], expected[i].status);
        EXPECT_EQ(rows[size_t(i) + 1][2], expected[i].size);
        EXPECT_EQ(rows[size_t(i) + 1][3], expected[i].type);
        EXPECT_EQ(WideRowText(i + 1, 4), expected[i].explanation);
    }
}

TEST_F(GptDialog, TheMenuOffersHideAndUnhideOnBasicDataByItsAttribute) {
    MenuState visible = MenuOf("disk1-g1");
    EXPECT_TRUE(visible.hide);
    EXPECT_FALSE(visible.unhide);
    MenuState efi = MenuOf("disk1-g2");
    EXPECT_FALSE(efi.hide);
    EXPECT_FALSE(efi.unhide);
    MenuState hidden = MenuOf("disk1-g3");
    EXPECT_FALSE(hidden.hide);
    EXPECT_TRUE(hidden.unhide);
    // The protective row keeps its MBR states: EE is neither hidden nor shown.
    MenuState protective = MenuOf("disk1-0");
    EXPECT_FALSE(protective.hide);
    EXPECT_FALSE(protective.unhide);
    // Release stays off on GPT rows.
    SelectRow(RowOf("disk1-g1"));
    EXPECT_FALSE(IsControlEnabled(IDC_RELEASE));
    // An item chosen where it is off does nothing.
    SelectRow(RowOf("disk1-g2"));
    Command(IDM_HIDE);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
}

namespace {

std::wstring WindowsOnly(const wchar_t* type) {
    return std::wstring(L"Partitions of type ") + type + L" are managed by Windows alone, not changed.";
}
const wchar_t* const SAME_VALUE = L"Same Value, not changed";

std::wstring NotACode(const wchar_t* shown) {
    return std::wstring(shown) + L" is not a GPT type code this program can use, not changed.";
}

// Partition number's entry in both copies with type and attributes, sealed.
GptImage Retyped(GptImage image, unsigned number, const char* type, uint64_t attributes) {
    std::vector<uint8_t> guid = GptImage::Guid(type);
    for (bool primary : {true, false}) {
        std::memcpy(image.Entry(primary, number - 1), guid.data(), 16);
        GptImage::Put(image.Entry(primary, number - 1) + 48, attributes, 8);
    }
    image.Seal();
    return image;
}

void TypeOnRow(const char* label, const char* typed) {
    SelectRow(RowOf(label));
    SetTypeEdit(typed);
    Click(IDC_REWRITE);
}

}  // namespace

// ReWrite on a GPT row takes four hexadecimal digits of a known type; anything else, a type only
// Windows manages, and the type it already has are refused in an error box before anything opens.
TEST_F(GptDialog, ReWriteOnAGptRowRefusesWhatItCannotWrite) {
    const struct {
        const char* label;
        const char* typed;
        std::wstring box;
    } cases[] = {
        {"disk1-g1", "17", NotACode(L"17")},
        {"disk1-g1", "", NotACode(L"")},
        {"disk1-g1", "  ", NotACode(L"")},
        {"disk1-g1", "700", NotACode(L"700")},
        {"disk1-g1", " 07000 ", NotACode(L"07000")},
        {"disk1-g1", "0x07", NotACode(L"0x07")},
        {"disk1-g1", "zzzz", NotACode(L"zzzz")},
        {"disk1-g1", "1234", NotACode(L"1234")},  // four digits of no type the program knows
        // A text that would pass for the box's own words or run past it: cut, its marks made '?'.
        {"disk1-g1", "%s%d\x01\x7F 1234567890123456789", NotACode(L"%s%d?? 123456789...")},
        {"disk1-g1", "0c01", WindowsOnly(L"0C01 Microsoft reserved")},
        {"disk1-g2", "4200", WindowsOnly(L"4200 Windows LDM data")},
        {"disk1-g3", "4201", WindowsOnly(L"4201 Windows LDM metadata")},
        {"disk1-g1", "4202", WindowsOnly(L"4202 Windows Storage Spaces")},
        {"disk1-g4", "0700", WindowsOnly(L"0C01 Microsoft reserved")},  // from the reserved partition
        // Types the list does not name ("????") are known by their GUID all the same.
        {"disk1-g5", "0700", WindowsOnly(L"Windows cluster metadata")},
        {"disk1-g6", "8300", WindowsOnly(L"Windows shadow copy")},
        {"disk1-g6", "4200", WindowsOnly(L"Windows shadow copy")},  // the old type's name first
        {"disk1-g1", "0700", SAME_VALUE},
        {"disk1-g2", " ef00", SAME_VALUE},
    };
    // A fourth partition, Microsoft reserved; a fifth of cluster metadata and a sixth a shadow copy.
    image_.Use(3, MS_RESERVED, 8192, 10239);
    image_.Use(4, CLUSTER_METADATA, 10240, 10751);
    image_.Use(5, "CADDEBF1-4400-4DE8-B103-12117DCF3CCF", 10752, 11263);
    PutImage(image_);
    RefreshPartitionList();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.typed);
        standin::ClearCalls();
        ResetBoxes();
        TypeOnRow(c.label, c.typed);
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{c.box}));
        EXPECT_EQ(g_boxes[0].caption, L"ERROR");
        EXPECT_EQ(g_boxes[0].style, 0x40010u);  // an error box, as every refusal
        EXPECT_TRUE(standin::CallsStartingWith("open").empty()) << standin::CallsText();
    }
    ApplyLanguage(false);
    RefreshPartitionList();
    const struct {
        const char* typed;
        const wchar_t* box;
    } japanese[] = {
        {"zz", L"zzはこのプログラムが扱えるGPTの種類コードではないので書き換えません"},
        {"4200", L"種類4200 Windows LDM dataのパーティションはWindowsだけが管理するので書き換えません"},
        {"0700", L"値が同じなので書き換えません"},
    };
    for (const auto& c : japanese) {
        ResetBoxes();
        TypeOnRow("disk1-g1", c.typed);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{c.box})) << c.typed;
    }
    EXPECT_TRUE(DiskHoldsTable(image_));
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
}

// The confirmation names the partition and both types, then the type's bits it clears; the change
// locks the volume, writes both copies backup first, and Ctrl+Z, confirmed on its own, puts the
// type and the bits back.
TEST_F(GptDialog, ReWriteChangesTheTypeAndCtrlZPutsItBack) {
    const uint64_t bits = GPT_ATTRIBUTE_REQUIRED | GPT_ATTRIBUTE_READ_ONLY | GPT_ATTRIBUTE_NO_DRIVE_LETTER;
    image_ = WithAttributes(image_, 0, bits);
    PutImage(image_);
    RefreshPartitionList();
    const std::wstring confirm =
        std::wstring(L"Change the type of PhysicalDrive1 partition 1 (Data) from 0700 Microsoft basic data to 8300 "
                     L"Linux filesystem?") + DISK_LINE + L"\nIts type's attribute bits 9000 are cleared.";
    TypeOnRow("disk1-g1", " 8300 ");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{confirm, REWROTE})) << standin::CallsText();
    EXPECT_EQ(g_boxes[0].caption, L"Caution");
    EXPECT_TRUE(DiskHoldsTable(Retyped(image_, 1, LINUX_FS, GPT_ATTRIBUTE_REQUIRED)));
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk1 @" + std::to_string((SECTORS - 33) * 512) + " +512",
                                       "write disk1 @" + std::to_string((SECTORS - 1) * 512) + " +512",
                                       "write disk1 @1024 +512", "write disk1 @512 +512", "refresh disk1",
                                       "unlock vol1"}))
        << standin::CallsText();
    EXPECT_EQ(ListRows()[1][3], "8300");

    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(),
              (std::vector<std::wstring>{std::wstring(L"Undo changing the type of PhysicalDrive1 partition 1 (Data) from "
                                                      L"0700 Microsoft basic data to 8300 Linux filesystem?") +
                                             DISK_LINE,
                                         REWROTE}))
        << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(image_));
    EXPECT_EQ(ListRows()[1][3], "0700");

    // In Japanese; a partition without a name is named by its type, and without bits set there is
    // no line for them. Cancel writes nothing.
    ApplyLanguage(false);
    RefreshPartitionList();
    standin::ClearCalls();
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    TypeOnRow("disk1-g3", "a503");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"物理ドライブ1のパーティション3（\u30C7\u30FC\u30BF）の種類を0700 Microsoft "
                                           L"basic dataからA503 FreeBSD UFSに書き換えていいですか？") +
                              DISK_LINE + L"\n種類固有の属性ビットC000は消去されます。"}));
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    EXPECT_TRUE(DiskHoldsTable(image_));
    ResetBoxes();
    TypeOnRow("disk1-g1", "8300");
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"物理ドライブ1のパーティション1（Data）の種類を0700 Microsoft basic dataから8300 "
                                           L"Linux filesystemに書き換えたのを取り消していいですか？") +
                              DISK_LINE,
                              L"書き換えました"}));
    EXPECT_TRUE(DiskHoldsTable(image_));
}

namespace {

const std::wstring WARN_EFI =
    L"Type EF00 marks the EFI system partition, from which the machine starts. Changing to or "
    L"from it can keep Windows or the machine from starting, or the partition from being read.\nRewrite anyway?";
const std::wstring WARN_RECOVERY =
    L"Type 2700 marks the Windows recovery partition. Changing to or from it can keep Windows or the "
    L"machine from starting, or the partition from being read.\nRewrite anyway?";

}  // namespace

// A change from or to EF00 or 2700 warns once for each, the old type first; Cancel at any box
// stops with nothing written.
TEST_F(GptDialog, TheEfiAndRecoveryTypesWarnOldFirstAndCancelStops) {
    const std::wstring confirm =
        std::wstring(L"Change the type of PhysicalDrive1 partition 2 (EFI system partition) from EF00 EFI system "
                     L"partition to 2700 Windows RE?") + DISK_LINE;
    const std::vector<std::wstring> all = {WARN_EFI, WARN_RECOVERY, confirm};
    for (size_t cancelAt = 0; cancelAt < all.size(); ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        std::vector<int> answers(cancelAt, IDOK);
        answers.push_back(IDCANCEL);
        standin::ClearCalls();
        ResetBoxes();
        AnswerBoxesWith(answers);
        TypeOnRow("disk1-g2", "2700");
        EXPECT_EQ(BoxTexts(), std::vector<std::wstring>(all.begin(), all.begin() + long(cancelAt) + 1));
        EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
        EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
    }
    EXPECT_EQ(g_boxes[0].caption, L"WARNING");
    EXPECT_EQ(g_boxes[0].style, 0x40031u);
    EXPECT_TRUE(DiskHoldsTable(image_));

    ResetBoxes();
    TypeOnRow("disk1-g2", "2700");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{WARN_EFI, WARN_RECOVERY, confirm, REWROTE}));
    EXPECT_TRUE(DiskHoldsTable(Retyped(image_, 2, "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", 0)));
    // To basic data from recovery: one warning, the old type's; to EF00 from basic data, the new one's.
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    TypeOnRow("disk1-g2", "0700");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, WARN_RECOVERY);
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    TypeOnRow("disk1-g1", "EF00");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{WARN_EFI}));

    ApplyLanguage(false);
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    TypeOnRow("disk1-g1", "EF00");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"種類EF00はパソコンが起動するEFIシステムパーティションを表します。"
                              L"この種類に、またはこの種類から書き換えると、Windowsやパソコンが起動しなくなったり、"
                              L"パーティションが読めなくなったりすることがあります。\nそれでも書き換えますか？"}));
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    TypeOnRow("disk1-g2", "0700");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text, L"種類2700はWindowsの回復パーティションを表します。"
                               L"この種類に、またはこの種類から書き換えると、Windowsやパソコンが起動しなくなったり、"
                               L"パーティションが読めなくなったりすることがあります。\nそれでも書き換えますか？");
}

// Bit 0 (required by the platform) is the partition's own and stays through a change of type; on
// basic data it keeps Windows from mounting the partition, which the confirmation says on a line of
// its own, and no drive letter is waited for or given.
TEST_F(GptDialog, AChangeToBasicDataKeepsBit0AndSaysWindowsDoesNotMountIt) {
    image_ = Retyped(image_, 2, RECOVERY, GPT_ATTRIBUTE_REQUIRED | GPT_ATTRIBUTE_NO_DRIVE_LETTER);
    PutImage(image_);
    RefreshPartitionList();
    const std::wstring confirm =
        std::wstring(L"Change the type of PhysicalDrive1 partition 2 (Windows RE) from 2700 Windows RE to 0700 "
                     L"Microsoft basic data?") + DISK_LINE + L"\nIts type's attribute bits 8000 are cleared."
        L"\nIts attribute bit 0 (required by the platform) stays set: Windows takes the partition for no volume and "
        L"does not mount it.";
    ResetBoxes();
    TypeOnRow("disk1-g2", "0700");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{WARN_RECOVERY, confirm, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(Retyped(image_, 2, BASIC_DATA, GPT_ATTRIBUTE_REQUIRED)));
    EXPECT_TRUE(standin::CallsStartingWith("set mount point").empty()) << standin::CallsText();
    EXPECT_TRUE(standin::Sleeps().empty()) << "no wait for a volume";
    // In Japanese; to a type other than basic data there is no such line.
    image_ = Retyped(image_, 2, RECOVERY, GPT_ATTRIBUTE_REQUIRED);
    PutImage(image_);
    ApplyLanguage(false);
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    TypeOnRow("disk1-g2", "0700");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text.substr(g_boxes[1].text.rfind(L'\n') + 1),
              L"属性ビット0（プラットフォームに必要）は設定されたままです。Windowsはこのパーティションをボリュームとして扱わず、"
              L"マウントしません。");
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    TypeOnRow("disk1-g2", "8300");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text.find(L"属性ビット0"), std::wstring::npos) << "to a type other than basic data";
    EXPECT_TRUE(DiskHoldsTable(image_));
}

// A hide, a show or a change of type changes the disk's table as an MBR rewrite does: on the disk
// of the running Windows with a BitLocker volume among its GPT partitions, each warns first.
TEST_F(GptDialog, BitLockerOnTheRunningSystemsDiskWarnsBeforeAGptEdit) {
    const std::wstring bitLocker =
        L"This disk holds the running Windows and a BitLocker volume. After the change Windows may ask for the "
        L"recovery key at the next start; suspend BitLocker first.\nRewrite anyway?";
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    standin::MountVolume(volume_, std::wstring(windows, 3));
    standin::PutDiskBytes(DRIVE, 2048 * 512, {0xEB, 0x58, 0x90, '-', 'F', 'V', 'E', '-', 'F', 'S', '-'});
    RefreshPartitionList();
    const struct {
        const char* name;
        void (*edit)();
    } edits[] = {
        {"hide", [] { SelectRow(RowOf("disk1-g1")); Command(IDM_HIDE); }},
        {"show", [] { SelectRow(RowOf("disk1-g3")); Command(IDM_UNHIDE); }},
        {"type change", [] { TypeOnRow("disk1-g3", "8300"); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        standin::ClearCalls();
        ResetBoxes();
        AnswerBoxesWith({IDCANCEL});
        e.edit();
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{bitLocker}));
        EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    }
    EXPECT_TRUE(DiskHoldsTable(image_));
    standin::MountVolume(volume_, L"");
}

TEST_F(GptDialog, HideLocksTheVolumeWritesBothCopiesAndCtrlZPutsThemBack) {
    HideFirst();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(WithAttributes(image_, 0, HIDE)));
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk1 @" + std::to_string((SECTORS - 33) * 512) + " +512",
                                       "write disk1 @" + std::to_string((SECTORS - 1) * 512) + " +512",
                                       "write disk1 @1024 +512", "write disk1 @512 +512", "refresh disk1",
                                       "unlock vol1"}))
        << standin::CallsText();
    EXPECT_EQ(ListRows()[1][1], "Hidden");
    // A copy of each changed sector in the change folder, named with its sector, holding it as it was.
    for (uint64_t sector : {SECTORS - 33, SECTORS - 1, uint64_t(2), uint64_t(1)}) {
        std::string mark = "1-s" + std::to_string(sector) + "-";
        std::string found;
        for (const std::string& name : ListFolder(ChangeFolder())) {
            if (name.find(mark) != std::string::npos && IsChangeFile(name)) found = name;
        }
        ASSERT_FALSE(found.empty()) << sector;
        HANDLE file = CreateFileA((ChangeFolder() + found).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        uint8_t bytes[600] = {};
        DWORD got = 0;
        ReadFile(file, bytes, sizeof bytes, &got, nullptr);
        CloseHandle(file);
        ASSERT_EQ(got, 512u) << found;
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 512),
                  std::vector<uint8_t>(image_.Sector(sector), image_.Sector(sector) + 512)) << found;
    }

    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(image_));
    EXPECT_EQ(ListRows()[1][1], "----");
    ResetBoxes();
    Command(IDM_UNDO);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"There is no change to undo."}));
}

// A program that could write the change files changes the primary header's copy and writes its new
// CRC into the record: the copy checks against the record, but it is not the disk but for the
// change's bytes, so Ctrl+Z refuses it and writes nothing.
TEST_F(GptDialog, ACopyChangedWithItsCrcIsRefusedAndNothingWritten) {
    HideFirst();
    ASSERT_EQ(g_boxes.back().text, REWROTE);
    // The primary header's copy, and the backup array's, whose name names the change.
    std::string copy;
    std::string change;
    const std::string first = "morvane1-s" + std::to_string(SECTORS - 33) + "-";
    for (const std::string& name : ListFolder(ChangeFolder())) {
        if (name.compare(0, 12, "morvane1-s1-") == 0) copy = name;
        if (name.compare(0, first.size(), first) == 0) change = name;
    }
    ASSERT_FALSE(copy.empty());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + copy, &bytes));
    char before[16];
    char after[16];
    std::snprintf(before, sizeof before, "crc32=%08x", unsigned(Crc32(bytes.data(), bytes.size())));
    bytes[GPT_HEADER_DISK_GUID] ^= 0x5A;
    std::snprintf(after, sizeof after, "crc32=%08x", unsigned(Crc32(bytes.data(), bytes.size())));
    WriteWholeFile(ChangeFolder() + copy, bytes);
    std::vector<uint8_t> record;
    ASSERT_TRUE(ReadWholeFile(ChangeFolder() + "morvane-changes.txt", &record));
    std::string text(record.begin(), record.end());
    size_t at = text.find(before, text.find(" pending " + copy + " "));
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 14, after);
    WriteWholeFile(ChangeFolder() + "morvane-changes.txt", std::vector<uint8_t>(text.begin(), text.end()));

    ResetBoxes();
    standin::ClearCalls();
    Command(IDM_UNDO);
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"The saved copy " + WideOf(change) +
                                                     L" is not what was saved, not undone."}));
    EXPECT_TRUE(standin::CallsStartingWith("write disk1").empty()) << standin::CallsText();
    EXPECT_TRUE(standin::CallsStartingWith("lock ").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(WithAttributes(image_, 0, HIDE)));
}

TEST_F(GptDialog, UnhideShowsAgainAndItsUndoHidesAgain) {
    SelectRow(RowOf("disk1-g3"));
    Command(IDM_UNHIDE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"Show PhysicalDrive1 partition 3 (\u30C7\u30FC\u30BF) again?") + DISK_LINE,
                              REWROTE}));
    EXPECT_TRUE(DiskHoldsTable(WithAttributes(image_, 2, 0)));
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"Undo showing PhysicalDrive1 partition 3 (\u30C7\u30FC\u30BF)?") + DISK_LINE,
                              REWROTE}));
    EXPECT_TRUE(DiskHoldsTable(image_));

    // Hide and then Unhide: the disk is byte for byte what it was.
    HideFirst();
    RefreshPartitionList();
    SelectRow(RowOf("disk1-g1"));
    ResetBoxes();
    Command(IDM_UNHIDE);
    ASSERT_EQ(LastBoxText(), REWROTE);
    EXPECT_TRUE(DiskHoldsTable(image_));
}

TEST_F(GptDialog, ACancelWritesNothingAndTheJapaneseBoxNamesThePartition) {
    ApplyLanguage(false);
    RefreshPartitionList();
    AnswerBoxesWith({IDCANCEL});
    HideFirst();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              std::wstring(L"物理ドライブ1のパーティション1（Data）を隠していいですか？") +
                              L"\n(ATA STANDIN DISK, 8.00M, SATA)"}));
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    EXPECT_TRUE(DiskHoldsTable(image_));
}

TEST_F(GptDialog, ADamagedGptIsMarkedAndNeverWritten) {
    struct Case {
        const char* what;
        void (*damage)(GptImage&);
        const wchar_t* why;
    } cases[] = {
        {"bad primary header CRC", [](GptImage& i) { i.Header(true)[16] ^= 1; },
         L"Its primary copy is damaged; the list shows the backup copy."},
        {"bad backup array CRC", [](GptImage& i) { i.Entry(false, 0)[60] ^= 1; },
         L"Its backup copy at the end of the disk is damaged or cannot be read."},
        {"copies disagree", [](GptImage& i) { i.Entry(false, 0)[55] = 0x40; i.Seal(false); },
         L"Its two copies do not say the same."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GptImage damaged = Image();
        c.damage(damaged);
        PutImage(damaged);
        RefreshPartitionList();
        std::vector<std::vector<std::string>> rows = ListRows();
        ASSERT_EQ(rows.size(), 4u);
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], "GPT!");
        standin::ClearCalls();
        ResetBoxes();
        HideFirst();
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  std::wstring(L"The GPT of PhysicalDrive1 does not check, not changed.\n") + c.why}));
        // ReWrite of a type says the same, after the checks of the code.
        ResetBoxes();
        TypeOnRow("disk1-g1", "8300");
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  std::wstring(L"The GPT of PhysicalDrive1 does not check, not changed.\n") + c.why}));
        EXPECT_TRUE(standin::CallsStartingWith("write").empty());
        EXPECT_TRUE(DiskHoldsTable(damaged));
    }
}

// Both copies check and agree, but the table they hold does not: listed, marked, and the box
// names the first problem with its partitions.
TEST_F(GptDialog, ATableThatDoesNotCheckIsMarkedAndNeverWritten) {
    struct Case {
        const char* what;
        void (*damage)(GptImage&);
        const wchar_t* english;
        const wchar_t* japanese;
    } cases[] = {
        {"overlap", [](GptImage& i) { i.Use(1, EFI_SYSTEM, 4000, 6143); }, L"Partitions 1 and 2 overlap.",
         L"パーティション1と2が重なっています。"},
        {"past the disk's end", [](GptImage& i) { i.Use(2, BASIC_DATA, 6144, SECTORS + 100, HIDE, u"x"); },
         L"Partition 3 lies outside the disk's usable sectors.",
         L"パーティション3がディスクの使用できる範囲の外にあります。"},
        {"ends before it starts", [](GptImage& i) { i.Use(1, EFI_SYSTEM, 6143, 4096); },
         L"Partition 2 ends before it starts.", L"パーティション2の終わりが始まりより前にあります。"},
        {"one unique GUID twice",
         [](GptImage& i) {
             for (bool primary : {true, false}) std::memcpy(i.Entry(primary, 2) + 16, i.Entry(primary, 0) + 16, 16);
             i.Seal();
         },
         L"Partitions 1 and 3 have the same unique GUID.", L"パーティション1と3の固有GUIDが同じです。"},
        {"the backup's array over the primary's",
         [](GptImage& i) {
             GptImage::Put(i.Header(false) + 72, 2, 8);
             i.ResealHeader(false);
         },
         L"Its header or its partition entry array is laid out wrongly.",
         L"ヘッダーまたはパーティションエントリ配列の配置が正しくありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GptImage damaged = Image();
        c.damage(damaged);
        PutImage(damaged);
        for (bool english : {true, false}) {
            ApplyLanguage(english);
            RefreshPartitionList();
            std::vector<std::vector<std::string>> rows = ListRows();
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(rows[0][1], "----");
            for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], "GPT!");
            standin::ClearCalls();
            ResetBoxes();
            HideFirst();
            const std::wstring expected =
                english ? std::wstring(L"The GPT of PhysicalDrive1 does not check, not changed.\n") + c.english
                        : std::wstring(L"物理ドライブ1のGPTが正しくないので書き換えません\n") + c.japanese;
            ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{expected}));
            EXPECT_EQ(g_boxes[0].caption, L"ERROR");
            EXPECT_TRUE(standin::CallsStartingWith("write").empty());
            EXPECT_TRUE(DiskHoldsTable(damaged));
        }
    }
}

// A GPT header that is there but that neither copy gives as a GPT: no partition row, so the
// protective row carries the mark, and its Hide says why.
TEST_F(GptDialog, AGptThatCannotBeReadMarksItsProtectiveRow) {
    GptImage damaged = Image();
    for (bool primary : {true, false}) {
        GptImage::Put(damaged.Header(primary) + 80, 100000, 4);
        damaged.ResealHeader(primary);
    }
    PutImage(damaged);
    for (bool english : {true, false}) {
        ApplyLanguage(english);
        RefreshPartitionList();
        std::vector<std::vector<std::string>> rows = ListRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], "disk1-0");
        EXPECT_EQ(rows[0][1], "GPT!");
        ResetBoxes();
        SelectRow(RowOf("disk1-0"));
        Command(IDM_HIDE);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  english ? L"The GPT of PhysicalDrive1 does not check, not changed.\n"
                                            L"Neither of its two copies can be read as a GPT."
                                          : L"物理ドライブ1のGPTが正しくないので書き換えません\n"
                                            L"二つのコピーのどちらもGPTとして読めません。"}));
    }
    // Marked in place of "Active", the protective entry still warns as the active one it is.
    damaged.bytes[0x1BE] = 0x80;
    PutImage(damaged);
    ApplyLanguage(true);
    RefreshPartitionList();
    EXPECT_EQ(ListRows()[0][1], "GPT!");
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("0E");
    ResetBoxes();
    AnswerBoxesWith({IDCANCEL});
    Click(IDC_REWRITE);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::wstring>{L"It's active patition, and very dangerous to rewrite.\nRealy rewrite ?"}));
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
}

namespace {

const std::wstring HYBRID_WARNING =
    L"This disk uses a hybrid MBR: its MBR entries and its GPT each describe the same partitions, and changing "
    L"one does not change the other.\nRewrite anyway?";

// The image with an NTFS entry beside the protective one, over partition 1's sectors, as hybrid
// tools write it.
GptImage HybridImage() {
    GptImage image = Image();
    const uint8_t ntfs[16] = {0x00, 0x00, 0x02, 0x00, 0x07, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0, 0, 0x00, 0x08, 0, 0};
    std::memcpy(&image.bytes[0x1CE], ntfs, 16);
    return image;
}

}  // namespace

// On a hybrid MBR a GPT edit, and a rewrite of an MBR entry other than the protective one, warn
// before the confirmation; Cancel at the warning writes nothing.
TEST_F(GptDialog, AHybridMbrWarnsBeforeAGptEditAndAnMbrRewrite) {
    image_ = HybridImage();
    PutImage(image_);
    RefreshPartitionList();
    ASSERT_EQ(ListRows().size(), 5u);
    ASSERT_NE(RowOf("disk1-1"), -1);

    ResetBoxes();
    HideFirst();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{HYBRID_WARNING, CONFIRM_HIDE, REWROTE})) << standin::CallsText();
    EXPECT_EQ(g_boxes[0].caption, L"WARNING");
    EXPECT_EQ(g_boxes[0].style, 0x40031u);  // OK and Cancel, as every warning
    EXPECT_TRUE(DiskHoldsTable(WithAttributes(image_, 0, HIDE)));

    // A type change warns the same way, after the type's own warnings.
    RefreshPartitionList();
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    TypeOnRow("disk1-g1", "ef00");
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{WARN_EFI, HYBRID_WARNING}));

    // The MBR's own NTFS entry, hidden as 17.
    RefreshPartitionList();
    SelectRow(RowOf("disk1-1"));
    ResetBoxes();
    Command(IDM_HIDE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              HYBRID_WARNING,
                              std::wstring(L"Can you rewrite PhysicalDrive1-Patition1 will be change from 0x07(7) to "
                                           L"0x17(23) ?") + DISK_LINE,
                              REWROTE}))
        << standin::CallsText();
    EXPECT_EQ(standin::DiskBytes(DRIVE, 0x1CE + 4, 1), std::vector<uint8_t>{0x17});

    // Cancelled at the warning, in Japanese: nothing more is asked, nothing written.
    ApplyLanguage(false);
    RefreshPartitionList();
    const std::vector<uint8_t> zero = standin::DiskBytes(DRIVE, 0, 512);
    for (const char* label : {"disk1-g1", "disk1-1"}) {
        SCOPED_TRACE(label);
        standin::ClearCalls();
        ResetBoxes();
        AnswerBoxesWith({IDCANCEL});
        SelectRow(RowOf(label));
        Command(IDM_UNHIDE);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  L"このディスクはハイブリッドMBRを使っています。MBRのエントリとGPTがそれぞれ同じパーティショ"
                                  L"ンを記録しているため、一方を変えてももう一方は変わりません。\nそれでも書き換えますか？"}));
        EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    }
    EXPECT_EQ(standin::DiskBytes(DRIVE, 0, 512), zero);

    // The protective entry itself: EE's own warning, then the confirmation, not the hybrid one.
    ApplyLanguage(true);
    RefreshPartitionList();
    SelectRow(RowOf("disk1-0"));
    SetTypeEdit("0E");
    ResetBoxes();
    AnswerBoxesWith({IDOK, IDCANCEL});
    Click(IDC_REWRITE);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0].text.rfind(L"Type EE marks the protective entry", 0), 0u) << g_boxes[0].text;
    EXPECT_EQ(g_boxes[1].text.rfind(L"Can you rewrite PhysicalDrive1-Patition0", 0), 0u) << g_boxes[1].text;
    EXPECT_EQ(standin::DiskBytes(DRIVE, 0, 512), zero);
}

TEST_F(GptDialog, AChangeStoppedBetweenItsWritesIsListedAndCtrlZPutsBothCopiesBack) {
    for (unsigned taken = 1; taken <= 4; ++taken) {
        SCOPED_TRACE(taken);
        PutImage(image_);
        RemoveChangeFiles();
        RefreshPartitionList();
        standin::SetWritesTaken(DRIVE, taken);
        ResetBoxes();
        HideFirst();
        ASSERT_EQ(g_boxes.size(), 2u);
        EXPECT_EQ(g_boxes[1].text, taken == 4 ? std::wstring(REWROTE)
                                              : std::wstring(L"Fail to Rewrite\nThe disk has been removed."));
        standin::SetWritesTaken(DRIVE, ~0u);
        // One copy still checks: the rows are listed from it, marked unless the change went whole.
        std::vector<std::vector<std::string>> rows = ListRows();
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1][1], taken == 4 ? "Hidden" : "GPT!");
        ResetBoxes();
        Command(IDM_UNDO);
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{CONFIRM_UNDO_HIDE, REWROTE})) << standin::CallsText();
        EXPECT_TRUE(DiskHoldsTable(image_));
        EXPECT_EQ(ListRows()[1][1], "----");
    }
}

TEST_F(GptDialog, AGptRowsTipNamesItsDiskAndItsSelectionOutlivesARebuild) {
    wchar_t text[INFOTIPSIZE] = L"left over";
    NMLVGETINFOTIPW tip = {};
    tip.hdr.hwndFrom = g_list;
    tip.hdr.idFrom = IDC_LIST;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = text;
    tip.cchTextMax = INFOTIPSIZE;
    tip.iItem = RowOf("disk1-g3");
    SendMessageW(g_dialog, WM_NOTIFY, IDC_LIST, LPARAM(&tip));
    EXPECT_EQ(std::wstring(text), L"ATA STANDIN DISK, 8.00M, SATA");

    SelectRow(RowOf("disk1-g3"));
    DEV_BROADCAST_DEVICEINTERFACE_W arrival = {};
    arrival.dbcc_size = sizeof arrival;
    arrival.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    SendMessageW(g_dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&arrival));
    WaitForDiskChanges();
    EXPECT_EQ(SelectedRow(), RowOf("disk1-g3"));
}

// A disk of 4096-byte sectors: its rows count those sectors, and a hide writes whole 4096-byte
// sectors at their own offsets, as such a disk takes nothing else.
TEST_F(GptDialog, A4096ByteSectorDiskIsListedAndHidden) {
    standin::DiskModel disk = standin::Disk(DRIVE, {}, 4096);
    disk.size = 2048ull * 4096;
    standin::AddDisk(disk);
    GptImage big(4096, 2048);
    big.Use(0, BASIC_DATA, 256, 511, 0, u"Data");
    for (uint64_t s : std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 2042, 2043, 2044, 2045, 2046, 2047}) {
        const uint8_t* at = big.bytes.data() + s * 4096;
        standin::PutDiskBytes(DRIVE, s * 4096, std::vector<uint8_t>(at, at + 4096));
    }
    RefreshPartitionList();
    std::vector<std::vector<std::string>> rows = ListRows();
    ASSERT_EQ(rows.size(), 2u) << standin::CallsText();
    EXPECT_EQ(rows[1][0], "disk1-g1");
    EXPECT_EQ(rows[1][2], "1.00M");
    standin::ClearCalls();
    ResetBoxes();
    HideFirst();
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Hide PhysicalDrive1 partition 1 (Data)?\n"
                              L"(ATA STANDIN DISK, 8.00M, SATA)",
                              REWROTE}))
        << standin::CallsText();
    EXPECT_TRUE(standin::CallsInclude({"write disk1 @" + std::to_string(2043ull * 4096) + " +4096",
                                       "write disk1 @" + std::to_string(2047ull * 4096) + " +4096",
                                       "write disk1 @8192 +4096", "write disk1 @4096 +4096"}))
        << standin::CallsText();
    GptImage hidden = WithAttributes(big, 0, HIDE);
    for (uint64_t s : std::vector<uint64_t>{1, 2, 2043, 2047}) {
        const uint8_t* at = hidden.bytes.data() + s * 4096;
        EXPECT_EQ(standin::DiskBytes(DRIVE, s * 4096, 4096), std::vector<uint8_t>(at, at + 4096)) << s;
    }
    EXPECT_EQ(ListRows()[1][1], "Hidden");
}

namespace {

const uint64_t BIG_TABLE[] = {0, 1, 2, 3, 4, 5, 2042, 2043, 2044, 2045, 2046, 2047};

// Disk 1 as 2048 sectors of 4096 bytes holding big's table.
void PutBigDisk(const GptImage& big) {
    standin::DiskModel disk = standin::Disk(DRIVE, {}, 4096);
    disk.size = 2048ull * 4096;
    standin::AddDisk(disk);
    for (uint64_t s : BIG_TABLE) {
        const uint8_t* at = big.bytes.data() + s * 4096;
        standin::PutDiskBytes(DRIVE, s * 4096, std::vector<uint8_t>(at, at + 4096));
    }
}

bool BigDiskHolds(const GptImage& big) {
    for (uint64_t s : BIG_TABLE) {
        const uint8_t* at = big.bytes.data() + s * 4096;
        if (standin::DiskBytes(DRIVE, s * 4096, 4096) != std::vector<uint8_t>(at, at + 4096)) return false;
    }
    return true;
}

}  // namespace

// On 4096-byte sectors a type change writes the four whole sectors at their own offsets, and
// Ctrl+Z, of the whole change or of one stopped after any of its writes, gives the table back.
TEST_F(GptDialog, A4096ByteSectorDiskHasItsTypeChangedAndPutBack) {
    GptImage big(4096, 2048);
    big.Use(0, BASIC_DATA, 256, 511, GPT_ATTRIBUTE_READ_ONLY, u"Data");
    PutBigDisk(big);
    RefreshPartitionList();
    ASSERT_EQ(ListRows().size(), 2u) << standin::CallsText();
    for (unsigned taken = 1; taken <= 4; ++taken) {
        SCOPED_TRACE(taken);
        standin::SetWritesTaken(DRIVE, taken);
        standin::ClearCalls();
        ResetBoxes();
        TypeOnRow("disk1-g1", "8300");
        ASSERT_EQ(g_boxes.size(), 2u);
        EXPECT_EQ(g_boxes[0].text, L"Change the type of PhysicalDrive1 partition 1 (Data) from 0700 Microsoft basic data "
                                   L"to 8300 Linux filesystem?\n(ATA STANDIN DISK, 8.00M, SATA)\n"
                                   L"Its type's attribute bits 1000 are cleared.");
        EXPECT_EQ(g_boxes[1].text, taken == 4 ? std::wstring(REWROTE)
                                              : std::wstring(L"Fail to Rewrite\nThe disk has been removed."));
        standin::SetWritesTaken(DRIVE, ~0u);
        if (taken == 4) {
            EXPECT_TRUE(standin::CallsInclude({"write disk1 @" + std::to_string(2043ull * 4096) + " +4096",
                                               "write disk1 @" + std::to_string(2047ull * 4096) + " +4096",
                                               "write disk1 @8192 +4096", "write disk1 @4096 +4096"}))
                << standin::CallsText();
            EXPECT_TRUE(BigDiskHolds(Retyped(big, 1, LINUX_FS, 0)));
        }
        ResetBoxes();
        Command(IDM_UNDO);
        ASSERT_EQ(g_boxes.size(), 2u) << standin::CallsText();
        EXPECT_EQ(g_boxes[1].text, REWROTE);
        EXPECT_TRUE(BigDiskHolds(big));
        EXPECT_EQ(ListRows()[1][3], "0700");
    }
}

namespace {

HANDLE g_gptHolder = INVALID_HANDLE_VALUE;

}  // namespace

// Another program holds the partition's volume: Retry, once it has let go, runs the GPT cycle again.
TEST_F(GptDialog, RetryAfterTheVolumeIsLetGoHidesThePartition) {
    g_gptHolder = CreateFileW(standin::VolumeOpenName(volume_).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(g_gptHolder, INVALID_HANDLE_VALUE);
    AnswerBoxesWith({IDOK, IDRETRY});
    WhileEachBoxIsUp([] {
        if (g_boxes.back().style != 0x40015) return;  // the in-use box: Retry and Cancel
        CloseHandle(g_gptHolder);
        g_gptHolder = INVALID_HANDLE_VALUE;
    });
    HideFirst();
    EXPECT_EQ(g_gptHolder, INVALID_HANDLE_VALUE);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              CONFIRM_HIDE, L"The disk is in use by another program, not changed.\nPlease close it and retry.",
                              REWROTE}))
        << standin::CallsText();
    EXPECT_TRUE(DiskHoldsTable(WithAttributes(image_, 0, HIDE)));
}
