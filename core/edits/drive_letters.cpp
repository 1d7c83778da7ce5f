// The letters over listed partitions, and the one a show gives back, from the record.
#include "core/edits/drive_letters.h"

#include "core/edits/ebr_edit.h"
#include "core/edits/mbr_edit.h"
#include "core/listing/listed_logical.h"
#include "core/listing/listed_gpt.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "platform/volume_mounts.h"

// A record longer than this is read from its end: the newest hides are the ones that count.
constexpr size_t LETTER_RECORD_ROOM = 64 * 1024;
static char g_record[LETTER_RECORD_ROOM];

static char LetterOver(unsigned n, const DiskRange& range) {
    VolumeMount found;
    return range.length != 0 && FindVolumeOver(n, range, &found) ? found.letter : 0;
}

char LetterOverListedEntry(unsigned n, unsigned j) {
    const ListedDrive& listed = ListedDriveOf(n);
    if (!listed.listed || j >= PARTITION_ENTRY_COUNT) return 0;
    unsigned size = listed.sectorSize != 0 ? listed.sectorSize : MIN_LOGICAL_SECTOR_SIZE;
    DiskRange ranges[EDIT_RANGE_LIMIT];
    SectorEdit edit = {EditKind::TypeCode, 0, 0};
    if (EditRanges(listed.start, j, edit, size, ranges) < 2) return 0;
    return LetterOver(n, ranges[1]);
}

char LetterOverListedGptPartition(unsigned n, unsigned number) {
    const ListedGpt& gpt = ListedGptOf(n);
    const GptRow* row = ListedGptRow(n, number);
    if (row == nullptr || gpt.sectorSize == 0 || row->lastLba < row->firstLba || row->lastLba >= UINT64_MAX / gpt.sectorSize) return 0;
    return LetterOver(n, DiskRange{row->firstLba * gpt.sectorSize, (row->lastLba - row->firstLba + 1) * gpt.sectorSize});
}

char LetterOverListedLogical(unsigned n, unsigned number) {
    const ListedDrive& listed = ListedDriveOf(n);
    const LogicalPartition* part = ListedLogicalPartition(n, number);
    DiskRange ranges[LOGICAL_RANGE_LIMIT];
    if (!listed.listed || part == nullptr || LogicalEditRanges(*part, listed.sectorSize, ranges) < 2 ||
        ranges[1].length == WHOLE_DISK) {
        return 0;
    }
    return LetterOver(n, ranges[1]);
}

char LetterToGiveBack(unsigned n, ChangeKind kind, unsigned place, uint64_t sector) {
    size_t length = 0;
    bool cut = false;
    if (!ReadChangeRecord(g_record, sizeof g_record, &length, &cut)) return 0;
    return NewestHideLetter(g_record, length, cut, n, ListedDriveOf(n).identity, kind, place, sector);
}
