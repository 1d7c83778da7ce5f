// Save table and Restore table over an image file, for the golden tests that hold them against
// sfdisk and sgdisk. The image is loaded into the fake drive layer as drive 0 (its length as the
// disk's identity, its sector size as given), the program's own code runs as the window runs it,
// and the disk's bytes are written back to the image:
//   restore_cycle_tool save IMAGE SIZE FILE          writes the table's file as Save table does
//   restore_cycle_tool restore IMAGE SIZE FILE       puts FILE's table back, as Restore table does
//   restore_cycle_tool restore-undo IMAGE SIZE FILE  puts it back, then takes that back (Ctrl+Z)
//   restore_cycle_tool stop-undo IMAGE SIZE FILE K   puts it back on a disk that takes K writes,
//                                                    then takes back what it wrote
// It prints the decision (ready, no-exact, damaged, other-disk, dynamic, storage-pool, too-large,
// does-not-check, already, access-failed), the sectors that differ, and each cycle's result.
// Exit code 0 when every step ended as asked, 1 otherwise, 2 for a wrong call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/edits/restore_plan.h"
#include "core/table/table_read.h"
#include "core/table/table_text.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/golden/cycle_tool.h"
#include "tests/golden/image_file.h"

namespace {

const char* VerdictText(RestoreVerdict verdict) {
    switch (verdict) {
        case RestoreVerdict::Ready: return "ready";
        case RestoreVerdict::NoExactSectors: return "no-exact";
        case RestoreVerdict::Damaged: return "damaged";
        case RestoreVerdict::AccessFailed: return "access-failed";
        case RestoreVerdict::OtherDisk: return "other-disk";
        case RestoreVerdict::Dynamic: return "dynamic";
        case RestoreVerdict::StoragePool: return "storage-pool";
        case RestoreVerdict::TooLarge: return "too-large";
        case RestoreVerdict::DoesNotCheck: return "does-not-check";
        case RestoreVerdict::AlreadyOnDisk: return "already";
    }
    return "?";
}

bool ToFile(void* context, const char* text, size_t length) {
    return std::fwrite(text, 1, length, static_cast<FILE*>(context)) == length;
}

TableImage g_table;
TableCheck g_check;
RestoreWork g_work;

bool Save(const char* path) {
    if (ReadDriveTable(0, &g_table) == TableReadResult::NoSectorZero) return false;
    CheckTable(g_table, &g_check);
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool written = WriteTableText(g_table, g_check, UtcTime{2026, 12, 22, 7, 15, 30}, ReportLanguage::English, ToFile, file);
    return std::fclose(file) == 0 && written;
}

EditResult Restore(const char* path) {
    std::vector<uint8_t> text;
    if (!ReadImageFile(path, &text)) return EditResult::AccessFailed;
    RestoreVerdict verdict = PrepareRestore(0, text.data(), text.size(), &g_work);
    std::printf("restore: %s", VerdictText(verdict));
    if (verdict != RestoreVerdict::Ready) {
        std::printf("\n");
        return EditResult::DiskChanged;
    }
    std::printf(", %u of %u sectors differ%s\n", g_work.order.count, g_work.file.count,
                g_work.failedAsSaved ? ", failed the checks as saved" : "");
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return EditResult::CopyFailed;
    EditResult result = RestoreTable(0, g_work.now.identity, g_work.file, g_work.shown, g_work.order, &files).result;
    CloseChangeFiles(&files);
    std::printf("restore: %s\n", ResultText(result));
    return result;
}

EditResult Undo() {
    const UndoPlan* taken = nullptr;
    EditResult result = EditResult::DiskChanged;
    if (!UndoNewestChange(&taken, &result)) return result;
    std::printf("undo of %u sectors: %s\n", taken->restore != nullptr ? taken->restore->count : 0, ResultText(result));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const char* command = argv[1];
    const char* path = argv[2];
    unsigned size = unsigned(std::strtoul(argv[3], nullptr, 10));
    const char* file = argv[4];
    std::vector<uint8_t> image;
    if ((size != 512 && size != 4096) || !ReadImageFile(path, &image) || image.size() < size) {
        std::fprintf(stderr, "restore_cycle_tool: cannot read %s as %u-byte sectors\n", path, size);
        return 1;
    }
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(0, image);
    disk.identity.hasLength = true;
    disk.identity.length = image.size();
    disk.reported = {size, size};

    bool ok = false;
    if (std::strcmp(command, "save") == 0) {
        return Save(file) ? 0 : 1;
    } else if (std::strcmp(command, "restore") == 0) {
        ok = Restore(file) == EditResult::Written;
    } else if (std::strcmp(command, "restore-undo") == 0) {
        ok = Restore(file) == EditResult::Written && Undo() == EditResult::Written;
    } else if (std::strcmp(command, "stop-undo") == 0 && argc == 6) {
        disk.writesTaken = unsigned(std::strtoul(argv[5], nullptr, 10));
        ok = Restore(file) == EditResult::WriteFailed;
        disk.writesTaken = ~0u;
        ok = Undo() == EditResult::Written && ok;
    } else {
        return 2;
    }
    if (!StoreImageFile(path, disk.bytes)) return 1;
    return ok ? 0 : 1;
}
