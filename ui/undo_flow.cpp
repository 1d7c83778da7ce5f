// Ctrl+Z and the menu's Undo: the newest recorded change not yet taken back, confirmed as the
// list names it, checked on the disk, and put back as one cycle.
#include "ui/undo_flow.h"

#include "core/changes/disk_guard.h"
#include "core/edits/undo.h"
#include "core/listing/listed_logical.h"
#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "text/text.h"
#include "ui/flow_common.h"
#include "ui/partition_list.h"

static UndoPlan g_undoPlan;

// A name of the record (UTF-8) in the catalogue's code page, for a box that names it.
static const char* CatalogueName(const char* utf8) {
    static char converted[COPY_NAME_SIZE * 2];
    wchar_t wide[COPY_NAME_SIZE];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, COPY_NAME_SIZE) <= 0 ||
        WideCharToMultiByte(932, 0, wide, -1, converted, int(sizeof converted), nullptr, nullptr) <= 0) {
        return utf8;
    }
    return converted;
}

// The disk an undo names: as the list saw it where it is listed, else as the record says.
static const DiskIdentity& UndoDisk(const ChangeLine& change) {
    const ListedDrive& listed = ListedDriveOf(change.drive);
    return listed.listed ? listed.identity : change.identity;
}

// Refused: the next Ctrl+Z offers the change before this one.
static void RefuseUndo(MessageId id, const char* name) {
    if (id == MSG_UNDO_DISK_CHANGED) ShowMessage(id);
    else ShowMessage(id, CatalogueName(name));
    SkipUndo(SessionUndoSkips(), name);
}

// The name an undo's box gives a GPT partition: from the saved copy of its entry (the record keeps
// no name), its type's where it has none.
static const wchar_t* GptUndoName(const UndoPlan& plan) {
    char16_t name[GPT_NAME_UNITS + 1] = {};
    const uint8_t* entry = EntryInCopies(plan.gpt);
    if (entry == nullptr) return GptPartitionName(name, "");
    for (unsigned i = 0; i < GPT_NAME_UNITS; ++i) {
        name[i] = char16_t(ReadLe16(entry + GPT_ENTRY_NAME + 2 * i));
        if (name[i] == u'\0') break;
    }
    return GptPartitionName(name, DescribeGptType(entry + GPT_ENTRY_TYPE_GUID).name);
}

// The undo of a logical rewrite names the partition by the number the list gives it now, where
// the same disk lists a partition in that entry of that EBR; by its EBR's sector otherwise.
static int ConfirmLogicalUndo(const ChangeLine& change) {
    const ListedDrive& listed = ListedDriveOf(change.drive);
    const LogicalChains& chains = ListedLogicalOf(change.drive);
    for (unsigned i = 0; listed.listed && SameDiskIdentity(change.identity, listed.identity) && i < chains.count;
         ++i) {
        const LogicalPartition& part = chains.parts[i];
        if (part.ebrLba != change.sector || part.slot != change.entry) continue;
        return ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_REWRITE, int(change.drive), int(part.number),
                                   int(change.newCode), int(change.newCode), int(change.oldCode), int(change.oldCode));
    }
    static char digits[DECIMAL_DIGITS_SIZE];
    return ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_LOGICAL_AT, int(change.drive),
                               DecimalDigits(change.sector, digits), int(change.newCode), int(change.newCode),
                               int(change.oldCode), int(change.oldCode));
}

static int ConfirmGptUndo(const UndoPlan& plan) {
    const ChangeLine& change = plan.change;
    if (change.typeChange) {
        return ShowMessageWithDiskNamed(UndoDisk(change), GptUndoName(plan), MSG_CONFIRM_UNDO_GPT_TYPE,
                                        int(change.drive), int(change.partition), WIDE_NAME_MARK,
                                        GptTypeText(DescribeGptType(change.oldType)),
                                        GptTypeText(DescribeGptType(change.newType)));
    }
    bool hid = (change.newAttributes & GPT_ATTRIBUTE_HIDDEN) != 0;
    return ShowMessageWithDiskNamed(UndoDisk(change), GptUndoName(plan),
                                    hid ? MSG_CONFIRM_UNDO_GPT_HIDE : MSG_CONFIRM_UNDO_GPT_SHOW, int(change.drive),
                                    int(change.partition), WIDE_NAME_MARK);
}

// Takes back the newest recorded change not yet taken back or passed over, whichever row is
// selected: a released disk has no row to select.
void UndoLastChange() {
    UndoPlan& plan = g_undoPlan;
    UndoState state = FindUndo(*SessionUndoSkips(), &plan);
    const ChangeLine& change = plan.change;
    switch (state) {
        case UndoState::NothingToUndo:
            // A record that cannot be used says why; a missing one is simply no change yet.
            ShowMessageWithLine(ChangeFilesReason(false), MSG_NOTHING_TO_UNDO);
            return;
        case UndoState::CopyMissing:
            RefuseUndo(MSG_COPY_MISSING, change.copy);
            return;
        case UndoState::CopyDiffers:
            RefuseUndo(MSG_COPY_DIFFERS, change.copy);
            return;
        case UndoState::CopyUnprotected:
            RefuseUndo(MSG_COPY_UNPROTECTED, change.copy);
            return;
        case UndoState::Ready:
            break;
    }
    // A restore stopped part way writes back only the sectors it reached: the box counts those.
    unsigned restored = change.kind == ChangeKind::Restore ? RestoreSectorsWritten(*plan.restore) : 0;
    if (change.kind == ChangeKind::Restore && restored == 0) {
        RefuseUndo(MSG_UNDO_DISK_CHANGED, change.copy);
        RefreshPartitionList();
        return;
    }
    int answer = change.kind == ChangeKind::GptAttributes ? ConfirmGptUndo(plan)
                 : change.kind == ChangeKind::Restore
                     ? ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_RESTORE, int(change.drive),
                                           int(restored))
                 : change.kind == ChangeKind::Rewrite && change.sector != 0 ? ConfirmLogicalUndo(change)
                 : change.kind == ChangeKind::Release
                     ? ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_RELEASE, int(change.drive))
                     : ShowMessageWithDisk(UndoDisk(change), MSG_CONFIRM_UNDO_REWRITE, int(change.drive),
                                           int(change.entry), int(change.newCode), int(change.newCode),
                                           int(change.oldCode), int(change.oldCode));
    if (answer != IDOK) return;  // the same change is offered again
    if (!DiskHoldsChange(plan)) {
        RefuseUndo(MSG_UNDO_DISK_CHANGED, change.copy);
        RefreshPartitionList();  // the list shows the disk as it is now
        return;
    }
    EditOutcome outcome = RunWithRetry([&](ChangeFiles* files) { return UndoChange(plan, files); }, false);
    if (outcome.result == EditResult::DiskChanged) {
        RefuseUndo(MSG_UNDO_DISK_CHANGED, change.copy);
        RefreshPartitionList();
        return;
    }
    ReportEdit(outcome);
}
