// The program's own rewrite of a logical partition's type and its undo over an image file, for the
// golden tests that hold what it writes against sfdisk. The image is loaded into the fake drive
// layer as drive 0 (with its length as the disk's identity), listed, its chains read by the tests'
// own reader, the cycle run as the window runs it, and the disk's bytes written back to the file:
//   logical_cycle_tool rewrite IMAGE SIZE K CODE      rewrites logical partition K to CODE (hex)
//   logical_cycle_tool rewrite-undo IMAGE SIZE K CODE rewrites it, then takes it back as Ctrl+Z does
//   logical_cycle_tool stop-undo IMAGE SIZE K CODE    rewrites it and stops after the write, before
//                                                     its outcome is recorded, then undoes it
//   logical_cycle_tool refused IMAGE SIZE K CODE      the rewrite must be refused, nothing written
// SIZE is the logical sector size the disk reports (512 or 4096). Exit code 0 when every cycle
// ended as asked, 1 otherwise, 2 for a wrong call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/edits/ebr_edit.h"
#include "core/edits/undo.h"
#include "core/listing/listed_logical.h"
#include "core/listing/scan.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/logical_images.h"
#include "tests/golden/cycle_tool.h"
#include "tests/golden/image_file.h"

namespace {

unsigned g_size = 512;

EditResult Rewrite(unsigned number, uint32_t code) {
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    SetListedLogical(0, ChainsOf(Fakes().disks[0].bytes, g_size));
    const LogicalPartition* part = ListedLogicalPartition(0, number);
    if (part == nullptr) {
        std::printf("rewrite %u: not listed\n", number);
        return EditResult::DiskChanged;
    }
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return EditResult::CopyFailed;
    EditResult result = EditLogicalType(0, number, code, part->typeCode, &files).result;
    CloseChangeFiles(&files);
    std::printf("rewrite %u to %02X: %s\n", number, unsigned(code), ResultText(result));
    return result;
}

// The record as a program leaves it that stopped right after the write: no outcome line.
void DropOutcomes() {
    FakeFile* record = FindFakeFile(FakeRecordName());
    if (record == nullptr) return;
    std::string text(record->bytes.begin(), record->bytes.end());
    size_t at;
    while ((at = text.find(" written ")) != std::string::npos) {
        size_t start = text.rfind("\r\n", at);
        text.erase(start, text.find("\r\n", at) - start);
    }
    record->bytes.assign(text.begin(), text.end());
}

EditResult Undo() {
    const UndoPlan* taken = nullptr;
    EditResult result = EditResult::DiskChanged;
    if (!UndoNewestChange(&taken, &result)) return result;
    std::printf("undo of sector %llu entry %u: %s\n", static_cast<unsigned long long>(taken->change.sector),
                taken->change.entry, ResultText(result));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const char* command = argv[1];
    const char* path = argv[2];
    g_size = unsigned(std::strtoul(argv[3], nullptr, 10));
    unsigned number = unsigned(std::strtoul(argv[4], nullptr, 10));
    uint32_t code = uint32_t(std::strtoul(argv[5], nullptr, 16));
    if (g_size != 512 && g_size != 4096) return 2;
    std::vector<uint8_t> image;
    if (!ReadImageFile(path, &image) || image.size() < g_size) {
        std::fprintf(stderr, "logical_cycle_tool: cannot read %s\n", path);
        return 1;
    }
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(0, image);
    disk.identity.hasLength = true;
    disk.identity.length = image.size();
    disk.reported = {g_size, g_size};
    disk.sectorSize = g_size;

    bool ok = false;
    if (std::strcmp(command, "rewrite") == 0) {
        ok = Rewrite(number, code) == EditResult::Written;
    } else if (std::strcmp(command, "rewrite-undo") == 0) {
        ok = Rewrite(number, code) == EditResult::Written && Undo() == EditResult::Written;
    } else if (std::strcmp(command, "stop-undo") == 0) {
        ok = Rewrite(number, code) == EditResult::Written;
        DropOutcomes();
        ok = ok && Undo() == EditResult::Written;
    } else if (std::strcmp(command, "refused") == 0) {
        ok = Rewrite(number, code) != EditResult::Written && disk.writes == 0;
    } else {
        return 2;
    }
    if (!StoreImageFile(path, disk.bytes)) return 1;
    return ok ? 0 : 1;
}
