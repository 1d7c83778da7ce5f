// The type rewrite of a primary or logical row, typed or from Hide and Unhide, and the release of
// a boot record: the checks, the warnings, the confirmation, the cycle and its notice.
//
// Every warning and confirmation comes before the drive is opened, so a Cancel anywhere leaves the
// disk untouched; the list is rebuilt after every cycle that may have written.
#include "ui/rewrite_flow.h"

#include "core/changes/disk_guard.h"
#include "core/edits/drive_letters.h"
#include "core/edits/ebr_edit.h"
#include "core/edits/mbr_edit.h"
#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "core/mbr/type_warnings.h"
#include "text/text.h"
#include "ui/flow_common.h"

constexpr uint32_t LARGEST_TYPE_CODE = 0xFF;

// An edit of a row, compared with the disk as the list read it; a show gives back letter.
static void EditListed(unsigned drive, unsigned entry, const SectorEdit& edit, char letter = 0) {
    const ListedDrive& listed = ListedDriveOf(drive);
    ExpectedDisk expected = {listed.listed ? listed.start : nullptr, SCAN_READ_SIZE, &listed.identity, false};
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) { return EditDisk(drive, entry, edit, expected, files, ChangeNote{nullptr, letter}); },
        true));
}

// The warnings of a rewrite that breaks more than its own partition; false once one is cancelled.
static bool AcceptTypeWarnings(unsigned drive, uint32_t oldCode, uint32_t newCode) {
    static const MessageId BOXES[] = {MSG_WARN_GPT, MSG_WARN_DYNAMIC, MSG_WARN_STORAGE_SPACES, MSG_WARN_START_TYPE,
                                      MSG_WARN_EXTENDED, MSG_WARN_EMPTY};
    TypeWarning warnings[TYPE_WARNING_LIMIT];
    unsigned count = TypeChangeWarnings(uint8_t(oldCode), uint8_t(newCode), warnings);
    for (unsigned i = 0; i < count; ++i) {
        // The recovery partition's warning is the one its GPT type gives, naming the MBR code.
        int answer = warnings[i] != TypeWarning::Recovery
                         ? ShowMessage(BOXES[unsigned(warnings[i])])
                         : ShowMessage(MSG_WARN_START_TYPE, FormatText("%02X", RECOVERY_TYPE),
                                       WordOf(WORD_GPT_ROLE_RECOVERY));
        if (answer != IDOK) return false;
    }
    // The protective entry itself is EE's to warn of; any other entry of a hybrid MBR has a twin
    // in the GPT that the rewrite leaves as it is.
    if (oldCode != GPT_PROTECTIVE_TYPE && IsHybridMbr(ListedDriveOf(drive).start) &&
        ShowMessage(MSG_WARN_HYBRID) != IDOK) {
        return false;
    }
    return AcceptBitLockerWarning(drive);
}

// The extended row that marks a chain that gave no row of its own ("EBR!").
static bool IsMarkedExtendedRow(unsigned drive, unsigned entry) {
    const ChainState& chain = ListedLogicalOf(drive).chains[entry % PARTITION_ENTRY_COUNT];
    return chain.extended && chain.fault != ChainFault::None && chain.count == 0;
}

static_assert(LOGICAL_PARTITION_LIMIT == 128 && LOGICAL_EBR_LIMIT == 256, "the chain's texts name the walk's bounds");

// Why a chain of logical partitions with a fault is not edited.
static void ShowChainDamaged(unsigned drive, const ChainState& chain) {
    WordId why = WORD_CHAIN_BAD_EBR;
    switch (chain.fault) {
        case ChainFault::Loop: why = WORD_CHAIN_LOOP; break;
        case ChainFault::LinkOutside: why = WORD_CHAIN_LINK_OUTSIDE; break;
        case ChainFault::LeavesPlace: why = WORD_CHAIN_LEAVES_PLACE; break;
        case ChainFault::TwoEntries: why = WORD_CHAIN_TWO_ENTRIES; break;
        case ChainFault::TooMany: why = WORD_CHAIN_TOO_MANY; break;
        case ChainFault::CoversEbr:
            why = chain.faultOther != 0 ? WORD_CHAIN_COVERS_EBR : WORD_CHAIN_COVERS_EMPTY_EBR;
            break;
        case ChainFault::Overlap: why = WORD_CHAIN_OVERLAP; break;
        case ChainFault::TooManyEbrs: why = WORD_CHAIN_TOO_MANY_EBRS; break;
        case ChainFault::None:
        case ChainFault::BadEbr:
            break;
    }
    ShowMessage(MSG_CHAIN_DAMAGED, int(drive),
                FormatText(WordOf(why), int(chain.faultNumber), int(chain.faultOther)));
}

// The one type byte a rewrite of a row changes: a primary entry's in sector zero (logical null,
// place the entry), or a logical partition's in its EBR (place its number, 5, 6, ...).
struct ByteTarget {
    unsigned drive;
    unsigned place;
    const LogicalPartition* logical;
};

// The target of the selected row; false for a row whose byte may not be rewritten, after the box
// that says why (a logical partition of a chain that does not check, or no longer listed).
static bool RowTarget(int selected, ByteTarget* target) {
    const char* label = GetRowText(selected, 0);
    target->logical = nullptr;
    if (!ParseLogicalRowLabel(label, &target->drive, &target->place)) {
        return ParseRowLabel(label, &target->drive, &target->place);
    }
    const ChainState* chain = ListedChainOf(target->drive, target->place);
    target->logical = ListedLogicalPartition(target->drive, target->place);
    // The list and the listing come from one scan; a row without its partition is a list out of
    // step with the disk.
    if (chain == nullptr || target->logical == nullptr) {
        ShowMessage(MSG_DISK_CHANGED);
        return false;
    }
    if (chain->fault != ChainFault::None) {
        ShowChainDamaged(target->drive, *chain);
        return false;
    }
    return true;
}

// A primary row whose status column shows its GPT's or its chain's mark in place of "Active",
// which still warns as the active entry it may be.
static bool IsActiveUnderMark(const ByteTarget& target, uint32_t oldCode) {
    if (target.logical != nullptr) return false;
    bool marked = IsMarkedProtectiveRow(target.drive, oldCode) || IsMarkedExtendedRow(target.drive, target.place);
    return marked && ListedDriveOf(target.drive).start[EntryOffset(target.place) + ENTRY_STATUS] == STATUS_ACTIVE;
}

// The flow of a new code for the selected primary or logical row, typed or from Hide and Unhide:
// the checks, the warnings, the confirmation, the cycle and its notice.
static void RewriteSelectedTo(uint32_t newCode) {
    int selected = SelectedRow();
    if (selected < 0) return;
    // A GPT row's label names no MBR entry; its type is changed by ChangeGptRowType.
    if (IsGptRowLabel(GetRowText(selected, 0))) return;
    ByteTarget target = {};
    if (!RowTarget(selected, &target)) return;
    uint32_t oldCode = ParseHex(GetRowText(selected, 3));
    if (newCode > LARGEST_TYPE_CODE) {
        ShowMessage(MSG_CODE_TOO_LARGE);
        return;
    }
    if (IsSameCode(oldCode, newCode)) {
        ShowMessage(MSG_SAME_VALUE);
        return;
    }
    if (target.logical != nullptr && !IsLogicalTypeAllowed(newCode)) {
        ShowMessage(MSG_LOGICAL_NOT_EXTENDED);
        return;
    }
    if (!IsCompatibleCode(oldCode, newCode) && ShowMessage(MSG_NOT_COMPATIBLE) != IDOK) return;
    const unsigned drive = target.drive;
    bool active = NeedsActiveWarning(GetRowText(selected, 1)) || IsActiveUnderMark(target, oldCode);
    if (active && ShowMessage(MSG_ACTIVE_PARTITION) != IDOK) return;
    if (!AcceptTypeWarnings(drive, oldCode, newCode)) return;
    bool mountedBefore = IsMountedType(uint8_t(oldCode));
    bool mountedAfter = IsMountedType(uint8_t(newCode));
    const char* letterLine = nullptr;
    if (mountedBefore && !mountedAfter) {
        letterLine = RemovedNowLine(target.logical != nullptr ? LetterOverListedLogical(drive, target.place)
                                                              : LetterOverListedEntry(drive, target.place));
    }
    if (ShowMessageWithDiskLine(ListedDriveOf(drive).identity, letterLine, MSG_CONFIRM_REWRITE, int(drive),
                                int(target.place), int(oldCode), int(oldCode), int(newCode), int(newCode)) != IDOK) {
        return;
    }
    // The record names a logical partition's entry by its EBR and its slot there.
    char letterBack = 0;
    if (!mountedBefore && mountedAfter) {
        letterBack = target.logical != nullptr ? LetterToGiveBack(drive, ChangeKind::Rewrite, target.logical->slot,
                                                                  target.logical->ebrLba)
                                               : LetterToGiveBack(drive, ChangeKind::Rewrite, target.place);
    }
    if (target.logical == nullptr) {
        EditListed(drive, target.place, SectorEdit{EditKind::TypeCode, newCode, oldCode}, letterBack);
        return;
    }
    ReportEdit(RunWithRetry(
        [&](ChangeFiles* files) { return EditLogicalType(drive, target.place, newCode, oldCode, files, letterBack); },
        true));
}

void RewriteSelectedRow(int selected, const char* typed) {
    if (selected < 0) return;
    RewriteSelectedTo(ParseHex(typed));
}

// Hide and Unhide: the row's code with 0x10 added or taken away, as if typed.
void HideOrShowSelectedRow(int selected, bool hide) {
    if (selected < 0) return;
    uint32_t code = ParseHex(GetRowText(selected, 3));
    uint8_t changed = 0;
    if (code > LARGEST_TYPE_CODE) return;
    // EE is neither hidden nor shown; on a marked row, the box says what is wrong with its GPT.
    unsigned drive = 0;
    unsigned entry = 0;
    if (ParseRowLabel(GetRowText(selected, 0), &drive, &entry) && IsMarkedProtectiveRow(drive, code)) {
        ShowGptDamaged(drive, ListedGptOf(drive));
        return;
    }
    if (hide ? HiddenTypeOf(uint8_t(code), &changed) : ShownTypeOf(uint8_t(code), &changed)) RewriteSelectedTo(changed);
}

void ReleaseSelectedRow(int selected) {
    if (selected < 0) return;
    unsigned drive = 0;
    unsigned entry = 0;
    // Only a row of sector zero has a boot record to release: a GPT or logical row's label reads
    // as none.
    if (!ParseRowLabel(GetRowText(selected, 0), &drive, &entry)) return;
    // The release goes ahead only on a disk that still shows this media byte.
    uint32_t shownCode = ParseHex(GetRowText(selected, 3));
    if (ShowMessageWithDisk(ListedDriveOf(drive).identity, MSG_CONFIRM_RELEASE, int(drive)) != IDOK) return;
    EditListed(drive, entry, SectorEdit{EditKind::Release, 0, shownCode});
}
