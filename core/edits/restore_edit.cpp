// A table put back, and taken back, as edits of the write cycle.
#include "core/edits/restore_edit.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "platform/drive_io.h"

// Plans and runs two changes to a disk's partition table: writing a saved table over the present
// one, and writing the recorded copies back. Each is a DiskEdit whose Plan fills a WritePlan with
// sectors, their bytes before and after, a lock on the whole disk and drive letters, and
// RunEditCycle takes it from there. For a restore, ReadSectorsOfTable fills shown, OrderRestore
// picks the sectors that differ, and RestoreTable needs both. For an undo, LoadRestoreCopies has
// to fill the RestoreUndo before RestoreSectorsWritten or UndoRestore can use it. The static
// buffers are shared, so these calls must not overlap.
static_assert(TABLE_SECTOR_LIMIT <= CYCLE_SECTOR_LIMIT, "the write cycle holds every sector of a table");

namespace {

// Static: the program edits one disk at a time, and raw drives need aligned buffers.
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_sector[MAX_LOGICAL_SECTOR_SIZE];
// One slot per part of a loaded undo. RestoreUndo::Part::copy points in here, so the next
// LoadRestoreCopies overwrites the bytes behind an undo loaded earlier.
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_copies[CYCLE_SECTOR_LIMIT][MAX_LOGICAL_SECTOR_SIZE];
// The slot past the limit lets LoadRestoreCopies see a change with too many parts and refuse it,
// instead of taking a list that was cut to fit.
ChangeLine g_parts[CYCLE_SECTOR_LIMIT + 1];

// Where a sector comes in the order of the writes.
unsigned WriteRank(TableSectorRole role) {
    // Lower ranks are written first. Each header ranks after its array because a GPT header
    // carries the CRC of the entries: written first, it would describe an array not yet on the
    // disk.
    switch (role) {
        case TableSectorRole::Ebr: return 0;
        case TableSectorRole::BackupArray: return 1;
        case TableSectorRole::BackupHeader: return 2;
        case TableSectorRole::PrimaryArray: return 3;
        case TableSectorRole::PrimaryHeader: return 4;
        case TableSectorRole::SectorZero: return 5;
    }
    return 5;
}
// One more than the highest rank above. OrderRestore visits only ranks below this, so a new rank
// without a new count here would leave its sectors unwritten.
constexpr unsigned WRITE_RANKS = 6;

// True where both the sector's offset and its end fit in 64 bits. The division avoids the overflow
// that the product could have: at 512 bytes the last sector accepted is 2^55 - 2, which ends at
// 2^64 - 512, while the end of the next one would wrap to 0. Callers test this before they
// multiply.
bool ReachableLba(uint64_t lba, unsigned size) { return size != 0 && lba <= (UINT64_MAX - size) / size; }

void PutName(char (&field)[COPY_NAME_SIZE], const char* name) {
    // Stops one short of the field, so a long name is cut and the terminator still fits.
    size_t length = 0;
    for (; length + 1 < COPY_NAME_SIZE && name[length] != '\0'; ++length) field[length] = name[length];
    field[length] = '\0';
}

// A line of a restore or of its undo: the sector, how many the change writes, what goes there.
void DescribeRestorePart(const WritePlan& plan, unsigned i, const char* change, const char* undoes, ChangeLine* line) {
    line->kind = ChangeKind::Restore;
    PutName(line->change, change);
    line->sector = plan.lba[i];
    // The total goes into every line, so that LoadRestoreCopies can tell a complete record from
    // one that lost lines.
    line->parts = plan.count;
    // copySize is read here, not set: the line must come in with it filled. This CRC is the
    // record's only trace of the bytes written, and StateOfRestorePart recognises them by it.
    line->writtenCrc = Crc32(plan.after[i], line->copySize);
    if (undoes != nullptr) PutName(line->undoes, undoes);
}

// Any partition may change: every volume of the disk is locked.
void LockWholeDisk(WritePlan* plan) {
    plan->ranges[0] = DiskRange{0, WHOLE_DISK};
    plan->rangeCount = 1;
}

// Copies only the entries in use and checks no limit itself: RestoreEdit::Plan tests the counts
// first, and PlanRestoreLetters caps its own.
void PutLetters(const RestoreLetters& letters, WritePlan* plan) {
    plan->showCount = letters.showCount;
    std::memcpy(plan->shows, letters.shows, sizeof plan->shows[0] * letters.showCount);
    plan->hideCount = letters.hideCount;
    std::memcpy(plan->hides, letters.hides, sizeof plan->hides[0] * letters.hideCount);
}

class RestoreEdit final : public DiskEdit {
public:
    RestoreEdit(const TableImage& file, const TableImage& shown, const RestoreOrder& order,
                const RestoreLetters* letters)
        : file_(file), shown_(shown), order_(order), letters_(letters) {}

    // Compares the whole table with the disk first, then builds the plan from the two images in
    // memory. Any mismatch, even in a sector that would not be written, refuses the change.
    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override {
        // The counts are tested before anything is copied. An order of at most TABLE_SECTOR_LIMIT
        // sectors fits the plan's arrays, by the assertion at the top.
        if (size != file_.sectorSize || size != shown_.sectorSize || shown_.count != file_.count ||
            order_.count == 0 || order_.count > TABLE_SECTOR_LIMIT ||
            (letters_ != nullptr &&
             (letters_->showCount > CYCLE_SHOW_LIMIT || letters_->hideCount > CYCLE_HIDE_LIMIT))) {
            return PlanResult::DiskChanged;
        }
        // Every sector of the table as the user saw it, not only those written: the confirmation
        // counted the others as the same.
        for (unsigned i = 0; i < file_.count; ++i) {
            uint64_t lba = file_.sectors[i].lba;
            if (shown_.sectors[i].lba != lba || !ReachableLba(lba, size)) return PlanResult::DiskChanged;
            if (!ReadDriveAt(drive, lba * size, g_sector, size)) return PlanResult::ReadFailed;
            if (std::memcmp(g_sector, TableSectorBytes(shown_, i), size) != 0) return PlanResult::DiskChanged;
        }
        for (unsigned k = 0; k < order_.count; ++k) {
            unsigned i = order_.sectors[k];
            if (i >= file_.count) return PlanResult::DiskChanged;
            plan->lba[k] = file_.sectors[i].lba;
            // The loop above has just found shown equal to the disk, so its bytes serve as the
            // state before the write without a second read.
            std::memcpy(plan->before[k], TableSectorBytes(shown_, i), size);
            std::memcpy(plan->after[k], TableSectorBytes(file_, i), size);
        }
        plan->count = order_.count;
        LockWholeDisk(plan);
        // With no letters given, the plan's show and hide counts stay as they came in.
        if (letters_ != nullptr) PutLetters(*letters_, plan);
        return PlanResult::Ready;
    }

    void Describe(const WritePlan& plan, unsigned i, const char* change, ChangeLine* line) override {
        DescribeRestorePart(plan, i, change, nullptr, line);
    }

private:
    // Held by reference, not copied: the caller's images, order and letters must stay alive and
    // unchanged until the cycle returns.
    const TableImage& file_;
    const TableImage& shown_;
    const RestoreOrder& order_;
    const RestoreLetters* letters_;
};

// Decides from the disk, sector by sector, what there is to take back, so a restore that stopped
// part way can be undone too.
class UndoRestoreEdit final : public DiskEdit {
public:
    explicit UndoRestoreEdit(const RestoreUndo& undo) : undo_(undo) {}

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override {
        for (unsigned i = 0; i < undo_.count; ++i) {
            const RestoreUndo::Part& part = undo_.parts[i];
            if (part.line.copySize != size || !ReachableLba(part.line.sector, size)) return PlanResult::DiskChanged;
            if (!ReadDriveAt(drive, part.line.sector * size, g_sector, size)) return PlanResult::ReadFailed;
            RestorePartState state = StateOfRestorePart(part, g_sector, size);
            // One sector with other contents refuses the whole undo, since a later change may have
            // written it. A sector that already holds its old bytes is only skipped: of five parts
            // with three written and two not, the plan gets three.
            if (state == RestorePartState::Other) return PlanResult::DiskChanged;
            if (state == RestorePartState::Before) continue;
            // Appends at plan->count without resetting it, so the plan has to arrive with a count
            // of 0.
            plan->lba[plan->count] = part.line.sector;
            std::memcpy(plan->before[plan->count], g_sector, size);
            std::memcpy(plan->after[plan->count], part.copy, size);
            ++plan->count;
        }
        if (plan->count == 0) return PlanResult::DiskChanged;
        LockWholeDisk(plan);
        // Has to follow the loop: the table as the undo leaves it is read through the sectors just
        // put in the plan.
        PlanLetters(drive, size, plan);
        return PlanResult::Ready;
    }

    void Describe(const WritePlan& plan, unsigned i, const char* change, ChangeLine* line) override {
        // Part 0 exists because UndoRestore refuses an empty undo.
        DescribeRestorePart(plan, i, change, undo_.parts[0].line.change, line);
    }

private:
    // The disk as it is, or as the undo leaves it: the plan's sectors in place of the disk's.
    struct View {
        DriveHandle drive;
        unsigned size;
        const WritePlan* undone;
    };
    // Serves each sector from the plan where it has one and from the drive otherwise, so the table
    // code can read a state that is not on the disk yet.
    static bool ReadView(void* context, uint64_t lba, uint8_t* buffer, unsigned count) {
        const View& view = *static_cast<const View*>(context);
        for (unsigned i = 0; i < count; ++i, ++lba) {
            const uint8_t* bytes = nullptr;
            for (unsigned k = 0; view.undone != nullptr && k < view.undone->count && bytes == nullptr; ++k) {
                if (view.undone->lba[k] == lba) bytes = view.undone->after[k];
            }
            if (bytes == nullptr) {
                // Read through g_sector because the caller's buffer need not be aligned. Plan has
                // finished with g_sector by now, and each sector is copied out before the next
                // read.
                if (!ReachableLba(lba, view.size) || !ReadDriveAt(view.drive, lba * view.size, g_sector, view.size)) {
                    return false;
                }
                bytes = g_sector;
            }
            std::memcpy(buffer + size_t(i) * view.size, bytes, view.size);
        }
        return true;
    }

    // What the restore's lines say it took from the partition, for the show that gives it back.
    static char LetterTaken(const TablePartition& part, const void* context) {
        const RestoreUndo& undo = *static_cast<const RestoreUndo*>(context);
        for (unsigned i = 0; i < undo.count; ++i) {
            const ChangeLine& line = undo.parts[i].line;
            for (unsigned k = 0; k < line.hideCount; ++k) {
                const DiskRange& at = line.hides[k].at;
                // Offset and length must both match: a partition that starts at the same place
                // with another size is not the one that lost the letter.
                if (at.offset == part.extent.offset && at.length == part.extent.length) return line.hides[k].letter;
            }
        }
        return 0;
    }

    // A partition the undo makes Windows mount again gets the letter the restore took from it; one
    // it makes Windows stop mounting is hidden.
    void PlanLetters(DriveHandle drive, unsigned size, WritePlan* plan) const {
        // Reused by every call. PlanRestoreLetters resets both counts and PutLetters copies the
        // entries out, so nothing carries over.
        static RestoreLetters letters;
        const DiskIdentity& disk = undo_.parts[0].line.identity;
        // 0 tells the table readers that the length is unknown. A disk of 1,048,576 bytes with
        // 512-byte sectors gives 2048.
        const uint64_t diskSectors = disk.hasLength ? disk.length / size : 0;
        View now = {drive, size, nullptr};
        View after = {drive, size, plan};
        const TableSource nowSource = {ReadView, &now, size, diskSectors};
        PlanRestoreLetters(nowSource, TableSource{ReadView, &after, size, diskSectors}, LetterTaken, &undo_, &letters);
        PutLetters(letters, plan);
    }

    const RestoreUndo& undo_;
};

}  // namespace

bool ReadSectorsOfTable(DriveHandle drive, const TableImage& file, TableImage* shown) {
    unsigned size = file.sectorSize;
    shown->drive = file.drive;
    shown->identity = file.identity;
    shown->sectorSize = size;
    shown->diskSectors = file.diskSectors;
    shown->kind = file.kind;
    // Rises with each sector read, so after a failure it covers just the entries that were filled.
    shown->count = 0;
    if ((size != MIN_LOGICAL_SECTOR_SIZE && size != MAX_LOGICAL_SECTOR_SIZE) || file.count > TABLE_SECTOR_LIMIT) {
        return false;
    }
    for (unsigned i = 0; i < file.count; ++i) {
        const TableSector& sector = file.sectors[i];
        // The size is subtracted from the limit rather than added to the offset, so a huge offset
        // cannot wrap and pass.
        if (!ReachableLba(sector.lba, size) || sector.offset > TABLE_BYTES_LIMIT - size) return false;
        uint8_t* bytes = shown->bytes + sector.offset;
        if (!ReadDriveAt(drive, sector.lba * size, g_sector, size)) return false;
        std::memcpy(bytes, g_sector, size);
        // The CRC is taken from the bytes just read, not carried over from file.
        shown->sectors[i] = TableSector{sector.role, sector.lba, sector.offset, Crc32(bytes, size)};
        shown->count = i + 1;
    }
    return true;
}

void OrderRestore(const TableImage& file, const TableImage& shown, RestoreOrder* order) {
    order->count = 0;
    // Images that do not line up leave the order empty, which RestoreTable refuses.
    if (file.count != shown.count || file.sectorSize != shown.sectorSize || file.count > TABLE_SECTOR_LIMIT) return;
    // One pass per rank keeps sectors of equal rank in file order, which keeps EBRs in chain
    // order. With sector zero, primary header, primary array, backup array and backup header at
    // indices 0 to 4, all differing, the order is 3, 4, 2, 1, 0; if the primary array were the
    // same it would be 3, 4, 1, 0.
    for (unsigned rank = 0; rank < WRITE_RANKS; ++rank) {
        for (unsigned i = 0; i < file.count; ++i) {
            if (WriteRank(file.sectors[i].role) != rank) continue;
            if (std::memcmp(TableSectorBytes(file, i), TableSectorBytes(shown, i), file.sectorSize) == 0) continue;
            order->sectors[order->count++] = i;
        }
    }
}

EditOutcome RestoreTable(unsigned n, const DiskIdentity& expected, const TableImage& file, const TableImage& shown,
                         const RestoreOrder& order, ChangeFiles* files, const RestoreLetters* letters) {
    if (n >= DRIVE_COUNT || order.count == 0) return RefusedOutcome(EditResult::DiskChanged);
    RestoreEdit edit(file, shown, order, letters);
    return RunEditCycle(n, expected, edit, files);
}

RestorePartState StateOfRestorePart(const RestoreUndo::Part& part, const uint8_t* sector, unsigned size) {
    // Tested first, because the comparison below reads size bytes of a copy that holds only
    // copySize.
    if (size != part.line.copySize) return RestorePartState::Other;
    // The old contents are compared byte for byte, as the copy is at hand; the written ones can be
    // matched only by CRC.
    if (std::memcmp(sector, part.copy, size) == 0) return RestorePartState::Before;
    return Crc32(sector, size) == part.line.writtenCrc ? RestorePartState::Written : RestorePartState::Other;
}

RestoreCopies LoadRestoreCopies(const char* record, size_t length, bool cut, const char* change, RestoreUndo* undo) {
    // Stays 0 until every part has passed, so any early return leaves an undo that UndoRestore and
    // RestoreSectorsWritten turn down.
    undo->count = 0;
    unsigned count = ListChangeParts(record, length, cut, change, g_parts, CYCLE_SECTOR_LIMIT + 1);
    // Every part the change wrote is in the record, or none of it is taken back: a record read
    // from its end may have lost the first lines of a long change.
    if (count == 0 || count > CYCLE_SECTOR_LIMIT || g_parts[0].parts != count) return RestoreCopies::Differs;
    const ChangeLine& first = g_parts[0];
    for (unsigned i = 0; i < count; ++i) {
        const ChangeLine& part = g_parts[i];
        if (part.kind != ChangeKind::Restore || part.parts != count || part.drive != first.drive ||
            part.copySize != first.copySize ||
            // One disk, said the same way by every part.
            !SameDiskIdentity(first.identity, part.identity) || !SameDiskIdentity(part.identity, first.identity)) {
            return RestoreCopies::Differs;
        }
        for (unsigned j = 0; j < i; ++j) {
            if (g_parts[j].sector == part.sector) return RestoreCopies::Differs;
        }
        if (!IsCopyName(part.copy, CHANGE_STEM, part.drive, part.sector)) return RestoreCopies::Missing;
        uint64_t copyLength = 0;
        if (!ReadSectorCopy(part.copy, g_copies[i], MAX_LOGICAL_SECTOR_SIZE, &copyLength)) {
            // Asked straight after the failed read, while the report is still about this copy.
            return LastChangeFilesReport().problem == ChangeFilesProblem::CopyUnprotected ? RestoreCopies::Unprotected
                                                                                          : RestoreCopies::Missing;
        }
        // The length is settled before the CRC runs over that many bytes, which keeps it inside
        // the slot. copyCrc covers the old contents, unlike writtenCrc, which covers what the
        // restore wrote.
        if (copyLength != part.copySize || (copyLength != 512 && copyLength != 4096) ||
            Crc32(g_copies[i], size_t(copyLength)) != part.copyCrc) {
            return RestoreCopies::Differs;
        }
        undo->parts[i].line = part;
        undo->parts[i].copy = g_copies[i];
    }
    undo->count = count;
    return RestoreCopies::Ready;
}

unsigned RestoreSectorsWritten(const RestoreUndo& undo) {
    if (undo.count == 0 || undo.count > CYCLE_SECTOR_LIMIT) return 0;
    const ChangeLine& first = undo.parts[0].line;
    DriveHold drive(OpenDriveForScan(first.drive));
    if (!drive.IsOpen()) return 0;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    DiskIdentity identity;
    ReportDiskIdentity(drive.Get(), &identity);
    // The drive number in the record may belong to another disk by now, so the identity is
    // compared before any sector is.
    if (!SameDiskIdentity(first.identity, identity)) return 0;
    unsigned written = 0;
    for (unsigned i = 0; i < undo.count; ++i) {
        const RestoreUndo::Part& part = undo.parts[i];
        if (part.line.copySize != size || !ReachableLba(part.line.sector, size) ||
            !ReadDriveAt(drive.Get(), part.line.sector * size, g_sector, size)) {
            return 0;
        }
        RestorePartState state = StateOfRestorePart(part, g_sector, size);
        // A single sector with other contents makes the answer 0, whatever was counted before it.
        if (state == RestorePartState::Other) return 0;
        written += state == RestorePartState::Written;
    }
    return written;
}

EditOutcome UndoRestore(const RestoreUndo& undo, ChangeFiles* files) {
    // Guards parts[0] below and keeps the planned sectors within the plan's arrays.
    if (undo.count == 0 || undo.count > CYCLE_SECTOR_LIMIT) return RefusedOutcome(EditResult::DiskChanged);
    UndoRestoreEdit edit(undo);
    return RunEditCycle(undo.parts[0].line.drive, undo.parts[0].line.identity, edit, files);
}
