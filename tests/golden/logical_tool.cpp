// The rows the scan lists for an MBR image file, for the golden test that holds them against
// sfdisk. The image is loaded into the fake drive layer as drive 0, which says it has sectors of
// SECTOR_SIZE bytes (512 unless given) and the file's length:
//   logical_tool IMAGE [SECTOR_SIZE]
// One line per row, in the list's order: the partition's number as sfdisk gives it (an entry of
// sector zero its index + 1, a logical partition its own), start, size in sectors, type in
// sfdisk's lower-case hex, "bootable" or "-", then the row's label, status and size texts.
// Exit code 0 when the image was listed, 1 when it could not be read, 2 for a wrong call.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/listing/row_text.h"
#include "core/listing/scan.h"
#include "core/mbr/sector_zero.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/golden/image_file.h"

namespace {

void PrintRow(const DiskRow& row, void*) {
    RowText text;
    MakeRowText(row, &text);
    unsigned number = row.entry + 1;
    uint64_t start = 0;
    uint64_t size = 0;
    if (row.logical != nullptr) {
        number = row.logical->number;
        start = row.logical->firstLba;
        size = row.logical->sectorCount;
    } else {
        const uint8_t* entry = ListedDriveOf(row.drive).start + EntryOffset(row.entry);
        start = ReadLe32(entry + ENTRY_FIRST_SECTOR);
        size = ReadLe32(entry + ENTRY_SECTOR_COUNT);
    }
    std::printf("%u %" PRIu64 " %" PRIu64 " %x %s %s %s %s\n", number, start, size, unsigned(row.typeCode),
                row.status == RowStatus::Active ? "bootable" : "-", text.label, text.status, text.size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    unsigned sectorSize = argc == 3 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 512;
    std::vector<uint8_t> image;
    if (!ReadImageFile(argv[1], &image) || image.size() < sectorSize) {
        std::fprintf(stderr, "logical_tool: cannot read %s\n", argv[1]);
        return 1;
    }
    ResetFakeDrives();
    FakeDisk& disk = InsertFakeDisk(0, image);
    disk.reported = SectorSizeReport{sectorSize, sectorSize};
    disk.sectorSize = sectorSize;  // transfers of part of a sector fail, as on the drive
    disk.identity.hasLength = true;
    disk.identity.length = image.size();
    ScanDrives(PrintRow, nullptr);
    return 0;
}
