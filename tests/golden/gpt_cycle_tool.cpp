// The program's own hide, show, type change and undo cycles over an image file, for the golden tests that hold
// what they write against sgdisk. The image is loaded into the fake drive layer as drive 0 (with
// its length as the disk's identity), the cycle runs as the window runs it, and the disk's bytes
// are written back to the file:
//   gpt_cycle_tool hide IMAGE N         hides partition N
//   gpt_cycle_tool show IMAGE N         shows it again
//   gpt_cycle_tool hide-undo IMAGE N    hides it, then takes the hide back as Ctrl+Z does
//   gpt_cycle_tool stop-undo IMAGE N K  hides it on a disk that takes only K writes, then undoes
//   gpt_cycle_tool type IMAGE N CODE    changes its type to CODE, as ReWrite does
//   gpt_cycle_tool type-undo IMAGE N CODE        changes it, then takes the change back
//   gpt_cycle_tool type-stop-undo IMAGE N CODE K changes it on a disk that takes K writes, then undoes
// Exit code 0 when every cycle ended as asked, 1 otherwise, 2 for a wrong call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/edits/gpt_edit.h"
#include "core/listing/scan.h"
#include "core/edits/undo.h"
#include "core/gpt/gpt_types.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/golden/cycle_tool.h"
#include "tests/golden/image_file.h"

namespace {

void Scan() {
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
}

EditResult Attributes(unsigned number, bool hide) {
    Scan();
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return EditResult::CopyFailed;
    EditResult result = EditGptAttributes(0, number, hide, &files).result;
    CloseChangeFiles(&files);
    std::printf("%s %u: %s\n", hide ? "hide" : "show", number, ResultText(result));
    return result;
}

EditResult Type(unsigned number, const char* code) {
    uint8_t guid[GPT_GUID_SIZE];
    GptTypeName name;
    if (!ParseGptTypeCode(code, guid, &name)) {
        std::printf("type %u: %s is no code\n", number, code);
        return EditResult::DiskChanged;
    }
    Scan();
    ChangeFiles files;
    if (!OpenChangeFiles(&files)) return EditResult::CopyFailed;
    EditResult result = EditGptType(0, number, guid, &files).result;
    CloseChangeFiles(&files);
    std::printf("type %u to %s: %s\n", number, name.code, ResultText(result));
    return result;
}

EditResult Undo() {
    const UndoPlan* taken = nullptr;
    EditResult result = EditResult::DiskChanged;
    if (!UndoNewestChange(&taken, &result)) return result;
    std::printf("undo of %u parts: %s\n", taken->gpt.count, ResultText(result));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const char* command = argv[1];
    const char* path = argv[2];
    unsigned number = unsigned(std::strtoul(argv[3], nullptr, 10));
    std::vector<uint8_t> image;
    if (!ReadImageFile(path, &image) || image.size() < 512) {
        std::fprintf(stderr, "gpt_cycle_tool: cannot read %s\n", path);
        return 1;
    }
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(0, image);
    disk.identity.hasLength = true;
    disk.identity.length = image.size();
    disk.reported = {512, 512};

    bool ok = false;
    if (std::strcmp(command, "hide") == 0 || std::strcmp(command, "show") == 0) {
        ok = Attributes(number, command[0] == 'h') == EditResult::Written;
    } else if (std::strcmp(command, "hide-undo") == 0) {
        ok = Attributes(number, true) == EditResult::Written && Undo() == EditResult::Written;
    } else if (std::strcmp(command, "stop-undo") == 0 && argc == 5) {
        disk.writesTaken = unsigned(std::strtoul(argv[4], nullptr, 10));
        Attributes(number, true);
        disk.writesTaken = ~0u;
        ok = Undo() == EditResult::Written;
    } else if (std::strcmp(command, "type") == 0 && argc == 5) {
        ok = Type(number, argv[4]) == EditResult::Written;
    } else if (std::strcmp(command, "type-undo") == 0 && argc == 5) {
        ok = Type(number, argv[4]) == EditResult::Written && Undo() == EditResult::Written;
    } else if (std::strcmp(command, "type-stop-undo") == 0 && argc == 6) {
        disk.writesTaken = unsigned(std::strtoul(argv[5], nullptr, 10));
        Type(number, argv[4]);
        disk.writesTaken = ~0u;
        ok = Undo() == EditResult::Written;
    } else {
        return 2;
    }
    if (!StoreImageFile(path, disk.bytes)) return 1;
    return ok ? 0 : 1;
}
