// The BitLocker signature looked for at the start of every partition of a disk as the last scan
// listed it: sector zero's entries, a GPT's partitions and the logical partitions of a chain.
#include "core/edits/bitlocker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/listing/scan.h"
#include "tests/fakes/fake_drive_io.h"
#include "tests/fakes/gpt_images.h"
#include "tests/fakes/logical_images.h"

namespace {

// Writes a signature into a disk image at a chosen sector, serves that image from a fake drive,
// scans it and compares what HoldsBitLockerVolume answers. Each case builds a fresh image for the
// sector size it is given, so the same layouts run with 512 and 4096 bytes. The order in
// ListedAndChecked matters: the fakes are reset, the disk inserted and the scan run before the
// check, which works from what that scan listed.
constexpr unsigned DRIVE = 5;

// The boot sector of a BitLocker volume as far as the check reads it: a jump, then "-FVE-FS-".
void PutSignature(std::vector<uint8_t>& bytes, uint64_t sector, unsigned size) {
    static const uint8_t SIGNED[] = {0xEB, 0x58, 0x90, '-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
    std::copy(std::begin(SIGNED), std::end(SIGNED), bytes.begin() + long(sector * size));
}

// The rows the scan reports go to an empty callback; the check is given the drive number alone and
// finds the partitions in what the scan kept.
bool ListedAndChecked(const std::vector<uint8_t>& bytes, unsigned size) {
    ResetFakeDrives();
    InitBackupNamePattern();
    FakeDisk& disk = InsertFakeDisk(DRIVE, bytes);
    disk.reported = {size, size};
    ScanDrives([](const DiskRow&, void*) {}, nullptr);
    return HoldsBitLockerVolume(DRIVE);
}

// Entry 1 stays unused, so a walk that stopped at the first empty entry would miss the partition
// in entry 2. The starts for 4096 are those for 512 divided by eight, which keeps the byte
// offsets: 2048 * 512 = 256 * 4096.
GptImage OneGptPartition(unsigned size) {
    GptImage image(size, size == 512 ? 16384 : 2048);
    image.Use(0, BASIC_DATA, size == 512 ? 2048 : 256, size == 512 ? 4095 : 511, 0, u"Data");
    image.Use(2, LINUX_FS, size == 512 ? 4096 : 512, size == 512 ? 6143 : 767, 0, u"Linux");
    return image;
}

}  // namespace

TEST(BitLocker, TheSignatureIsLookedForAtTheStartOfEveryListedPartition) {
    struct Case {
        std::string name;
        std::function<std::vector<uint8_t>(unsigned)> disk;  // of that sector size
        bool holds;
    };
    // On ChainDisk's image sector 8 starts the primary partition and 72 and 136 the logical ones,
    // at either sector size; 73 is one sector inside the first logical partition.
    const std::vector<Case> cases = {
        {"a primary partition", [](unsigned size) {
             LogicalDisk image = ChainDisk(size);
             PutSignature(image.bytes, 8, size);
             return image.bytes;
         }, true},
        {"the first logical partition", [](unsigned size) {
             LogicalDisk image = ChainDisk(size);
             PutSignature(image.bytes, 72, size);
             return image.bytes;
         }, true},
        {"the second logical partition", [](unsigned size) {
             LogicalDisk image = ChainDisk(size);
             PutSignature(image.bytes, 136, size);
             return image.bytes;
         }, true},
        {"logical partitions without it", [](unsigned size) { return ChainDisk(size).bytes; }, false},
        {"inside a logical partition, not at its start", [](unsigned size) {
             LogicalDisk image = ChainDisk(size);
             PutSignature(image.bytes, 73, size);
             return image.bytes;
         }, false},
        {"a GPT partition", [](unsigned size) {
             GptImage image = OneGptPartition(size);
             PutSignature(image.bytes, size == 512 ? 2048 : 256, size);
             return image.bytes;
         }, true},
        {"a GPT partition after an unused entry", [](unsigned size) {
             GptImage image = OneGptPartition(size);
             PutSignature(image.bytes, size == 512 ? 4096 : 512, size);
             return image.bytes;
         }, true},
        {"GPT partitions without it", [](unsigned size) { return OneGptPartition(size).bytes; }, false},
        {"between GPT partitions", [](unsigned size) {
             // The sector just before entry 0's start at 2048 (or 256), where no listed partition
             // begins.
             GptImage image = OneGptPartition(size);
             PutSignature(image.bytes, size == 512 ? 2047 : 255, size);
             return image.bytes;
         }, false},
    };
    for (unsigned size : {512u, 4096u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " (" + std::to_string(size) + ")");
            EXPECT_EQ(ListedAndChecked(c.disk(size), size), c.holds);
            // A right answer alone would not show a read that breaks the disk's sector alignment,
            // so the fake's count of such requests is checked too.
            EXPECT_EQ(Fakes().unalignedEditIo, 0u);
        }
    }
}
