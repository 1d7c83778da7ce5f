// The undo of a recorded change: from the record and the copy to the cycle.
#include "core/edits/undo.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "core/edits/ebr_edit.h"
#include "core/mbr/sector_zero.h"

// The record is read into this room; a longer one is read from its end, so only the newest
// changes of a record of many years can be taken back.
constexpr size_t RECORD_ROOM = 256 * 1024;
constexpr unsigned CANDIDATE_ROOM = 256;

static char g_record[RECORD_ROOM];
static UndoCandidate g_candidates[CANDIDATE_ROOM];
alignas(MAX_LOGICAL_SECTOR_SIZE) static uint8_t g_disk[MAX_LOGICAL_SECTOR_SIZE];
static RestoreUndo g_restore;

void ClearUndoSkips(UndoSkips* skips) { skips->count = 0; }

void SkipUndo(UndoSkips* skips, const char* name) {
    if (skips->count == UNDO_SKIP_LIMIT) {
        std::memmove(skips->names[0], skips->names[1], sizeof skips->names[0] * (UNDO_SKIP_LIMIT - 1));
        --skips->count;
    }
    char* slot = skips->names[skips->count++];
    std::strncpy(slot, name, COPY_NAME_SIZE - 1);
    slot[COPY_NAME_SIZE - 1] = '\0';
}

static bool IsSkipped(const UndoSkips& skips, const char* name) {
    for (unsigned i = 0; i < skips.count; ++i) {
        if (std::strcmp(skips.names[i], name) == 0) return true;
    }
    return false;
}

// Why a copy could not be read: others may change it, or it cannot be opened or read.
static UndoState CopyNotRead() {
    return LastChangeFilesReport().problem == ChangeFilesProblem::CopyUnprotected ? UndoState::CopyUnprotected
                                                                                  : UndoState::CopyMissing;
}

// The copy of the change, read by its name only where that is a bare name of the copy pattern
// for its drive: a record must not name another file.
static UndoState LoadCopy(UndoPlan* plan) {
    const ChangeLine& change = plan->change;
    // A logical rewrite's copy carries its EBR's sector in its name, as the cycle names it.
    uint64_t sector = change.kind == ChangeKind::Rewrite ? change.sector : 0;
    if (!IsCopyName(change.copy, CHANGE_STEM, change.drive, sector)) return UndoState::CopyMissing;
    uint64_t length = 0;
    if (!ReadSectorCopy(change.copy, plan->copy, sizeof plan->copy, &length)) return CopyNotRead();
    if (length != change.copySize || (length != 512 && length != 4096)) return UndoState::CopyDiffers;
    plan->size = unsigned(length);
    if (Crc32(plan->copy, plan->size) != change.copyCrc) return UndoState::CopyDiffers;

    std::memcpy(plan->written, plan->copy, plan->size);
    if (change.kind == ChangeKind::Release) {
        std::memset(plan->written, 0, BOOT_SIGNATURE);
        return UndoState::Ready;
    }
    // An EBR's entry is always an entry: its type byte held the old code.
    if (sector != 0) {
        size_t at = EntryOffset(change.entry) + ENTRY_TYPE;
        if (change.entry >= PARTITION_ENTRY_COUNT || plan->copy[at] != change.oldCode) return UndoState::CopyDiffers;
        plan->written[at] = change.newCode;
        return UndoState::Ready;
    }
    // The byte the rewrite chose in this very sector must have held the old code.
    if (change.entry >= PARTITION_ENTRY_COUNT || plan->copy[TypeByteOffset(plan->copy, change.entry)] != change.oldCode) {
        return UndoState::CopyDiffers;
    }
    ApplyTypeCode(plan->written, change.entry, change.newCode);
    return UndoState::Ready;
}

// Every part of a GPT change and its copy, each checked as a copy of its own sector.
static UndoState LoadGptCopies(const char* record, size_t length, bool cut, UndoPlan* plan) {
    const ChangeLine& change = plan->change;
    GptUndo& gpt = plan->gpt;
    ChangeLine parts[GPT_EDIT_SECTORS + 1];
    unsigned count = ListChangeParts(record, length, cut, change.change, parts, GPT_EDIT_SECTORS + 1);
    gpt.count = 0;
    if (count == 0 || count > GPT_EDIT_SECTORS) return UndoState::CopyDiffers;
    for (unsigned i = 0; i < count; ++i) {
        const ChangeLine& part = parts[i];
        if (part.drive != change.drive || part.copySize != change.copySize) return UndoState::CopyDiffers;
        // Every part of a change of type says so, with the same types: what the undo may take from
        // its copies (CopyFitsSector) follows from each part's own line.
        if (part.typeChange != change.typeChange ||
            (change.typeChange && (std::memcmp(part.oldType, change.oldType, sizeof change.oldType) != 0 ||
                                   std::memcmp(part.newType, change.newType, sizeof change.newType) != 0))) {
            return UndoState::CopyDiffers;
        }
        if (!IsCopyName(part.copy, CHANGE_STEM, part.drive, part.sector)) return UndoState::CopyMissing;
        uint64_t copyLength = 0;
        if (!ReadSectorCopy(part.copy, plan->gptCopies[i], MAX_LOGICAL_SECTOR_SIZE, &copyLength)) {
            // The copy named is the part's: the box names the change by its first.
            if (CopyNotRead() == UndoState::CopyUnprotected) return UndoState::CopyUnprotected;
            return UndoState::CopyMissing;
        }
        if (copyLength != part.copySize || (copyLength != 512 && copyLength != 4096) ||
            Crc32(plan->gptCopies[i], size_t(copyLength)) != part.copyCrc) {
            return UndoState::CopyDiffers;
        }
        gpt.parts[i].line = part;
        gpt.parts[i].copy = plan->gptCopies[i];
    }
    gpt.count = count;
    plan->size = change.copySize;
    // What the undo would write must be the disk as it is, but for the change's own bytes.
    return GptCopiesFitDisk(gpt) ? UndoState::Ready : UndoState::CopyDiffers;
}

// Every sector of a restore and its copy.
static UndoState LoadRestore(const char* record, size_t length, bool cut, UndoPlan* plan) {
    plan->restore = &g_restore;
    plan->size = plan->change.copySize;
    switch (LoadRestoreCopies(record, length, cut, plan->change.change, &g_restore)) {
        case RestoreCopies::Ready: return UndoState::Ready;
        case RestoreCopies::Missing: return UndoState::CopyMissing;
        case RestoreCopies::Unprotected: return UndoState::CopyUnprotected;
        case RestoreCopies::Differs: break;
    }
    return UndoState::CopyDiffers;
}

UndoState FindUndo(const UndoSkips& skips, UndoPlan* plan) {
    size_t length = 0;
    bool cut = false;
    plan->gpt.count = 0;
    g_restore.count = 0;
    plan->restore = &g_restore;
    if (!ReadChangeRecord(g_record, sizeof g_record, &length, &cut)) return UndoState::NothingToUndo;
    unsigned count = ListUndoCandidates(g_record, length, cut, g_candidates, CANDIDATE_ROOM);
    for (unsigned i = 0; i < count; ++i) {
        const UndoCandidate& candidate = g_candidates[i];
        if (IsSkipped(skips, candidate.change.copy)) continue;
        plan->change = candidate.change;
        ChangeKind kind = candidate.change.kind;
        UndoState state = kind == ChangeKind::GptAttributes ? LoadGptCopies(g_record, length, cut, plan)
                          : kind == ChangeKind::Restore     ? LoadRestore(g_record, length, cut, plan)
                                                            : LoadCopy(plan);
        if (candidate.written) return state;
        // No outcome line: only the disk can tell whether the write happened.
        if (state == UndoState::Ready && DiskHoldsChange(*plan)) return state;
    }
    return UndoState::NothingToUndo;
}

bool DiskHoldsChange(const UndoPlan& plan) {
    if (plan.change.kind == ChangeKind::GptAttributes) return DiskHoldsGptChange(plan.gpt);
    if (plan.change.kind == ChangeKind::Restore) return plan.restore != nullptr && DiskHoldsRestore(*plan.restore);
    if (plan.change.kind == ChangeKind::Rewrite && plan.change.sector != 0) {
        return plan.size == plan.change.copySize && DiskHoldsLogicalRewrite(plan.change, plan.copy);
    }
    DriveHold drive(OpenDriveForScan(plan.change.drive));
    if (!drive.IsOpen()) return false;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    DiskIdentity identity;
    ReportDiskIdentity(drive.Get(), &identity);
    bool isRelease = plan.change.kind == ChangeKind::Release;
    return size == plan.size && ReadSectorZero(drive.Get(), g_disk, size) &&
           SameDiskIdentity(plan.change.identity, identity) &&
           SameDiskSector(plan.written, g_disk, size, isRelease);
}

EditOutcome UndoChange(const UndoPlan& plan, ChangeFiles* files) {
    const ChangeLine& change = plan.change;
    if (change.kind == ChangeKind::GptAttributes) return UndoGptChange(plan.gpt, files);
    if (change.kind == ChangeKind::Restore) {
        return plan.restore != nullptr ? UndoRestore(*plan.restore, files) : RefusedOutcome(EditResult::DiskChanged);
    }
    if (change.kind == ChangeKind::Rewrite && change.sector != 0) return UndoLogicalRewrite(change, plan.copy, files);
    bool isRelease = change.kind == ChangeKind::Release;
    ExpectedDisk expected = {plan.written, plan.size, &change.identity, isRelease};
    // The undo of a hide gives back the letter that hide took.
    ChangeNote note = {change.copy, change.letter};
    if (isRelease) return EditDisk(change.drive, 0, SectorEdit{EditKind::Restore, 0, 0}, expected, files, note, plan.copy);
    SectorEdit edit = {EditKind::TypeCode, change.oldCode, change.newCode};
    return EditDisk(change.drive, change.entry, edit, expected, files, note);
}
