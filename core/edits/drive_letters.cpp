// The letters over listed partitions, the one a show gives back, from the record, and the ones
// shows left due, given once their volumes have come.
#include "core/edits/drive_letters.h"

#include <cstring>

#include "core/changes/disk_guard.h"
#include "core/changes/due_letters.h"
#include "core/changes/write_cycle.h"
#include "core/edits/ebr_edit.h"
#include "core/edits/mbr_edit.h"
#include "core/gpt/gpt_types.h"
#include "core/listing/listed_logical.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/volume_mounts.h"

// A record longer than this is read from its end: the newest hides are the ones that count.
constexpr size_t LETTER_RECORD_ROOM = 64 * 1024;
static char g_record[LETTER_RECORD_ROOM];

// The bytes of entry j of drive n, of its GPT partition number, or of logical partition number,
// as the last scan listed them; false where no such partition is listed.
static bool ListedEntryRange(unsigned n, unsigned j, DiskRange* range) {
    const ListedDrive& listed = ListedDriveOf(n);
    if (!listed.listed || j >= PARTITION_ENTRY_COUNT) return false;
    unsigned size = listed.sectorSize != 0 ? listed.sectorSize : MIN_LOGICAL_SECTOR_SIZE;
    DiskRange ranges[EDIT_RANGE_LIMIT];
    SectorEdit edit = {EditKind::TypeCode, 0, 0};
    if (EditRanges(listed.start, j, edit, size, ranges) < 2 || ranges[1].length == 0) return false;
    *range = ranges[1];
    return true;
}

static bool ListedGptRange(unsigned n, unsigned number, DiskRange* range) {
    const ListedGpt& gpt = ListedGptOf(n);
    const GptRow* row = ListedGptRow(n, number);
    if (row == nullptr || gpt.sectorSize == 0 || row->lastLba < row->firstLba || row->lastLba >= UINT64_MAX / gpt.sectorSize) {
        return false;
    }
    *range = DiskRange{row->firstLba * gpt.sectorSize, (row->lastLba - row->firstLba + 1) * gpt.sectorSize};
    return true;
}

static bool ListedLogicalRange(unsigned n, const LogicalPartition* part, DiskRange* range) {
    const ListedDrive& listed = ListedDriveOf(n);
    DiskRange ranges[LOGICAL_RANGE_LIMIT];
    if (!listed.listed || part == nullptr || LogicalEditRanges(*part, listed.sectorSize, ranges) < 2 ||
        ranges[1].length == WHOLE_DISK || ranges[1].length == 0) {
        return false;
    }
    *range = ranges[1];
    return true;
}

static char LetterOver(unsigned n, bool listed, const DiskRange& range) {
    VolumeMount found;
    return listed && FindVolumeOver(n, range, &found) ? found.letter : 0;
}

char LetterOverListedEntry(unsigned n, unsigned j) {
    DiskRange range;
    bool listed = ListedEntryRange(n, j, &range);
    return LetterOver(n, listed, range);
}

char LetterOverListedGptPartition(unsigned n, unsigned number) {
    DiskRange range;
    bool listed = ListedGptRange(n, number, &range);
    return LetterOver(n, listed, range);
}

char LetterOverListedLogical(unsigned n, unsigned number) {
    DiskRange range;
    bool listed = ListedLogicalRange(n, ListedLogicalPartition(n, number), &range);
    return LetterOver(n, listed, range);
}

char LetterToGiveBack(unsigned n, ChangeKind kind, unsigned place, uint64_t sector) {
    size_t length = 0;
    bool cut = false;
    if (!ReadChangeRecord(g_record, sizeof g_record, &length, &cut)) return 0;
    return NewestHideLetter(g_record, length, cut, n, ListedDriveOf(n).identity, kind, place, sector);
}

// The partition a due letter is for, as the last scan lists it now: on the same disk, over the
// same bytes, and of a kind Windows mounts (it was shown, and nothing hid it since). Gives the
// number the list shows it by.
static bool ListedShownPartition(const DueLetter& due, unsigned* shownAs) {
    const ChangeLine& show = due.change;
    const ListedDrive& listed = ListedDriveOf(show.drive);
    if (!listed.listed || !SameDiskIdentity(show.identity, listed.identity) ||
        !SameDiskIdentity(listed.identity, show.identity)) {
        return false;
    }
    DiskRange range = {0, 0};
    bool shown = false;
    if (show.kind == ChangeKind::GptAttributes) {
        const GptRow* row = ListedGptRow(show.drive, show.partition);
        shown = ListedGptRange(show.drive, show.partition, &range) &&
                WindowsMountsGptPartition(row->typeGuid, row->attributes) &&
                ListedGptOf(show.drive).problem == GptProblem::None;
        *shownAs = show.partition;
    } else if (show.sector == 0) {
        shown = ListedEntryRange(show.drive, show.entry, &range) &&
                IsMountedType(listed.start[EntryOffset(show.entry) + ENTRY_TYPE]);
        *shownAs = show.entry;
    } else {
        const LogicalChains& chains = ListedLogicalOf(show.drive);
        for (unsigned i = 0; i < chains.count && !shown; ++i) {
            const LogicalPartition& part = chains.parts[i];
            if (part.ebrLba != show.sector || part.slot != show.entry) continue;
            shown = ListedLogicalRange(show.drive, &part, &range) && IsMountedType(part.typeCode);
            *shownAs = part.number;
        }
    }
    return shown && range.offset == due.at.offset && range.length == due.at.length;
}

// The line that settles a due letter: the volume found, and the letter given to it, if any.
static bool RecordGiven(ChangeFiles* files, const char* change, const VolumeMount& volume, char given) {
    ChangeLine line = ChangeLine{};
    line.event = ChangeEvent::Given;
    line.when = CurrentUtcTime();
    std::memcpy(line.copy, change, COPY_NAME_SIZE);
    std::memcpy(line.volume, volume.name, VOLUME_NAME_SIZE);
    line.letter = given;
    static char text[CHANGE_LINE_SIZE];
    return FormatChangeLine(line, text, sizeof text) != 0 && AppendChangeLine(files, text);
}

unsigned GiveDueLetters(GivenLetter* out, unsigned max) {
    size_t length = 0;
    bool cut = false;
    // Unasked, at a start: a machine without the folder has no letter due, and keeps no folder.
    if (out == nullptr || max == 0 || !ChangeFolderExists() || !ReadChangeRecord(g_record, sizeof g_record, &length, &cut)) {
        return 0;
    }
    static DueLetter dues[DUE_LETTER_LIMIT];
    unsigned dueCount = ListDueLetters(g_record, length, cut, dues, DUE_LETTER_LIMIT);
    ChangeFiles files;
    bool opened = false;
    unsigned count = 0;
    for (unsigned i = 0; i < dueCount; ++i) {
        const DueLetter& due = dues[i];
        unsigned shownAs = 0;
        VolumeMount volume;
        if (!ListedShownPartition(due, &shownAs) || !FindVolumeOver(due.change.drive, due.at, &volume)) continue;
        // Only what the record can say is done: a letter given without its line would be given
        // again, unasked, once the user took it away.
        if (!opened && !OpenChangeFiles(&files)) return count;
        opened = true;
        char given = 0;
        uint32_t used = 0;
        if (volume.letter == 0) {
            given = UsedDriveLetters(&used) ? ChooseDriveLetter(due.letter, used) : 0;
            if (given != 0 && !AssignDriveLetter(volume.name, given)) given = 0;
        }
        if (!RecordGiven(&files, due.change.copy, volume, given)) break;
        if (volume.letter == 0 && given != due.letter && count < max) {
            out[count++] = GivenLetter{due.change.drive, due.change.kind, shownAs, due.letter, given};
        }
    }
    if (opened) CloseChangeFiles(&files);
    return count;
}
