// The real dialog over the stand-in with a disk of logical partitions: ReWrite and the menu's Hide
// on a logical row with the confirmation that names its number, the one byte written in its EBR
// and Ctrl+Z, the refusal of an extended type, the box of a chain that does not check, and Release
// not offered.
//
// The rows: where the scan does not list logical rows of its own, the test puts them into the
// list after the extended entry's row, and the listing (SetListedLogical) as the tests' own reader
// walks the disk; where it does, the test leaves its rows as they are.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "resources/resource.h"
#include "tests/fakes/logical_images.h"
#include "tests/win32/ui_harness.h"
#include "tests/win32/wine_disks.h"
#include "tests/win32/windows_standin.h"
#include "ui/language.h"
#include "ui/main_dialog.h"

namespace {

// The number is also spelled out in the row labels ("disk1-L5"), in the box texts
// ("PhysicalDrive1") and in the logged calls ("write disk1"), so changing it here alone breaks the
// comparisons.
constexpr unsigned DRIVE = 1;
const wchar_t* const REWROTE = L"Rewrote";
// Starts with a line break because the dialog puts the disk's description on a line of its own
// below the question; tests append it to the confirmation they expect.
const std::wstring DISK_LINE = L"\n(ATA STANDIN DISK, 64.00M, SATA)";

// Needs at least five texts, one for each column of the list. Inserting an item fills column 0
// only, so the other four are set one by one as subitems of the index the control returned.
void InsertRow(int at, const std::vector<std::string>& texts) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = at;
    item.pszText = const_cast<char*>(texts[0].c_str());
    int index = int(SendMessageA(g_list, LVM_INSERTITEMA, 0, LPARAM(&item)));
    for (int column = 1; column < 5; ++column) {
        item.iItem = index;
        item.iSubItem = column;
        item.pszText = const_cast<char*>(texts[size_t(column)].c_str());
        SendMessageA(g_list, LVM_SETITEMA, 0, LPARAM(&item));
    }
}

class LogicalDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin::Install()); }
    // The dialog closes first so that a handle it still held is released before the count, and the
    // log is read before Reset. The listing is emptied by hand because closing the dialog is not
    // relied on to do it; a leftover one would feed the next test.
    void TearDown() override {
        CloseMainDialog();
        EXPECT_EQ(standin::OpenHandleCount(), 0u) << standin::CallsText();
        standin::Reset();
        SetListedLogical(DRIVE, LogicalChains{});
        RemoveChangeFiles();
        InitBackupNamePattern();
    }

    // The disk, its volume over logical partition 5, and the dialog listing it.
    void Open(unsigned size = 512, bool activeLogical = false, bool hybrid = false) {
        // Assertions inside this helper end only the helper, not the calling test. Sector numbers
        // on the disk are the same for both sector sizes; byte offsets scale with size.
        standin::Reset();
        RemoveAllDriveImages();
        RemoveChangeFiles();
        // The hybrid case fills the third MBR entry: 0x1BE + 2 * 16 = 0x1DE, with the type at +4,
        // the first sector at +8 and the sector count at +12. Only the low byte of each number is
        // set, which is enough for 1 and 7.
        image_ = ChainDisk(size, 0x0F, activeLogical);
        // A protective entry beside the others: a hybrid MBR.
        if (hybrid) image_.bytes[0x1DE + 4] = 0xEE, image_.bytes[0x1DE + 8] = 1, image_.bytes[0x1DE + 12] = 7;
        standin::AddDisk(standin::Disk(DRIVE, image_.bytes, size));
        // Logical partition 5 has its EBR at sector 64 and its data in sectors 72 to 111. With
        // 512-byte sectors the volume therefore starts at byte 36864 and is 20480 bytes long.
        volume_ = standin::AddVolume({{DRIVE, 72ull * size, 40ull * size}});
        ResetBoxes();
        ASSERT_NE(OpenMainDialog(), nullptr);
        // The start language follows the user's locale; the tests compare English texts, so it is
        // fixed here.
        ApplyLanguage(true);
        List();
        // Boxes and calls of the start and of the first scan are dropped, so a test sees only what
        // it causes itself.
        ResetBoxes();
        standin::ClearCalls();
    }

    // A refresh, and the logical rows where the scan gives none.
    void List(const LogicalChains* chains = nullptr) {
        RefreshPartitionList();
        // As the disk is now: a change since the last listing shows in its row.
        LogicalChains listed = chains != nullptr ? *chains
                                                 : ChainsOf(standin::DiskBytes(DRIVE, 0, image_.bytes.size()),
                                                            image_.sectorSize);
        // The listing is set even when the rows are already there, so the rows and the data behind
        // them describe the same chains.
        SetListedLogical(DRIVE, listed);
        // One logical row is taken as proof that the scan lists them itself; inserting more would
        // double them.
        if (RowOf("disk1-L5") >= 0) return;
        // The extended partition is MBR entry 1, so its row is "disk1-1" and the logical rows go
        // right below it in chain order.
        int at = RowOf("disk1-1") + 1;
        for (unsigned i = 0; i < listed.count; ++i) {
            const LogicalPartition& part = listed.parts[i];
            // Two hex digits, high half first: 0x83 gives index 8 and index 3, so "83".
            char type[3] = {"0123456789ABCDEF"[part.typeCode >> 4], "0123456789ABCDEF"[part.typeCode & 15], 0};
            // The fault belongs to the whole chain and is looked up by the MBR entry the partition
            // lies under, so each row of a damaged chain is marked, and the mark wins over
            // "Active".
            bool damaged = listed.chains[part.extendedEntry].fault != ChainFault::None;
            // The size and the explanation are fixed filler; no test here compares them.
            InsertRow(at++, {"disk1-L" + std::to_string(part.number),
                             damaged ? "EBR!" : part.status == RowStatus::Active ? "Active" : "----", "0.02M", type,
                             "?"});
        }
    }

    // Selecting comes before typing because a selection puts the row's own type into the edit box
    // and would overwrite the code. The call log is cleared last, so afterwards it holds this one
    // attempt only. Tests that give no answers count on the boxes being confirmed.
    void RewriteRow(const std::string& label, const std::string& code, const std::vector<int>& answers = {}) {
        SelectRow(RowOf(label));
        SetTypeEdit(code);
        ResetBoxes();
        AnswerBoxesWith(answers);
        standin::ClearCalls();
        Click(IDC_REWRITE);
    }

    // Given a whole image, this also catches a stray write anywhere else on the disk.
    bool DiskIs(const std::vector<uint8_t>& bytes) { return standin::DiskBytes(DRIVE, 0, bytes.size()) == bytes; }

    // A placeholder until Open, or the golden test, puts the real disk here.
    LogicalDisk image_ = ChainDisk(512);
    unsigned volume_ = 0;
};

}  // namespace

// Run for both sector sizes, since the EBR's byte offset and the length of the write depend on it.
TEST_F(LogicalDialog, ReWriteConfirmsWithThePartitionsNumberWritesItsTypeByteAndCtrlZPutsItBack) {
    for (unsigned size : {512u, 4096u}) {
        SCOPED_TRACE(size);
        Open(size);
        ASSERT_GE(RowOf("disk1-L6"), 0);
        RewriteRow("disk1-L6", "93");
        // The whole list of boxes is compared, so an extra warning fails as well. 0x93 is 0x83
        // with 0x10 added, a change that brings no compatibility warning.
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  L"Can you rewrite PhysicalDrive1-Patition6 will be change from 0x83(131) to 0x93(147) ?" +
                                      DISK_LINE,
                                  REWROTE}))
            << standin::CallsText();
        // The expected disk is the original with one byte replaced.
        EXPECT_TRUE(DiskIs(WithByte(image_.bytes, image_.TypeOf6(), 0x93)));
        // Partition 6 has its EBR at sector 128: byte 65536 with 512-byte sectors, 524288 with
        // 4096-byte ones.
        const std::string ebr = std::to_string(128 * size);
        EXPECT_TRUE(standin::CallsInclude({"write disk1 @" + ebr + " +" + std::to_string(size), "refresh disk1"}))
            << standin::CallsText();
        // The disk is written in whole sectors, so the single changed byte goes out as one write
        // of the full EBR.
        EXPECT_EQ(standin::CallsStartingWith("write disk1").size(), 1u) << standin::CallsText();
        // A copy of the EBR, named with its sector.
        bool copied = false;
        // Only the start of the name is compared, drive and sector; what follows differs from run
        // to run.
        for (const std::string& name : ListFolder(ChangeFolder())) {
            copied = copied || name.find("morvane1-s128-") == 0;
        }
        EXPECT_TRUE(copied);

        // The rows are made again from the changed disk before the undo, whose confirmation names
        // partition 6 from the listing.
        List();
        ResetBoxes();
        standin::ClearCalls();
        Command(IDM_UNDO);
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  L"Undo the change to PhysicalDrive1, partition 6, from 0x93(147) back to 0x83(131)?" +
                                      DISK_LINE,
                                  REWROTE}))
            << standin::CallsText();
        EXPECT_TRUE(DiskIs(image_.bytes));
        ResetBoxes();
        // An undo is not itself a change that can be undone, so the second Ctrl+Z finds nothing.
        Command(IDM_UNDO);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"There is no change to undo."}));
        CloseMainDialog();
    }
}

TEST_F(LogicalDialog, HideLocksTheVolumeAndTakesItsLetterAsOnAPrimaryRow) {
    Open();
    // The letter is mounted after the dialog was opened, so the hide has to find it at the time of
    // the change, not in the first scan.
    standin::MountVolume(volume_, L"E:\\");
    SelectRow(RowOf("disk1-L5"));
    // The menu is built for the selected row, which is why the selection comes first; the caller
    // owns the menu and destroys it.
    HMENU menu = BuildListMenu();
    // An item that is not in the menu would give -1, whose gray bit is set too, and so fail here.
    EXPECT_EQ(GetMenuState(menu, IDM_HIDE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, IDM_UNHIDE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
    ResetBoxes();
    Command(IDM_HIDE);
    // Hide adds 0x10 to the type: 0x07 becomes 0x17, or 7 becomes 23. The line about the letter
    // appears because the volume is mounted.
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Can you rewrite PhysicalDrive1-Patition5 will be change from 0x07(7) to 0x17(23) ?" +
                                  DISK_LINE + L"\nIts drive letter E: is removed now.",
                              REWROTE}))
        << standin::CallsText();
    EXPECT_TRUE(DiskIs(WithByte(image_.bytes, image_.TypeOf5(), 0x17)));
    // 32768 is 64 * 512, the EBR of partition 5. The volume's lock and the removal of its letter
    // belong to the same change as the write.
    EXPECT_TRUE(standin::CallsInclude({"lock vol1", "write disk1 @32768 +512", "delete mount point E:\\",
                                       "refresh disk1", "unlock vol1"}))
        << standin::CallsText();

    // Unhide gives the hide's letter back.
    List();
    // The refresh rebuilt the rows, so the row is selected anew before the command.
    SelectRow(RowOf("disk1-L5"));
    ResetBoxes();
    standin::SetArrival(volume_, 0, L"");
    Command(IDM_UNHIDE);
    // Only the last box is compared, since this part is about the bytes and the letter.
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    EXPECT_TRUE(DiskIs(image_.bytes));
    EXPECT_EQ(standin::MountPointsOf(volume_), (std::vector<std::wstring>{L"E:\\"}));
}

TEST_F(LogicalDialog, AnActiveLogicalPartitionWarnsAndACancelWritesNothing) {
    Open(512, true);
    // 0C for 07 is not a compatible change, so that warning comes first and is accepted; the
    // second answer then declines the one about the active partition.
    RewriteRow("disk1-L5", "0C", {IDOK, IDCANCEL});
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"It's not compatible value.\nRealy rewrite ?",
                              L"It's active patition, and very dangerous to rewrite.\nRealy rewrite ?"}));
    // No prefix with a disk number: a write to any disk would show.
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    EXPECT_TRUE(DiskIs(image_.bytes));
}

TEST_F(LogicalDialog, OnAHybridMbrTheRewriteWarnsThatTheGptIsLeftAsItIs) {
    Open(512, false, true);
    // The warning about the GPT comes before the confirmation, so one Cancel ends the attempt with
    // a single box.
    RewriteRow("disk1-L6", "93", {IDCANCEL});
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"This disk uses a hybrid MBR: its MBR entries and its GPT each describe the same "
                              L"partitions, and changing one does not change the other.\nRewrite anyway?"}));
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    // The same rewrite again, now confirmed: the refused attempt must leave nothing behind that
    // blocks it.
    RewriteRow("disk1-L6", "93");
    EXPECT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    EXPECT_TRUE(DiskIs(WithByte(image_.bytes, image_.TypeOf6(), 0x93)));
}

TEST_F(LogicalDialog, AnExtendedTypeIsRefusedInsideTheChain) {
    Open();
    // All three codes that mark an extended partition are tried, and each is refused before a
    // confirmation is asked.
    for (const char* code : {"05", "0F", "85"}) {
        RewriteRow("disk1-L5", code);
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{L"A logical partition cannot become an extended one, not changed."}))
            << code;
        EXPECT_EQ(g_boxes[0].caption, L"ERROR");
        EXPECT_EQ(g_boxes[0].style, UINT(MB_ICONERROR | MB_TOPMOST));
    }
    // The Japanese text is checked on the other logical row, so the refusal is seen not to depend
    // on partition 5.
    ApplyLanguage(false);
    List();
    RewriteRow("disk1-L6", "85");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{L"論理パーティションは拡張パーティションにできないので書き換えません"}));
    // RewriteRow clears the log, so these two checks cover the last attempt; the comparison of the
    // disk covers all four.
    EXPECT_TRUE(standin::CallsStartingWith("write").empty());
    EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(image_.bytes));
}

TEST_F(LogicalDialog, ARowOfAChainThatDoesNotCheckIsNotEditedAndTheBoxSaysWhy) {
    // number and other go into the fault's two partition numbers, with 0 where there is none.
    // CoversEbr stands twice because its text differs when the other partition is not known. A
    // null Japanese text leaves the case out of the second loop.
    struct Case {
        ChainFault fault;
        unsigned number;
        unsigned other;
        const wchar_t* english;
        const wchar_t* japanese;
    } cases[] = {
        {ChainFault::Loop, 0, 0, L"An EBR links back to a sector already passed.", nullptr},
        {ChainFault::LinkOutside, 0, 0, L"An EBR links outside the extended partition.", nullptr},
        {ChainFault::LeavesPlace, 6, 0, L"Logical partition 6 leaves its place in the extended partition.", nullptr},
        {ChainFault::BadEbr, 0, 0, L"An EBR has no boot signature or cannot be read.", nullptr},
        {ChainFault::TwoEntries, 0, 0, L"An EBR holds two partitions or two links.", nullptr},
        {ChainFault::TooMany, 0, 0, L"It holds more than 128 logical partitions.", nullptr},
        {ChainFault::CoversEbr, 5, 6, L"Logical partition 5 covers the EBR of partition 6.",
         L"論理パーティション5がパーティション6のEBRに重なっています。"},
        {ChainFault::CoversEbr, 6, 0, L"Logical partition 6 covers an EBR of its chain.",
         L"論理パーティション6がチェーンのEBRに重なっています。"},
        {ChainFault::Overlap, 5, 6, L"Logical partitions 5 and 6 overlap.", L"論理パーティション5と6が重なっています。"},
        {ChainFault::TooManyEbrs, 0, 0, L"It has more than 256 EBRs.", L"EBRが256個を超えています。"},
    };
    // The disk itself stays intact throughout: the faults are put into the listing only, so it is
    // the listing that stops the edit.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        LogicalChains chains = image_.Chains();
        // Index 1 is the MBR entry of the extended partition that holds the chain.
        chains.chains[1].fault = c.fault;
        chains.chains[1].faultNumber = c.number;
        chains.chains[1].faultOther = c.other;
        SetListedLogical(DRIVE, chains);
        const std::wstring box = std::wstring(L"The logical partitions of PhysicalDrive1 do not check, not changed.\n") +
                                 c.english;
        // A fault in one link blocks the whole chain: in the LeavesPlace case the fault names
        // partition 6, and partition 5 is refused all the same.
        RewriteRow("disk1-L5", "17");
        ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{box}));
        EXPECT_EQ(g_boxes[0].caption, L"ERROR");
        // The menu's Hide says the same.
        SelectRow(RowOf("disk1-L5"));
        ResetBoxes();
        Command(IDM_HIDE);
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{box}));
    }
    // The lines new to the chain's walk, in Japanese.
    ApplyLanguage(false);
    for (const Case& c : cases) {
        if (c.japanese == nullptr) continue;
        SCOPED_TRACE(int(c.fault));
        LogicalChains chains = image_.Chains();
        chains.chains[1].fault = c.fault;
        chains.chains[1].faultNumber = c.number;
        chains.chains[1].faultOther = c.other;
        // Going through List here also rebuilds the rows in the new language from the damaged
        // chains.
        List(&chains);
        RewriteRow("disk1-L5", "17");
        EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                                  std::wstring(L"物理ドライブ1の論理パーティションが正しくないので書き換えません\n") +
                                  c.japanese}));
    }
    // This fault has no Japanese text in the table; it is checked here, from the row of the
    // partition it names.
    LogicalChains chains = image_.Chains();
    chains.chains[1].fault = ChainFault::LeavesPlace;
    chains.chains[1].faultNumber = 6;
    List(&chains);
    RewriteRow("disk1-L6", "93");
    EXPECT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"物理ドライブ1の論理パーティションが正しくないので書き換えません\n"
                              L"論理パーティション6が拡張パーティション内の範囲からはみ出しています。"}));
    EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(image_.bytes));
}

// Another program deleted partition 6 and grew 5 over 6's EBR after the list was made: that EBR
// still holds what the list shows, but it lies in partition 5 now, and neither the rewrite of 6 nor
// the Ctrl+Z of an earlier one writes into it.
TEST_F(LogicalDialog, AnEbrThatLeftItsChainSinceTheListIsNotWritten) {
    // Both offsets lie in the EBR at sector 64. The first is the sector count of its entry 0: 72 +
    // 104 - 1 = 175, which takes in the EBR at 128. The second is entry 1, the link to that EBR,
    // which is cleared.
    auto growFiveOverSix = [] {
        standin::PutDiskBytes(DRIVE, 64 * 512 + 0x1BE + 12, {104, 0, 0, 0});  // 72 to 175
        standin::PutDiskBytes(DRIVE, 64 * 512 + 0x1CE, std::vector<uint8_t>(16, 0));
    };
    Open();
    growFiveOverSix();
    // The reference is the disk after the other program's change, as nothing may be written over
    // that either.
    const std::vector<uint8_t> grown = standin::DiskBytes(DRIVE, 0, image_.bytes.size());
    RewriteRow("disk1-L6", "93");
    // The confirmation still comes, made from the list; the disk is checked again only after it,
    // before the write.
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Can you rewrite PhysicalDrive1-Patition6 will be change from 0x83(131) to 0x93(147) ?" +
                                  DISK_LINE,
                              L"The disk has changed since it was listed, not changed.\nPlease check the list and retry."}))
        << standin::CallsText();
    EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(grown));

    Open();
    RewriteRow("disk1-L6", "93");
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    // The list is refreshed before the disk changes, so it still shows partition 6 and the
    // confirmation can name it.
    List();
    growFiveOverSix();
    const std::vector<uint8_t> rewrittenAndGrown = standin::DiskBytes(DRIVE, 0, image_.bytes.size());
    ResetBoxes();
    standin::ClearCalls();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, partition 6, from 0x93(147) back to 0x83(131)?" +
                                  DISK_LINE,
                              L"The disk no longer holds what that change wrote, not undone."}))
        << standin::CallsText();
    EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(rewrittenAndGrown));
}

TEST_F(LogicalDialog, ReleaseIsNotOfferedOnALogicalRow) {
    Open();
    SelectRow(RowOf("disk1-L5"));
    EXPECT_FALSE(IsControlEnabled(IDC_RELEASE));
    ResetBoxes();
    // The click must do nothing, not even show a box, because the button is disabled for this row.
    Click(IDC_RELEASE);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_TRUE(standin::CallsStartingWith("open disk1 rw").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(image_.bytes));
}

TEST_F(LogicalDialog, CtrlZOfAPartitionTheListNoLongerShowsNamesItsEbr) {
    Open();
    // Type 00 keeps the entry's sectors, so only the type byte has to come back.
    RewriteRow("disk1-L5", "00");
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    // A list that shows the partition no longer (an entry of type 00 with sectors is still one).
    LogicalChains none = {};
    // The listing is emptied directly; the disk and the kept change stay as they are.
    SetListedLogical(DRIVE, none);
    ResetBoxes();
    Command(IDM_UNDO);
    // With no listed partition to give a number, the confirmation falls back to the sector of the
    // EBR, and the undo still works because the EBR holds what the change wrote.
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, the logical partition whose EBR is sector 64, "
                              L"from 0x00(0) back to 0x07(7)?" + DISK_LINE,
                              REWROTE}))
        << standin::CallsText();
    EXPECT_TRUE(DiskIs(image_.bytes));
}

// The change named entry 0 of the EBR at 64; another tool moved the partition to entry 1 of
// that EBR since, and the link to entry 0: the partition the list shows there is not the one the
// change was made to, so the confirmation names the EBR, and the undo is refused.
TEST_F(LogicalDialog, CtrlZOfAnEntryTheListShowsInAnotherSlotOfItsEbrNamesTheEbr) {
    Open();
    RewriteRow("disk1-L5", "0C");
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    // 32 bytes are the EBR's first two entries; rotating them by 16 swaps the partition and the
    // link.
    std::vector<uint8_t> entries = standin::DiskBytes(DRIVE, 64 * 512 + 0x1BE, 32);
    std::rotate(entries.begin(), entries.begin() + 16, entries.end());
    standin::PutDiskBytes(DRIVE, 64 * 512 + 0x1BE, entries);
    List();
    // Makes sure the walk still finds partition 5 in its new place; otherwise the test would check
    // the case of an unlisted partition instead.
    ASSERT_EQ(ListedLogicalPartition(DRIVE, 5)->slot, 1u);
    std::vector<uint8_t> moved = standin::DiskBytes(DRIVE, 0, image_.bytes.size());
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, the logical partition whose EBR is sector 64, "
                              L"from 0x0C(12) back to 0x07(7)?" + DISK_LINE,
                              L"The disk no longer holds what that change wrote, not undone."}))
        << standin::CallsText();
    EXPECT_TRUE(DiskIs(moved));
}

TEST_F(LogicalDialog, CtrlZRefusesAnEbrChangedSinceAndOffersTheChangeBeforeIt) {
    Open();
    RewriteRow("disk1-L6", "93");
    ASSERT_EQ(LastBoxText(), REWROTE);
    List();
    // The one answer accepts the compatibility warning for 0C.
    RewriteRow("disk1-L5", "0C", {IDOK});
    ASSERT_EQ(LastBoxText(), REWROTE);
    // Another program changes a byte of partition 5's EBR outside its type byte.
    standin::PutDiskBytes(DRIVE, 64 * 512 + 0x20, {0x99});
    std::vector<uint8_t> changed = standin::DiskBytes(DRIVE, 0, image_.bytes.size());
    ResetBoxes();
    standin::ClearCalls();
    // The latest change is offered first, so this is partition 5's, although partition 6's is
    // still kept.
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, partition 5, from 0x0C(12) back to 0x07(7)?" + DISK_LINE,
                              L"The disk no longer holds what that change wrote, not undone."}))
        << standin::CallsText();
    EXPECT_TRUE(standin::CallsStartingWith("write").empty()) << standin::CallsText();
    EXPECT_TRUE(DiskIs(changed));
    // The next Ctrl+Z offers the rewrite before it, which its EBR still holds.
    List();
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(BoxTexts(), (std::vector<std::wstring>{
                              L"Undo the change to PhysicalDrive1, partition 6, from 0x93(147) back to 0x83(131)?" +
                                  DISK_LINE,
                              REWROTE}));
    // Only partition 6's type byte is compared: partition 5's rewrite and the other program's byte
    // are still on the disk.
    EXPECT_EQ(standin::DiskBytes(DRIVE, image_.TypeOf6(), 1), std::vector<uint8_t>{0x83});
}

// The golden run over the stand-in (logical_standin_golden.sh): an image that fdisk made with
// 4096-byte sectors served as such a disk, logical partition K rewritten to CODE through the
// dialog, the disk saved, then Ctrl+Z and the disk saved again, for the script to hold against
// fdisk. Skipped where the script did not set it up.
TEST_F(LogicalDialog, GoldenImageOfFourKilobyteSectors) {
    const char* image = std::getenv("MORVANE_LOGICAL_IMAGE");
    const char* out = std::getenv("MORVANE_LOGICAL_OUT");
    const char* number = std::getenv("MORVANE_LOGICAL_NUMBER");
    const char* code = std::getenv("MORVANE_LOGICAL_CODE");
    // All four variables are needed; with one missing the test is skipped and does not fail.
    if (image == nullptr || out == nullptr || number == nullptr || code == nullptr) {
        GTEST_SKIP() << "run by logical_standin_golden.sh";
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(WindowsPathOf(image), &bytes)) << image;
    ASSERT_EQ(bytes.size() % 4096, 0u);
    standin::Reset();
    RemoveAllDriveImages();
    RemoveChangeFiles();
    standin::DiskModel disk = standin::Disk(DRIVE, bytes, 4096);
    disk.size = bytes.size();
    standin::AddDisk(disk);
    image_ = LogicalDisk{4096, bytes};
    ResetBoxes();
    ASSERT_NE(OpenMainDialog(), nullptr);
    ApplyLanguage(true);
    RefreshPartitionList();
    // The image decides which entry is extended, so the row is searched by its type. If several
    // match, the last one is taken.
    int extended = -1;
    for (int row = 0; row < int(ListRows().size()); ++row) {
        if (ListRows()[size_t(row)][3] == "0F" || ListRows()[size_t(row)][3] == "05") extended = row;
    }
    ASSERT_GE(extended, 0) << "no extended row";
    LogicalChains chains = image_.Chains();
    ASSERT_GT(chains.count, 0u);
    SetListedLogical(DRIVE, chains);
    // As in List, rows are put in only where the scan gave none; size and explanation are filler
    // here too.
    if (RowOf(std::string("disk1-L") + number) < 0) {
        int at = extended + 1;
        for (unsigned i = 0; i < chains.count; ++i) {
            char type[3] = {"0123456789ABCDEF"[chains.parts[i].typeCode >> 4],
                            "0123456789ABCDEF"[chains.parts[i].typeCode & 15], 0};
            InsertRow(at++, {"disk1-L" + std::to_string(chains.parts[i].number), "----", "0.25M", type, "?"});
        }
    }
    RewriteRow(std::string("disk1-L") + number, code);
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    EXPECT_EQ(standin::CallsStartingWith("write disk1").size(), 1u) << standin::CallsText();
    // Saved before the undo, which changes the same disk.
    WriteWholeFile(WindowsPathOf(std::string(out) + ".rewritten"), standin::DiskBytes(DRIVE, 0, bytes.size()));
    // No refresh in between: the undo has to work from the list as it was before the rewrite.
    ResetBoxes();
    Command(IDM_UNDO);
    ASSERT_EQ(LastBoxText(), REWROTE) << standin::CallsText();
    WriteWholeFile(WindowsPathOf(std::string(out) + ".undone"), standin::DiskBytes(DRIVE, 0, bytes.size()));
}
