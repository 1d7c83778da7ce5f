// Fuzz target: arbitrary first 4096 bytes of a drive through the entry test, the classification,
// the scan over one fake drive, the row texts and their label read back, and both edit cycles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/row_text.h"
#include "core/scan.h"
#include "core/sector_edit.h"
#include "core/sector_zero.h"
#include "core/type_catalogue.h"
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
    Check(ParseRowLabel(text.label, &drive, &entry));
    Check(drive == row.drive && entry == row.entry);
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
    Check(rows <= PARTITION_ENTRY_COUNT);
    Check(Fakes().backups.size() == 1 && Fakes().backups[0].bytes == disk);

    // Each edit touches only the bytes it names, and only when it says it wrote.
    uint32_t code = size > 0 ? data[0] : 0;
    for (unsigned j = 0; j < PARTITION_ENTRY_COUNT; ++j) {
        for (EditKind kind : {EditKind::TypeCode, EditKind::Release}) {
            fake.bytes = disk;
            EditResult result = EditSectorZero(0, j, SectorEdit{kind, code});
            for (size_t i = 0; i < disk.size(); ++i) {
                if (fake.bytes[i] == disk[i]) continue;
                Check(result == EditResult::Written);
                if (kind == EditKind::Release) {
                    Check(i < BOOT_SIGNATURE && fake.bytes[i] == 0);
                } else {
                    Check(i == BOOT_MEDIA_BYTE || i == EntryOffset(j) + ENTRY_TYPE);
                }
            }
        }
    }
    return 0;
}
