// The GPT hide and show and their undo, as edits of the write cycle.
#include "core/edits/gpt_edit.h"

#include <cstring>

#include "core/changes/crc32.h"
#include "core/changes/disk_guard.h"
#include "core/changes/guid_text.h"
#include "core/gpt/gpt.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/gpt/gpt_rows.h"
#include "core/gpt/gpt_types.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/drive_io.h"

static_assert(GPT_EDIT_SECTORS <= CYCLE_SECTOR_LIMIT && GPT_MAX_SECTOR_SIZE <= MAX_LOGICAL_SECTOR_SIZE,
              "the write cycle holds every sector of a GPT change");

namespace {

// The words of a GPT change's record lines, from the plan that the edit made last (the one
// under the locks when the cycle asks for them).
struct GptWords {
    unsigned partition;
    uint64_t oldAttributes;
    uint64_t newAttributes;
    const char* undoes;
    // A change of type: the type GUIDs before and after; null for an attribute change.
    const uint8_t* oldType;
    const uint8_t* newType;
};

// Static: the program edits one disk at a time, and raw drives need aligned buffers.
GptAttributeEdit g_edit;
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_zero[MAX_LOGICAL_SECTOR_SIZE];
alignas(MAX_LOGICAL_SECTOR_SIZE) uint8_t g_sector[MAX_LOGICAL_SECTOR_SIZE];

// A bare name into a line's field, cut to the field and terminated.
void PutName(char (&field)[COPY_NAME_SIZE], const char* name) {
    size_t length = 0;
    for (; length + 1 < COPY_NAME_SIZE && name[length] != '\0'; ++length) field[length] = name[length];
    field[length] = '\0';
}

// The words of one part; the first part's copy names the whole change.
void DescribePart(const GptWords& words, const WritePlan& plan, unsigned i, unsigned size, const char* change,
                  ChangeLine* line) {
    line->kind = ChangeKind::GptAttributes;
    PutName(line->change, change);
    line->partition = words.partition;
    line->sector = plan.lba[i];
    line->oldAttributes = words.oldAttributes;
    line->newAttributes = words.newAttributes;
    line->writtenCrc = Crc32(plan.after[i], size);
    line->typeChange = words.oldType != nullptr && words.newType != nullptr;
    if (line->typeChange) {
        std::memcpy(line->oldType, words.oldType, GPT_GUID_SIZE);
        std::memcpy(line->newType, words.newType, GPT_GUID_SIZE);
    }
    if (words.undoes != nullptr) PutName(line->undoes, words.undoes);
}

// The ranges of a plan: each sector it writes and the partition's extent.
void PlanRanges(WritePlan* plan, unsigned size, uint64_t firstLba, uint64_t lastLba) {
    plan->rangeCount = 0;
    for (unsigned i = 0; i < plan->count; ++i) plan->ranges[plan->rangeCount++] = DiskRange{plan->lba[i] * size, size};
    if (lastLba < firstLba) return;
    // An extent whose bytes no 64-bit offset holds cannot name its volume: every volume of the
    // disk is locked in its place.
    if (lastLba >= UINT64_MAX / size) {
        plan->ranges[plan->rangeCount++] = DiskRange{0, WHOLE_DISK};
        return;
    }
    plan->ranges[plan->rangeCount++] = DiskRange{firstLba * size, (lastLba - firstLba + 1) * size};
}

// Whether Windows mounts a partition of this type with these attributes. Without a type (an
// attribute change, offered on basic-data partitions only) the attributes alone say it.
bool IsMounted(const uint8_t* type, uint64_t attributes) {
    if (type != nullptr) return WindowsMountsGptPartition(type, attributes);
    return (attributes & (GPT_ATTRIBUTE_HIDDEN | GPT_ATTRIBUTE_REQUIRED)) == 0;
}

// A change that makes Windows stop mounting the partition, or start, is a hide or a show of its
// volume, over the extent PlanRanges locked last; one whose extent no offset holds names no volume.
void PlanMount(WritePlan* plan, const GptWords& words, char letter) {
    bool hiddenBefore = !IsMounted(words.oldType, words.oldAttributes);
    bool hiddenAfter = !IsMounted(words.newType, words.newAttributes);
    if (hiddenBefore == hiddenAfter || plan->rangeCount == 0) return;
    const DiskRange& extent = plan->ranges[plan->rangeCount - 1];
    if (extent.length == WHOLE_DISK || plan->rangeCount == plan->count) return;
    plan->mount = hiddenAfter ? MountChange::Hide : MountChange::Show;
    plan->partition = extent;
    plan->letterBack = hiddenAfter ? 0 : letter;
}

// The sector of a copy that the disk gave for lba: its header or a sector of its array.
const uint8_t* SectorAsRead(const GptCopy& copy, uint64_t lba, unsigned size) {
    if (lba == copy.lba) return copy.header;
    if (lba >= copy.arrayLba && lba - copy.arrayLba < copy.arraySectors) {
        return copy.array + size_t(lba - copy.arrayLba) * size;
    }
    return nullptr;
}

// Names compare up to their terminator: a row leaves the units after it as they were.
bool SameName(const char16_t* a, const char16_t* b) {
    for (unsigned i = 0; i <= GPT_NAME_UNITS; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == u'\0') return true;
    }
    return true;
}

bool SameRow(const GptRow& a, const GptRow& b) {
    return a.number == b.number && a.firstLba == b.firstLba && a.lastLba == b.lastLba &&
           a.attributes == b.attributes && std::memcmp(a.typeGuid, b.typeGuid, GPT_GUID_SIZE) == 0 &&
           std::memcmp(a.uniqueGuid, b.uniqueGuid, GPT_GUID_SIZE) == 0 &&
           SameName(a.name, b.name);
}

// A hide or show, or a change of type, as an edit of the write cycle: the disk as listed, sector
// zero to both headers and the entry, and the sectors of both copies that the change writes,
// backup first.
class AttributeEdit final : public DiskEdit {
public:
    AttributeEdit(unsigned n, unsigned number, bool hide, char letter)
        : n_(n), number_(number), hide_(hide), letter_(letter), words_{} {}
    // A change to type newType (GPT_GUID_SIZE bytes, which outlive the edit).
    AttributeEdit(unsigned n, unsigned number, const uint8_t* newType, char letter)
        : n_(n), number_(number), hide_(false), letter_(letter), newType_(newType), words_{} {}

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override;
    void Describe(const WritePlan& plan, unsigned i, const char* change, ChangeLine* line) override {
        DescribePart(words_, plan, i, line->copySize, change, line);
    }

private:
    unsigned n_;
    unsigned number_;  // entry index + 1
    bool hide_;
    char letter_;  // a show's letter to give back
    const uint8_t* newType_ = nullptr;  // a change of type: the new type's GUID
    uint8_t oldType_[GPT_GUID_SIZE] = {};
    GptWords words_;
};

PlanResult AttributeEdit::Plan(DriveHandle drive, unsigned size, WritePlan* plan) {
    const ListedDrive& listedDrive = ListedDriveOf(n_);
    const ListedGpt& listed = ListedGptOf(n_);
    const GptRow* row = ListedGptRow(n_, number_);
    if (!listedDrive.listed || !listed.read || row == nullptr || listed.problem != GptProblem::None ||
        size != listed.sectorSize || size > GPT_MAX_SECTOR_SIZE) {
        return PlanResult::DiskChanged;
    }
    if (!ReadSectorZero(drive, g_zero, size)) return PlanResult::ReadFailed;
    if (!SameDiskSector(listedDrive.start, g_zero, size)) return PlanResult::DiskChanged;
    GptDisk& disk = GptWorkspace();
    SetGptReadSectorSize(size);
    if (!ReadGpt(g_zero, size, listed.diskLength, ReadGptSectors, drive, &disk)) return PlanResult::DiskChanged;
    GptRow fresh;
    if (disk.problem != GptProblem::None || disk.primary.lba != listed.primaryLba ||
        disk.backup.lba != listed.backupLba || std::memcmp(disk.primary.header, listed.primaryHeader, size) != 0 ||
        std::memcmp(disk.backup.header, listed.backupHeader, size) != 0 ||
        !GptEntryRow(disk, number_ - 1, &fresh) || !SameRow(fresh, *row)) {
        return PlanResult::DiskChanged;
    }
    uint64_t attributes = hide_ ? fresh.attributes | GPT_ATTRIBUTES_HIDE : fresh.attributes & ~GPT_ATTRIBUTES_HIDE;
    // The bits of the old type mean nothing, or something else, to the new one.
    if (newType_ != nullptr) attributes = fresh.attributes & ~GPT_ATTRIBUTES_OF_TYPE;
    GptEditResult made = newType_ != nullptr ? MakeGptTypeEdit(disk, number_ - 1, newType_, attributes, &g_edit)
                                             : MakeGptAttributeEdit(disk, number_ - 1, attributes, &g_edit);
    // The same type is refused before the cycle: one found now is a disk changed since.
    if (made != GptEditResult::Ready || g_edit.count > CYCLE_SECTOR_LIMIT ||
        (newType_ != nullptr && std::memcmp(fresh.typeGuid, newType_, GPT_GUID_SIZE) == 0)) {
        return PlanResult::DiskChanged;
    }
    plan->count = g_edit.count;
    for (unsigned i = 0; i < g_edit.count; ++i) {
        uint64_t lba = g_edit.sectors[i].lba;
        const uint8_t* asRead = SectorAsRead(disk.backup, lba, size);
        if (asRead == nullptr) asRead = SectorAsRead(disk.primary, lba, size);
        if (asRead == nullptr) return PlanResult::DiskChanged;
        plan->lba[i] = lba;
        std::memcpy(plan->before[i], asRead, size);
        std::memcpy(plan->after[i], g_edit.sectors[i].bytes, size);
    }
    words_ = GptWords{number_, fresh.attributes, attributes, nullptr, nullptr, nullptr};
    if (newType_ != nullptr) {
        std::memcpy(oldType_, fresh.typeGuid, GPT_GUID_SIZE);
        words_.oldType = oldType_;
        words_.newType = newType_;
    }
    PlanRanges(plan, size, fresh.firstLba, fresh.lastLba);
    PlanMount(plan, words_, letter_);
    return PlanResult::Ready;
}

uint64_t Le64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The partition's extent as the copies give it, for the undo's lock.
bool ExtentInCopy(const GptUndo& undo, uint64_t* first, uint64_t* last) {
    const uint8_t* entry = EntryInCopies(undo);
    if (entry == nullptr) return false;
    *first = Le64(entry + GPT_ENTRY_FIRST_LBA);
    *last = Le64(entry + GPT_ENTRY_LAST_LBA);
    return true;
}

// The undo of a GPT change as an edit of the write cycle: each sector holds what the change wrote
// (to be put back) or what it held before (left alone), at least one the former.
class UndoEdit final : public DiskEdit {
public:
    explicit UndoEdit(const GptUndo& undo) : undo_(undo) {
        const ChangeLine& first = undo.parts[0].line;
        words_ = GptWords{first.partition, first.newAttributes, first.oldAttributes, first.change, nullptr, nullptr};
        // The undo of a type change puts the old type back.
        if (first.typeChange) {
            words_.oldType = first.newType;
            words_.newType = first.oldType;
        }
    }

    PlanResult Plan(DriveHandle drive, unsigned size, WritePlan* plan) override;
    void Describe(const WritePlan& plan, unsigned i, const char* change, ChangeLine* line) override {
        DescribePart(words_, plan, i, line->copySize, change, line);
    }

private:
    const GptUndo& undo_;
    GptWords words_;
};

PlanResult UndoEdit::Plan(DriveHandle drive, unsigned size, WritePlan* plan) {
    const GptUndo& undo = undo_;
    for (unsigned i = 0; i < undo.count; ++i) {
        const GptUndoPart& part = undo.parts[i];
        if (part.line.copySize != size || part.line.sector > UINT64_MAX / size) return PlanResult::DiskChanged;
        if (!ReadDriveAt(drive, part.line.sector * size, g_sector, size)) return PlanResult::ReadFailed;
        GptPartState state = StateOfPart(part, g_sector, size);
        if (state == GptPartState::Other) return PlanResult::DiskChanged;
        if (state == GptPartState::Before) continue;
        // The copy was held against the disk when the undo was offered; failing now, the disk changed.
        if (!CopyFitsSector(undo, part, g_sector, size)) return PlanResult::DiskChanged;
        plan->lba[plan->count] = part.line.sector;
        std::memcpy(plan->before[plan->count], g_sector, size);
        std::memcpy(plan->after[plan->count], part.copy, size);
        ++plan->count;
    }
    if (plan->count == 0) return PlanResult::DiskChanged;
    // Without an extent in the copies (none can be read from them) only the sectors are locked.
    uint64_t firstLba = 1;
    uint64_t lastLba = 0;
    bool extent = ExtentInCopy(undo, &firstLba, &lastLba);
    PlanRanges(plan, size, firstLba, lastLba);
    // The undo of a hide gives back the letter that hide took.
    if (extent) PlanMount(plan, words_, undo.parts[0].line.letter);
    return PlanResult::Ready;
}

}  // namespace

namespace {

bool IsHeaderOf(const uint8_t* sector, unsigned size, uint64_t lba) {
    return size >= MIN_LOGICAL_SECTOR_SIZE && std::memcmp(sector + GPT_HEADER_SIGNATURE, "EFI PART", 8) == 0 &&
           Le64(sector + GPT_HEADER_MY_LBA) == lba;
}

// Where the change's entry lies by the header among the copies that is part h: the array sector and
// the offset within it. False when the part is no header or its numbers place no whole entry.
bool EntryPlace(const GptUndo& undo, unsigned h, uint64_t* lba, size_t* within) {
    const uint8_t* header = undo.parts[h].copy;
    unsigned size = undo.parts[h].line.copySize;
    if (!IsHeaderOf(header, size, undo.parts[h].line.sector)) return false;
    uint64_t entrySize = ReadLe32(header + GPT_HEADER_ENTRY_SIZE);
    uint64_t arrayLba = Le64(header + GPT_HEADER_ARRAY_LBA);
    unsigned partition = undo.parts[h].line.partition;
    if (entrySize < GPT_MIN_ENTRY_SIZE || entrySize > GPT_ARRAY_LIMIT || partition == 0) return false;
    uint64_t at = uint64_t(partition - 1) * entrySize;
    if (arrayLba > UINT64_MAX - at / size) return false;
    *lba = arrayLba + at / size;
    *within = size_t(at % size);
    return *within + GPT_MIN_ENTRY_SIZE <= size;
}

// True when a and b (size bytes) differ nowhere outside the two runs of bytes given.
bool SameOutside(const uint8_t* a, const uint8_t* b, unsigned size, size_t first, size_t firstLength, size_t second,
                 size_t secondLength) {
    for (size_t i = 0; i < size; ++i) {
        bool free = (i >= first && i - first < firstLength) || (i >= second && i - second < secondLength);
        if (!free && a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

const uint8_t* EntryInCopies(const GptUndo& undo) {
    for (unsigned h = 0; h < undo.count && h < GPT_EDIT_SECTORS; ++h) {
        uint64_t lba = 0;
        size_t within = 0;
        if (!EntryPlace(undo, h, &lba, &within)) continue;
        unsigned size = undo.parts[h].line.copySize;
        for (unsigned a = 0; a < undo.count && a < GPT_EDIT_SECTORS; ++a) {
            if (undo.parts[a].line.sector == lba && undo.parts[a].line.copySize == size) return undo.parts[a].copy + within;
        }
    }
    return nullptr;
}

bool CopyFitsSector(const GptUndo& undo, const GptUndoPart& part, const uint8_t* sector, unsigned size) {
    if (size != part.line.copySize) return false;
    if (IsHeaderOf(part.copy, size, part.line.sector)) {
        return SameOutside(part.copy, sector, size, GPT_HEADER_CRC, 4, GPT_HEADER_ARRAY_CRC, 4);
    }
    for (unsigned h = 0; h < undo.count && h < GPT_EDIT_SECTORS; ++h) {
        uint64_t lba = 0;
        size_t within = 0;
        if (undo.parts[h].line.copySize == size && EntryPlace(undo, h, &lba, &within) && lba == part.line.sector) {
            // A change of type wrote the type GUID too; a hide or a show the attributes alone.
            return SameOutside(part.copy, sector, size, within + GPT_ENTRY_ATTRIBUTES, 8, within + GPT_ENTRY_TYPE_GUID,
                               part.line.typeChange ? GPT_GUID_SIZE : 0);
        }
    }
    return false;
}

bool GptCopiesFitDisk(const GptUndo& undo) {
    if (undo.count == 0 || undo.count > GPT_EDIT_SECTORS) return true;
    DriveHold drive(OpenDriveForScan(undo.parts[0].line.drive));
    if (!drive.IsOpen()) return true;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    for (unsigned i = 0; i < undo.count; ++i) {
        const GptUndoPart& part = undo.parts[i];
        if (part.line.copySize != size || part.line.sector > UINT64_MAX / size ||
            !ReadDriveAt(drive.Get(), part.line.sector * size, g_sector, size)) {
            return true;
        }
        if (StateOfPart(part, g_sector, size) == GptPartState::Written && !CopyFitsSector(undo, part, g_sector, size)) {
            return false;
        }
    }
    return true;
}

GptPartState StateOfPart(const GptUndoPart& part, const uint8_t* sector, unsigned size) {
    if (size != part.line.copySize) return GptPartState::Other;
    if (std::memcmp(sector, part.copy, size) == 0) return GptPartState::Before;
    return Crc32(sector, size) == part.line.writtenCrc ? GptPartState::Written : GptPartState::Other;
}

EditOutcome EditGptAttributes(unsigned n, unsigned number, bool hide, ChangeFiles* files, char letter) {
    if (n >= DRIVE_COUNT || number == 0 || number > GPT_ENTRY_LIMIT) return RefusedOutcome(EditResult::DiskChanged);
    AttributeEdit edit(n, number, hide, letter);
    return RunEditCycle(n, ListedDriveOf(n).identity, edit, files);
}

EditOutcome EditGptType(unsigned n, unsigned number, const uint8_t* newType, ChangeFiles* files, char letter) {
    if (n >= DRIVE_COUNT || number == 0 || number > GPT_ENTRY_LIMIT || newType == nullptr) {
        return RefusedOutcome(EditResult::DiskChanged);
    }
    uint8_t type[GPT_GUID_SIZE];
    std::memcpy(type, newType, GPT_GUID_SIZE);
    // A type no entry in use can have would delete the partition.
    if (IsZeroGuid(type)) return RefusedOutcome(EditResult::DiskChanged);
    AttributeEdit edit(n, number, type, letter);
    return RunEditCycle(n, ListedDriveOf(n).identity, edit, files);
}

bool DiskHoldsGptChange(const GptUndo& undo) {
    if (undo.count == 0 || undo.count > GPT_EDIT_SECTORS) return false;
    const ChangeLine& first = undo.parts[0].line;
    DriveHold drive(OpenDriveForScan(first.drive));
    if (!drive.IsOpen()) return false;
    unsigned size = DriveLogicalSectorSize(drive.Get());
    DiskIdentity identity;
    ReportDiskIdentity(drive.Get(), &identity);
    if (!SameDiskIdentity(first.identity, identity)) return false;
    bool anyWritten = false;
    for (unsigned i = 0; i < undo.count; ++i) {
        const GptUndoPart& part = undo.parts[i];
        if (part.line.copySize != size || part.line.sector > UINT64_MAX / size ||
            !ReadDriveAt(drive.Get(), part.line.sector * size, g_sector, size)) {
            return false;
        }
        GptPartState state = StateOfPart(part, g_sector, size);
        if (state == GptPartState::Other) return false;
        anyWritten = anyWritten || state == GptPartState::Written;
    }
    return anyWritten;
}

EditOutcome UndoGptChange(const GptUndo& undo, ChangeFiles* files) {
    if (undo.count == 0 || undo.count > GPT_EDIT_SECTORS) return RefusedOutcome(EditResult::DiskChanged);
    UndoEdit edit(undo);
    return RunEditCycle(undo.parts[0].line.drive, undo.parts[0].line.identity, edit, files);
}
