// The fault matrix: scans and edits through the real drive layer on images with every fault these
// machines can make, each case checking that nothing is lost: the image stays byte-identical
// unless the edit succeeded (and then changed exactly the asked bytes), and the backups stay as
// first written.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/listing/scan.h"
#include "core/edits/mbr_edit.h"
#include "platform/drive_io.h"
#include "tests/fakes/disks.h"
#include "tests/win32/wine_disks.h"

namespace {

std::string DriveFolder() { return WindowsPathOf(std::getenv("MORVANE_DRIVE_DIR")) + "\\"; }
std::string BackupFolder() { return DriveFolder() + "backups\\"; }
std::string Backup(unsigned n) { return BackupFolder() + "matr" + std::to_string(n) + ".dat"; }

std::vector<DiskRow> Scan() {
    std::vector<DiskRow> rows;
    ScanDrives([](const DiskRow& row, void* c) { static_cast<std::vector<DiskRow>*>(c)->push_back(row); }, &rows);
    return rows;
}

std::map<std::string, std::vector<uint8_t>> FilesIn(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const std::string& name : ListFolder(folder)) {
        std::vector<uint8_t> bytes;
        if (ReadWholeFile(folder + name, &bytes)) files[name] = bytes;
    }
    return files;
}

std::vector<uint8_t> ReadOnlyImage() {
    std::vector<uint8_t> bytes;
    ReadWholeFile(ReadOnlyFolder() + "image", &bytes);
    return bytes;
}

struct FaultCase {
    const char* name;
    std::function<bool()> setUp;  // false: this machine cannot make the fault; the case is skipped
    size_t rowsListed;
    std::function<void()> beforeEdit;  // what happens between the listing and the edit
    unsigned drive;
    unsigned entry;
    SectorEdit edit;
    EditResult result;
    // The image's bytes after a successful edit, from those before it.
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> edited;
    std::function<std::vector<uint8_t>()> image;  // how to read the drive's image
};

// Edits as the user confirmed them from the list: the new code and the code the row showed.
const SectorEdit HIDE = {EditKind::TypeCode, 0x17, 0x07};
const SectorEdit HIDE_ZERO = {EditKind::TypeCode, 0x17, 0x00};  // a row of type 00
const SectorEdit MEDIA_FF_TO_17 = {EditKind::TypeCode, 0x17, 0xFF};
const SectorEdit MEDIA_F8_TO_17 = {EditKind::TypeCode, 0x17, 0xF8};
const SectorEdit RELEASE = {EditKind::Release, 0, 0xF8};
const SectorEdit RELEASE_FF = {EditKind::Release, 0, 0xFF};
auto Unchanged = [](std::vector<uint8_t> bytes) { return bytes; };
auto Entry0Hidden = [](std::vector<uint8_t> bytes) { return WithByte(bytes, 0x1BE + 4, 0x17); };
auto Image1 = [] { return DriveImageBytes(1); };

}  // namespace

TEST(FaultMatrix, NothingIsLost) {
    const FaultCase cases[] = {
        {"drive missing at scan and at edit", [] { return true; }, 0, [] {}, 1, 0, HIDE, EditResult::AccessFailed,
         Unchanged, Image1},
        {"drive vanishes after the listing",
         [] { PutDriveImage(1, InactiveNtfsDisk()); return true; }, 1, [] { RemoveDriveImage(1); }, 1, 0, HIDE,
         EditResult::AccessFailed, Unchanged, Image1},
        {"image of 100 bytes", [] { PutDriveImage(1, Sector(100, 0x80).bytes); return true; }, 0, [] {}, 1, 0, HIDE,
         EditResult::AccessFailed, Unchanged, Image1},
        {"image without write permission",
         [] {
             if (ReadOnlyFolder().empty()) return false;
             LinkDriveTo(1, std::string(std::getenv("MORVANE_READONLY_DIR")) + "/image");
             return true;
         },
         0, [] {}, 1, 0, HIDE, EditResult::AccessFailed, Unchanged, ReadOnlyImage},
        // /dev/full reads as zeros: entry 0 shows type 00.
        {"writes to /dev/full", [] { LinkDriveTo(1, "/dev/full"); return true; }, 0, [] {}, 1, 0, HIDE_ZERO,
         EditResult::WriteFailed, Unchanged, [] { return std::vector<uint8_t>(); }},
        {"all-0xFF image: a boot record everywhere", [] { PutDriveImage(1, Sector(1 << 16, 0xFF).bytes); return true; }, 1,
         [] {}, 1, 0, MEDIA_FF_TO_17, EditResult::Written,
         [](std::vector<uint8_t> bytes) { return WithByte(bytes, 0x15, 0x17); }, Image1},
        {"all-0xFF image released", [] { PutDriveImage(1, Sector(1 << 16, 0xFF).bytes); return true; }, 1, [] {}, 1, 0,
         RELEASE_FF, EditResult::Written,
         Released, Image1},
        // The list showed a PBR row with media byte F8; the fresh sector's entry 0 holds 07.
        {"repartitioned between listing and edit",
         [] { PutDriveImage(1, WholeFat16Disk()); return true; }, 1, [] { PutDriveImage(1, InactiveNtfsDisk()); },
         1, 0, MEDIA_F8_TO_17, EditResult::DiskChanged, Unchanged, Image1},
        // Another size, the same type: not the disk that was listed.
        {"repartitioned, the confirmed code still in place",
         [] { PutDriveImage(1, InactiveNtfsDisk()); return true; }, 1,
         [] {
             std::vector<uint8_t> moved = InactiveNtfsDisk();
             moved[0x1BE + 12] = 0x99;
             PutDriveImage(1, moved);
         },
         1, 0, HIDE, EditResult::DiskChanged,
         Unchanged, Image1},
        {"release after repartitioning writes nothing",
         [] { PutDriveImage(1, WholeFat16Disk()); return true; }, 1, [] { PutDriveImage(1, InactiveNtfsDisk()); },
         1, 0, RELEASE, EditResult::DiskChanged, Unchanged, Image1},
        {"another disk under the listed number",
         [] { PutDriveImage(1, InactiveNtfsDisk()); return true; }, 1, [] { PutDriveImage(1, WholeFat16Disk()); },
         1, 0, HIDE, EditResult::DiskChanged, Unchanged, Image1},
        {"the program's folder read-only",
         [] {
             if (ReadOnlyFolder().empty()) return false;
             std::u16string module = Utf16Of(ReadOnlyFolder() + "matrix.exe");
             SetBackupStem(module.c_str(), module.size());
             PutDriveImage(1, InactiveNtfsDisk());
             return true;
         },
         1, [] {}, 1, 0, HIDE, EditResult::Written,
         Entry0Hidden, Image1},
        {"a folder where the backup would go",
         [] {
             CreateDirectoryA(Backup(1).c_str(), nullptr);
             PutDriveImage(1, InactiveNtfsDisk());
             return true;
         },
         1, [] {}, 1, 0, HIDE, EditResult::Written,
         Entry0Hidden, Image1},
        {"all sixteen drives",
         [] {
             for (unsigned n = 0; n < DRIVE_COUNT; ++n) PutDriveImage(n, InactiveNtfsDisk());
             return true;
         },
         16, [] {}, 15, 0, HIDE, EditResult::Written,
         Entry0Hidden,
         [] { return DriveImageBytes(15); }},
    };

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveAllDriveImages();
        for (const std::string& name : ListFolder(BackupFolder())) {
            std::string path = BackupFolder() + name;
            if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
        }
        CreateDirectoryA(BackupFolder().c_str(), nullptr);
        std::u16string module = Utf16Of(BackupFolder() + "matrix.exe");
        SetBackupStem(module.c_str(), module.size());
        if (!c.setUp()) {
            std::printf("skipped here: %s\n", c.name);
            continue;
        }

        std::vector<uint8_t> firstSight = c.image();
        std::vector<std::string> readOnlyBefore = ListFolder(ReadOnlyFolder());
        EXPECT_EQ(Scan().size(), c.rowsListed);
        EXPECT_EQ(ListFolder(ReadOnlyFolder()), readOnlyBefore);
        std::map<std::string, std::vector<uint8_t>> backups = FilesIn(BackupFolder());
        // Every backup written holds the first 4096 bytes as they were seen, zero after a short read.
        for (const auto& [name, bytes] : backups) {
            EXPECT_EQ(bytes.size(), BACKUP_SIZE) << name;
        }
        if (backups.count("matr1.dat") != 0) {
            std::vector<uint8_t> expected(firstSight.begin(), firstSight.begin() + std::min<size_t>(firstSight.size(), BACKUP_SIZE));
            expected.resize(BACKUP_SIZE, 0);
            EXPECT_EQ(backups["matr1.dat"], expected);
        }

        c.beforeEdit();
        std::vector<uint8_t> before = c.image();
        EditResult result = EditSectorZero(c.drive, c.entry, c.edit);
        EXPECT_EQ(int(result), int(c.result));
        std::vector<uint8_t> after = c.image();
        if (result == EditResult::Written) {
            EXPECT_EQ(after, c.edited(before));
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(FilesIn(BackupFolder()), backups) << "an edit never writes a backup";
        Scan();
        EXPECT_EQ(FilesIn(BackupFolder()), backups) << "a backup is never replaced";
    }
    RemoveAllDriveImages();
}
