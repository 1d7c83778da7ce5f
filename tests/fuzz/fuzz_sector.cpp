// Fuzz target: arbitrary first 4096 bytes of a drive through the entry test, the classification,
// the scan over one fake drive, the row texts and their label read back, and both edit cycles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"
#include "core/mbr/sector_zero.h"
#include "core/mbr/type_catalogue.h"
#include "tests/fakes/fake_drive_io.h"

static void Check(bool condition) {
    if (!condition) std::abort();
}

static void OnRow(const DiskRow& row, void* context) {
    ++*static_cast<unsigned*>(context);
    RowText text;
    MakeRowText(row, &text);
    unsigned drive = 99;
    unsigned entry = 99;
    // The sector's own EBRs may lie in the rest of its 4096 bytes: a logical row reads back by
    // its number.
    if (row.logical != nullptr) {
        Check(ParseLogicalRowLabel(text.label, &drive, &entry) && !ParseRowLabel(text.label, &drive, &entry));
        Check(drive == row.drive && entry == row.logical->number);
    } else {
        Check(ParseRowLabel(text.label, &drive, &entry));
        Check(drive == row.drive && entry == row.entry);
    }
    Check(std::strlen(text.size) < 32 && std::strlen(text.explanation) < 64);
    Check(std::strlen(text.type) == 2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> disk(SCAN_READ_SIZE, 0);
    std::memcpy(disk.data(), data, size < disk.size() ? size : disk.size());

    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        EntryInfo info;
        if (ClassifyEntry(disk.data(), j, &info)) {
            Check(info.volumeText[VOLUME_TEXT_LENGTH] == '\0');
            Check(DescribePartitionType(info.typeCode) != nullptr);
        }
    }

    ResetFakeDrives();
    FakeDisk& fake = InsertFakeDisk(0, disk);
    unsigned rows = 0;
    ScanDrives(OnRow, &rows);
    Check(rows <= PARTITION_ENTRY_COUNT + LOGICAL_PARTITION_LIMIT);
    Check(Fakes().backups.size() == 1 && Fakes().backups[0].bytes == disk);

    // Each edit touches only the bytes it names, only when it says it wrote, and only when the
    // byte it chose held the code the user was shown. Offsets are written out as the layout gives
    // them. The shown code is tried as the input says and as the two candidate bytes hold it.
    uint32_t code = size > 0 ? data[0] : 0;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        const size_t typeAt = 0x1BE + 16 * j + 4;
        for (uint32_t shown : {uint32_t(size > 1 ? data[1] : 0), uint32_t(disk[0x15]), uint32_t(disk[typeAt])}) {
            for (EditKind kind : {EditKind::TypeCode, EditKind::Release}) {
                fake.bytes = disk;
                EditResult result = EditSectorZero(0, j, SectorEdit{kind, code, shown});
                if (result == EditResult::Written) Check(HoldsConfirmedCode(disk.data(), j, SectorEdit{kind, code, shown}));
                for (size_t i = 0; i < disk.size(); ++i) {
                    if (fake.bytes[i] == disk[i]) continue;
                    Check(result == EditResult::Written);
                    if (kind == EditKind::Release) {
                        Check(i < 0x1FE && fake.bytes[i] == 0 && disk[0x15] == shown);
                    } else {
                        Check((i == 0x15 || i == typeAt) && disk[i] == shown);
                    }
                }
            }
        }
    }
    return 0;
}
