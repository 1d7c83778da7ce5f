// The GPT reader over crafted images: rows, damage found in each copy, bounds, the attribute edit
// and the safe forms of partition names.
#include "core/gpt/gpt.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/gpt/gpt_rows.h"
#include "core/gpt/gpt_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/gpt_images.h"
#include "tests/fakes/sectors.h"

namespace {

// Owns the GptDisk through a pointer, so a Read moves out of ReadImage without moving the disk,
// and a reference taken from *read.disk holds for as long as the Read lives. The gpt flag is the
// return value of ReadGpt. The disk exists even when that is false, so a test must look at gpt
// before it trusts the rest.
struct Read {
    std::unique_ptr<GptDisk> disk = std::make_unique<GptDisk>();
    bool gpt = false;
};

// Sector zero goes to ReadGpt directly, as the first bytes of the image; the sectors after it come
// through the reader. The caller owns the reader, so it can set failing sectors beforehand and
// look at the list of reads afterwards. A length of 0 means that the disk's length is not known.
Read ReadImage(const std::vector<uint8_t>& bytes, unsigned sectorSize, uint64_t length, ImageReader* reader) {
    Read result;
    result.gpt = ReadGpt(bytes.data(), sectorSize, length, ImageReader::Read, reader, result.disk.get());
    return result;
}

// For tests that need neither failing sectors nor the list of reads. The reader is a local that is
// gone on return, so the rows and edits made later from the result work on what GptDisk holds,
// with no further read.
Read ReadImage(const GptImage& image, bool lengthKnown = true) {
    ImageReader reader(image.bytes, image.sectorSize);
    return ReadImage(image.bytes, image.sectorSize, lengthKnown ? image.bytes.size() : 0, &reader);
}

std::u16string NameOf(const GptRow& row) { return std::u16string(row.name); }

// Stands in for the drive: each sector of the edit replaces the one at lba * sectorSize. With
// 512-byte sectors, LBA 255 lands at byte 130560. Indexing is not checked, so the edit must come
// from a read of this same image. The order of the sectors does not matter here, since all of them
// are applied.
void Apply(const GptAttributeEdit& edit, std::vector<uint8_t>* bytes) {
    for (unsigned i = 0; i < edit.count; ++i) {
        std::memcpy(&(*bytes)[size_t(edit.sectors[i].lba * edit.sectorSize)], edit.sectors[i].bytes, edit.sectorSize);
    }
}

// Four entries with a gap, in the first, second, fourth and last places of the array.
GptImage FourEntries(unsigned sectorSize, uint64_t sectors) {
    // Sectors in 1 MB: 2048 of 512 bytes or 256 of 4096. Measured in this unit, the layout keeps
    // the same places in megabytes at either sector size.
    const uint64_t perMb = (1 << 20) / sectorSize;
    GptImage image(sectorSize, sectors);
    // With 512-byte sectors this gives 2048-4095, 4096-5119, 6144 alone and 6145-6146. The third
    // slot stays unused, so the fourth entry must still be numbered 4 and not move up. The last
    // two are one and two sectors long, which tries the rounding of sizes below and above 1 KB.
    image.Use(0, BASIC_DATA, perMb, 2 * perMb - 1, 0, u"Data")
        .Use(1, EFI_SYSTEM, 2 * perMb, 2 * perMb + perMb / 2 - 1, GPT_ATTRIBUTE_REQUIRED, u"EFI system partition")
        .Use(3, LINUX_FS, 3 * perMb, 3 * perMb, 0, u"名前")
        .Use(127, MS_RESERVED, 3 * perMb + 1, 3 * perMb + 2, GPT_ATTRIBUTES_HIDE | GPT_ATTRIBUTE_READ_ONLY);
    return image;
}

}  // namespace

TEST(GptRead, RowsOfTheUsedEntriesKeepTheirNumbers) {
    for (unsigned sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        const uint64_t perMb = (1 << 20) / sectorSize;
        GptImage image = FourEntries(sectorSize, 4 * perMb);
        Read read = ReadImage(image);
        ASSERT_TRUE(read.gpt);
        const GptDisk& disk = *read.disk;
        EXPECT_EQ(disk.problem, GptProblem::None);
        EXPECT_EQ(disk.primary.faults, 0u);
        EXPECT_EQ(disk.backup.faults, 0u);
        // Four megabytes of sectors put the backup header in the last one: LBA 8191 with 512-byte
        // sectors, 1023 with 4096.
        EXPECT_EQ(disk.backup.lba, 4 * perMb - 1);
        EXPECT_EQ(disk.listed, GptListed::Primary);
        // The count is of the array's slots, used or not: 128 here, though four are in use.
        ASSERT_EQ(GptEntryCount(disk), 128u);

        struct Expected {
            unsigned index;
            uint64_t first, last, kb, attributes;
            const char* code;
            const char* type;
            std::u16string name;
        };
        // The two short partitions have sizes that depend on the sector: one sector is 512 / 1024
        // = 0 KB or 4 KB, two are 1 KB or 8 KB. The last entry's attributes are bits 63 and 62,
        // which hide it, and bit 60, read-only: 0x8 + 0x4 + 0x1 gives the leading D.
        const Expected expected[] = {
            {0, perMb, 2 * perMb - 1, 1024, 0, "0700", "Microsoft basic data", u"Data"},
            {1, 2 * perMb, 2 * perMb + perMb / 2 - 1, 512, 1, "EF00", "EFI system partition", u"EFI system partition"},
            {3, 3 * perMb, 3 * perMb, sectorSize / 1024u, 0, "8300", "Linux filesystem", u"名前"},
            {127, 3 * perMb + 1, 3 * perMb + 2, 2 * sectorSize / 1024u, 0xD000000000000000, "0C01",
             "Microsoft reserved", u""},
        };
        size_t next = 0;
        // Goes two past the 128 slots, so indexes 128 and 129 must be refused like unused entries
        // and not read beyond the array.
        for (unsigned index = 0; index < 130; ++index) {
            GptRow row;
            bool used = GptEntryRow(disk, index, &row);
            // The expected rows are sorted by index, so one cursor is enough. The test of next
            // comes first because after the row of index 127 it is 4, and expected[4] would lie
            // past the array.
            if (next < 4 && expected[next].index == index) {
                const Expected& e = expected[next++];
                ASSERT_TRUE(used) << index;
                EXPECT_EQ(row.number, index + 1);
                EXPECT_EQ(row.firstLba, e.first);
                EXPECT_EQ(row.lastLba, e.last);
                EXPECT_EQ(row.sizeKb, e.kb);
                EXPECT_EQ(row.attributes, e.attributes);
                EXPECT_STREQ(row.type.code, e.code);
                EXPECT_STREQ(row.type.name, e.type);
                EXPECT_EQ(NameOf(row), e.name);
                // The unique GUID is compared as the 16 stored bytes, at offset 16 of the entry,
                // with no reordering of its parts.
                EXPECT_EQ(0, std::memcmp(row.uniqueGuid, image.Entry(true, index) + 16, 16));
            } else {
                EXPECT_FALSE(used) << index;
            }
        }
        // Without this, an expected row whose index the loop did not reach would go unnoticed.
        EXPECT_EQ(next, 4u);
    }
}

TEST(GptRead, OnlyASectorZeroWithAProtectiveEntryIsRead) {
    struct Case {
        const char* name;
        unsigned entry;
        uint8_t status;
        uint8_t type;
        bool gpt;
    };
    // A partition entry's status is 0x00 or 0x80. With 0x29 there the four entries are not taken
    // for a partition table, so the EE beside it does not count.
    const Case cases[] = {
        {"EE in entry 0", 0, 0x00, 0xEE, true},
        {"EE in entry 3 beside others", 3, 0x00, 0xEE, true},
        {"EE in an entry read as a boot record", 1, 0x29, 0xEE, false},
        {"no EE", 0, 0x00, 0x07, false},
    };
    GptImage image = FourEntries(512, 8192);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = image.bytes;
        // Clears the image's own protective entry, which would otherwise make each case a GPT
        // disk. Just the 64 bytes of the four entries are replaced here and below, so the rest of
        // sector zero stays as the image made it.
        std::memset(&bytes[0x1BE], 0, 64);
        Sector zero(512);
        zero.Entry(c.entry, c.status, 0x000200, c.type, 0xFFFFFF, 8191, 1);
        // When the protective entry is not the first, an active NTFS entry takes the first place,
        // so the search has to go on past an entry of another type.
        if (c.entry != 0) zero.Entry(0, 0x80, 0x000101, 0x07, 0xFEFFFF, 2048);
        std::memcpy(&bytes[0x1BE], &zero.bytes[0x1BE], 64);
        ImageReader reader(bytes, 512);
        Read read = ReadImage(bytes, 512, bytes.size(), &reader);
        EXPECT_EQ(read.gpt, c.gpt) << c.name;
        EXPECT_EQ(HasProtectiveEntry(bytes.data()), c.gpt) << c.name;
        // The decision rests on sector zero alone: a disk without a protective entry costs no
        // read.
        if (!c.gpt) EXPECT_TRUE(reader.reads.empty()) << c.name;
    }
    // Sector sizes that are refused whatever sector zero holds, and before a read is asked for.
    // The image and its reader keep their 512-byte sectors; just the size passed to ReadGpt
    // changes.
    for (unsigned sectorSize : {0u, 256u, 520u, 8192u}) {
        ImageReader reader(image.bytes, 512);
        EXPECT_FALSE(ReadImage(image.bytes, sectorSize, image.bytes.size(), &reader).gpt) << sectorSize;
        EXPECT_TRUE(reader.reads.empty()) << sectorSize;
    }
}

TEST(GptRead, SizesOfTheSmallestAndLargestRanges) {
    struct Case {
        unsigned sectorSize;
        uint64_t first, last, kb;
    };
    // Sizes round down to whole KB, so three sectors of 512 bytes give 1. For 0 to UINT64_MAX,
    // last - first + 1 is 2^64 and wraps to 0 in 64 bits, yet the size must come out as 2^64 / 2 =
    // 2^63 KB. With 4096-byte sectors, 2^62 - 1 of them are 2^64 - 4 KB, the largest size that
    // fits; one sector more is held at UINT64_MAX.
    const Case cases[] = {
        {512, 100, 100, 0},
        {512, 100, 101, 1},
        {512, 100, 102, 1},
        {512, 0, UINT64_MAX, uint64_t(1) << 63},
        {4096, 7, 7, 4},
        {4096, 0, (uint64_t(1) << 62) - 2, UINT64_MAX - 3},
        {4096, 0, (uint64_t(1) << 62) - 1, UINT64_MAX},  // 2^64 KB: saturated
        {4096, 0, UINT64_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        GptImage image(c.sectorSize, c.sectorSize == 512 ? 256 : 64);
        image.Use(0, BASIC_DATA, c.first, c.last);
        Read read = ReadImage(image);
        GptRow row;
        // Many of these ranges lie far outside the tiny image. The row is still given, because a
        // problem of the table bars edits and not the listing.
        ASSERT_TRUE(GptEntryRow(*read.disk, 0, &row)) << c.last;
        EXPECT_EQ(row.sizeKb, c.kb) << c.sectorSize << " " << c.first << ".." << c.last;
    }
}

namespace {

// Gives a layout that the cases below count on: header at 1, array of 128 x 128 bytes = 32 sectors
// at 2-33, usable 34-222, backup array at 223-254 and backup header at 255. Changing it moves the
// numbers written into the cases.
constexpr uint64_t DISK_SECTORS = 256;

// A small intact disk: 128 entries, two used.
GptImage SmallDisk() {
    // The two partitions touch at 99 and 100, and leave 34-39 and 150-222 free, where cases add
    // partitions before and after them.
    GptImage image(512, DISK_SECTORS);
    image.Use(0, BASIC_DATA, 40, 99, 0, u"Data").Use(1, LINUX_FS, 100, 149);
    return image;
}

// A single changed bit is enough, since a CRC-32 detects each one-bit change.
void Flip(uint8_t* p) { *p ^= 0x01; }

// One damage and all that the reader must say of it. The fault masks are compared for equality, so
// a fault too many fails the case just as a missing one does.
struct DamageCase {
    const char* name;
    void (*damage)(GptImage&);
    uint32_t primaryFaults;
    uint32_t backupFaults;
    // Stays 0 where a copy fails its own checks, even when the two differ: one flipped bit in the
    // primary's entry gives an array CRC fault and no GPT_DIFFERS_ENTRIES. Copies are compared
    // when both check.
    uint32_t differences;
    GptProblem problem;
    GptListed listed;
    // With the length known, a backup beyond it is GPT_FAULT_PAST_END. Without it, the same cut
    // disk gives GPT_FAULT_UNREADABLE from the failed read, and the primary's usable range cannot
    // be held against the end, so that fault is gone.
    bool lengthKnown = true;
    // The default range runs from 1 to 0 and is therefore empty: no read fails unless a case sets
    // both ends.
    uint64_t failFirst = 1, failLast = 0;  // sectors whose reads fail
};

}  // namespace

TEST(GptRead, DamageIsFoundInEachCopyAndNeverOfferedForEdit) {
    const uint64_t last = DISK_SECTORS - 1;
    const DamageCase cases[] = {
        {"intact", [](GptImage&) {}, 0, 0, 0, GptProblem::None, GptListed::Primary},
        {"grown after partitioning", [](GptImage& g) { g.bytes.resize(g.bytes.size() + 4096, 0x5A); },
         0, 0, 0, GptProblem::None, GptListed::Primary},
        {"primary header CRC", [](GptImage& g) { Flip(g.Header(true) + 16); },
         GPT_FAULT_HEADER_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"primary header CRC, length not known", [](GptImage& g) { Flip(g.Header(true) + 16); },
         GPT_FAULT_HEADER_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup, false},
        {"primary entry changed, array CRC", [](GptImage& g) { Flip(g.Entry(true, 1) + 32); },
         GPT_FAULT_ARRAY_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"primary header and array CRC",
         [](GptImage& g) {
             // Byte 60 lies in the entry's name and byte 17 in the header's CRC field. Both faults
             // are expected, so the array is still read and checked through a header whose own CRC
             // is wrong.
             Flip(g.Entry(true, 1) + 60);
             Flip(g.Header(true) + 17);
         },
         GPT_FAULT_HEADER_CRC | GPT_FAULT_ARRAY_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"backup header CRC", [](GptImage& g) { Flip(g.Header(false) + 19); },
         0, GPT_FAULT_HEADER_CRC, 0, GptProblem::BackupBad, GptListed::Primary},
        {"backup array CRC", [](GptImage& g) { Flip(g.Entry(false, 100) + 127); },
         0, GPT_FAULT_ARRAY_CRC, 0, GptProblem::BackupBad, GptListed::Primary},
        {"both headers",
         [](GptImage& g) {
             // The same bit of the first usable LBA in each header, 34 becoming 35. Neither copy
             // checks, so nothing is listed and the entry count is 0.
             Flip(g.Header(true) + 40);
             Flip(g.Header(false) + 40);
         },
         GPT_FAULT_HEADER_CRC, GPT_FAULT_HEADER_CRC, 0, GptProblem::BothBad, GptListed::None},
        {"entries differ",
         [](GptImage& g) {
             // Byte 55 is the top byte of the attributes. The backup is then sealed again, array
             // and header, so it checks by itself and the change shows up just in the comparison
             // with the primary.
             Flip(g.Entry(false, 1) + 55);
             g.Seal(false);
         },
         0, 0, GPT_DIFFERS_ENTRIES, GptProblem::CopiesDisagree, GptListed::Primary},
        {"disk GUIDs differ",
         [](GptImage& g) {
             // Byte 56 begins the disk GUID. The array is untouched, so a new header CRC is enough
             // to make the backup check.
             Flip(g.Header(false) + 56);
             g.ResealHeader(false);
         },
         0, 0, GPT_DIFFERS_DISK_GUID, GptProblem::CopiesDisagree, GptListed::Primary},
        {"usable ranges differ",
         [](GptImage& g) {
             // The last usable sector drops from 222 to 200. Both partitions end by 149 and still
             // fit, so the range is a possible one and the difference is all there is to report.
             GptImage::Put(g.Header(false) + 48, 200, 8);
             g.ResealHeader(false);
         },
         0, 0, GPT_DIFFERS_USABLE_RANGE, GptProblem::CopiesDisagree, GptListed::Primary},
        // Both copies would be one: a layout that cannot be, not two copies that differ.
        {"backup's array is the primary's",
         [](GptImage& g) {
             // The two arrays hold the same bytes, so the backup's array CRC still matches when it
             // is taken over the primary's. Just the place of the array gives this away.
             GptImage::Put(g.Header(false) + 72, 2, 8);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_ARRAY_PLACE, 0, GptProblem::Layout, GptListed::Primary},
        // The primary still checks and is listed, its usable range past the end a layout fault.
        {"truncated, length known: the primary's usable range runs past the end",
         [](GptImage& g) { g.bytes.resize(64 * 512); },
         GPT_FAULT_USABLE_RANGE, GPT_FAULT_PAST_END, 0, GptProblem::BackupBad, GptListed::Primary},
        {"truncated, length not known: no backup", [](GptImage& g) { g.bytes.resize(64 * 512); },
         0, GPT_FAULT_UNREADABLE, 0, GptProblem::BackupBad, GptListed::Primary, false},
        {"backup said to lie past the end",
         [](GptImage& g) {
             // LBA 266 on a disk whose last is 255. The fault is counted against the backup that
             // cannot be there; the primary, which holds the wrong pointer, still checks and is
             // listed.
             GptImage::Put(g.Header(true) + 32, DISK_SECTORS + 10, 8);
             g.ResealHeader(true);
         },
         0, GPT_FAULT_PAST_END, 0, GptProblem::BackupBad, GptListed::Primary},
        {"backup header unreadable", [](GptImage&) {}, 0, GPT_FAULT_UNREADABLE, 0, GptProblem::BackupBad,
         GptListed::Primary, true, last, last},
        {"primary array unreadable", [](GptImage&) {}, GPT_FAULT_ARRAY_UNREADABLE, 0, 0, GptProblem::PrimaryBad,
         GptListed::Backup, true, 20, 20},
        {"no signature", [](GptImage& g) { g.Header(true)[0] = 'e'; },
         GPT_FAULT_NO_SIGNATURE, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"another revision",
         [](GptImage& g) {
             // The accepted revision is 0x00010000. The header is sealed again so that the
             // revision is the one thing wrong with it.
             GptImage::Put(g.Header(false) + 8, 0x00010001, 4);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_REVISION, 0, GptProblem::BackupBad, GptListed::Primary},
        {"header size 91",
         [](GptImage& g) {
             // One byte short of the 92 that the header's fields take.
             GptImage::Put(g.Header(true) + 12, 91, 4);
             g.ResealHeader(true);
         },
         GPT_FAULT_HEADER_SIZE, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"header size above the sector",
         [](GptImage& g) {
             // One byte more than the sector, so a CRC over that size would run out of the sector
             // that was read.
             GptImage::Put(g.Header(false) + 12, 513, 4);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_HEADER_SIZE, 0, GptProblem::BackupBad, GptListed::Primary},
        {"header size of the whole sector",
         [](GptImage& g) {
             // The upper bound is included: a header may claim its whole sector, and its CRC is
             // then taken over all 512 bytes.
             GptImage::Put(g.Header(true) + 12, 512, 4);
             GptImage::Put(g.Header(false) + 12, 512, 4);
             g.ResealHeader(true);
             g.ResealHeader(false);
         },
         0, 0, 0, GptProblem::None, GptListed::Primary},
        {"header size 91 and MyLBA wrong, not resealed",
         [](GptImage& g) {
             // The header is left unsealed, yet no CRC fault is expected: with an unusable size
             // there is no telling how many bytes the CRC covers. MyLBA does not depend on that
             // size and is still checked, so both faults appear.
             GptImage::Put(g.Header(true) + 12, 91, 4);
             GptImage::Put(g.Header(true) + 24, 2, 8);
         },
         GPT_FAULT_HEADER_SIZE | GPT_FAULT_LOCATION, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        // The backup is then looked for at the disk's last sector, and found.
        {"primary's alternate is itself",
         [](GptImage& g) {
             GptImage::Put(g.Header(true) + 32, 1, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_LOCATION, 0, 0, GptProblem::Layout, GptListed::Primary},
        {"primary's alternate is itself, length not known",
         [](GptImage& g) {
             // Without a length there is no last sector to fall back on, so no backup is found.
             // BackupBad is then named and not Layout, as a copy that does not check comes before
             // a fault of the layout.
             GptImage::Put(g.Header(true) + 32, 1, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_LOCATION, GPT_FAULT_UNREADABLE, 0, GptProblem::BackupBad, GptListed::Primary, false},
        {"backup's alternate is not the primary",
         [](GptImage& g) {
             // The backup must point to LBA 1. Its contents check all the same, so this is a
             // layout problem and not a bad copy.
             GptImage::Put(g.Header(false) + 32, 2, 8);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_LOCATION, 0, GptProblem::Layout, GptListed::Primary},
        // The array's CRC is then taken over 8 KB, not the 16 KB it was taken over.
        {"entry size 64",
         [](GptImage& g) {
             GptImage::Put(g.Header(true) + 84, 64, 4);
             g.ResealHeader(true);
         },
         GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ARRAY_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"entry size 129",
         [](GptImage& g) {
             // 128 entries of 129 bytes are 16512 bytes, or 33 sectors. From 223 they reach 255,
             // the backup's own header, which explains the place fault; the CRC was taken over
             // 16384 bytes and no longer matches.
             GptImage::Put(g.Header(false) + 84, 129, 4);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_CRC, 0, GptProblem::BackupBad,
         GptListed::Primary},
        {"entry count too large",
         [](GptImage& g) {
             // One entry over the limit of 1024. An array refused for its count is not read, so no
             // array CRC fault joins this one.
             GptImage::Put(g.Header(true) + 80, 1025, 4);
             g.ResealHeader(true);
         },
         GPT_FAULT_ENTRY_COUNT, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        // A usable range that cannot be is a layout fault; the two copies' ranges differ as well.
        {"usable range ends before it starts",
         [](GptImage& g) {
             // First usable 200, last usable 100. The layout fault is recorded, but CopiesDisagree
             // is named, since a difference between the copies comes before the layout.
             GptImage::Put(g.Header(true) + 40, 200, 8);
             GptImage::Put(g.Header(true) + 48, 100, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_USABLE_RANGE, 0, GPT_DIFFERS_USABLE_RANGE, GptProblem::CopiesDisagree, GptListed::Primary},
        {"usable range over the primary header and array",
         [](GptImage& g) {
             // Starting at 1, the range takes in the header at 1 and the array at 2-33, and so
             // earns both faults.
             GptImage::Put(g.Header(true) + 40, 1, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_USABLE_RANGE | GPT_FAULT_ARRAY_PLACE, 0, GPT_DIFFERS_USABLE_RANGE, GptProblem::CopiesDisagree,
         GptListed::Primary},
        {"primary's usable range over the backup header",
         [](GptImage& g) {
             // The range now reaches the backup header at 255. The primary's own array, at 2-33,
             // stays clear of it, so there is no place fault, unlike the next case, where the
             // backup's array at 223-254 falls inside its own range.
             GptImage::Put(g.Header(true) + 48, DISK_SECTORS - 1, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_USABLE_RANGE, 0, GPT_DIFFERS_USABLE_RANGE, GptProblem::CopiesDisagree, GptListed::Primary},
        {"usable range over the backup header",
         [](GptImage& g) {
             GptImage::Put(g.Header(false) + 48, DISK_SECTORS - 1, 8);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_USABLE_RANGE | GPT_FAULT_ARRAY_PLACE, GPT_DIFFERS_USABLE_RANGE, GptProblem::CopiesDisagree,
         GptListed::Primary},
        // Read where the header says, the array there does not hold what its CRC was taken over.
        {"array over the usable range",
         [](GptImage& g) {
             // LBA 34 is the first usable sector, so the array's 32 sectors would fill 34-65.
             GptImage::Put(g.Header(true) + 72, 34, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"array over its own header, past the end",
         [](GptImage& g) {
             // From 246 the 32 sectors would run to 277, over the header at 255 and beyond the
             // disk, so the read fails as well.
             GptImage::Put(g.Header(false) + 72, DISK_SECTORS - 10, 8);
             g.ResealHeader(false);
         },
         0, GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_UNREADABLE, 0, GptProblem::BackupBad, GptListed::Primary},
        {"array over sector zero",
         [](GptImage& g) {
             GptImage::Put(g.Header(true) + 72, 0, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_CRC, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"array at the last LBA there is",
         [](GptImage& g) {
             // UINT64_MAX - 3 plus 32 sectors wraps to 28, which would look like an end well
             // inside the disk. The bounds must be checked without that sum.
             GptImage::Put(g.Header(true) + 72, UINT64_MAX - 3, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_ARRAY_PLACE | GPT_FAULT_ARRAY_UNREADABLE, 0, 0, GptProblem::PrimaryBad, GptListed::Backup},
        {"array past the end, length not known",
         [](GptImage& g) {
             // LBA 356 lies past the image, but with no length given there is nothing to hold it
             // against. Just the failing read shows it, and no place fault is expected.
             GptImage::Put(g.Header(true) + 72, DISK_SECTORS + 100, 8);
             g.ResealHeader(true);
         },
         GPT_FAULT_ARRAY_UNREADABLE, 0, 0, GptProblem::PrimaryBad, GptListed::Backup, false},
        // In one copy only: the copies differ first; in both, the table's problem is named.
        {"a used entry that ends before it starts, in the primary",
         [](GptImage& g) {
             // Entry 0 starts at 40 and now ends at 39. Sealing the primary alone makes both
             // copies check while they differ.
             GptImage::Put(g.Entry(true, 0) + 40, 39, 8);
             g.Seal(true);
         },
         0, 0, GPT_DIFFERS_ENTRIES, GptProblem::CopiesDisagree, GptListed::Primary},
        {"a used entry that ends before it starts, in both copies",
         [](GptImage& g) {
             // With both copies changed alike there is no difference left to name, so the problem
             // of the table itself comes through.
             for (bool primary : {true, false}) GptImage::Put(g.Entry(primary, 0) + 40, 39, 8);
             g.Seal();
         },
         0, 0, 0, GptProblem::EndsBeforeStart, GptListed::Primary},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        GptImage image = SmallDisk();
        c.damage(image);
        ImageReader reader(image.bytes, 512);
        // Set before the read, because ReadGpt does all of its reading inside ReadImage. An LBA
        // from failFirst to failLast makes the read that covers it fail: 20 lies within the
        // primary's array and 255 is the backup header.
        reader.failFirst = c.failFirst;
        reader.failLast = c.failLast;
        Read read = ReadImage(image.bytes, 512, c.lengthKnown ? image.bytes.size() : 0, &reader);
        ASSERT_TRUE(read.gpt);
        const GptDisk& disk = *read.disk;
        EXPECT_EQ(disk.primary.faults, c.primaryFaults);
        EXPECT_EQ(disk.backup.faults, c.backupFaults);
        EXPECT_EQ(disk.differences, c.differences);
        EXPECT_EQ(disk.problem, c.problem);
        EXPECT_EQ(disk.listed, c.listed);

        // Whichever copy is listed, the rows are those of an intact copy.
        GptRow row;
        // Entry 1 is used in both copies, so its row can be missing just when no copy is listed.
        EXPECT_EQ(GptEntryRow(disk, 1, &row), c.listed != GptListed::None);
        if (c.listed != GptListed::None) {
            EXPECT_EQ(row.firstLba, 100u);
            EXPECT_EQ(row.lastLba, 149u);
        } else {
            EXPECT_EQ(GptEntryCount(disk), 0u);
        }

        GptAttributeEdit edit;
        // Asks for the edit whichever copy is listed: a good backup behind a bad primary is shown
        // but must not be written from.
        GptEditResult result = MakeGptAttributeEdit(disk, 0, GPT_ATTRIBUTES_HIDE, &edit);
        if (c.problem == GptProblem::None) {
            EXPECT_EQ(result, GptEditResult::Ready);
        } else {
            EXPECT_EQ(result, GptEditResult::NotEditable);
            // A refused edit holds no sectors, so code that writes its sectors in a loop would
            // write none.
            EXPECT_EQ(edit.count, 0u);
        }
    }
}

namespace {

// Entry index's unique GUID, in both copies, as that of entry other.
void ShareGuid(GptImage& g, unsigned index, unsigned other) {
    // Both copies get the same GUID and are sealed, so they check and agree; otherwise a case
    // would stop at BackupBad or CopiesDisagree and not reach SameUniqueGuid.
    for (bool primary : {true, false}) std::memcpy(g.Entry(primary, index) + 16, g.Entry(primary, other) + 16, 16);
    g.Seal();
}

// The five columns of count are overlaps, partitions outside the usable range, partitions that end
// before they start, shared unique GUIDs and layout faults. Partitions are numbered from 1, so
// index 2 in a case is partition 3 in its expectation, and 0 means no partition.
struct TableCase {
    const char* name;
    void (*make)(GptImage&);
    GptProblem problem;
    unsigned partitions[2];
    // Per kind of GptTableProblem: how many, and the first.
    unsigned count[GPT_TABLE_PROBLEM_COUNT];
    // Pairs that a case leaves out are zero by aggregate initialisation, which is what the reader
    // must give for a kind that did not occur.
    unsigned first[GPT_TABLE_PROBLEM_COUNT][2];
    bool lengthKnown = true;
};

}  // namespace

// Both copies check and agree, and hold the same table: what is wrong with the table is found,
// every instance of it, the first named; the copy is listed whole and never offered for edit.
TEST(GptRead, EveryProblemOfTheTableIsFoundAndTheFirstNamed) {
    // SmallDisk: usable 34 to 222; partition 1 40-99, 2 100-149.
    const TableCase cases[] = {
        {"sound", [](GptImage&) {}, GptProblem::None, {0, 0}, {}, {}},
        {"touching is no overlap", [](GptImage& g) { g.Use(2, LINUX_FS, 150, 222); }, GptProblem::None, {0, 0}, {}, {}},
        {"one sector shared", [](GptImage& g) { g.Use(2, LINUX_FS, 149, 150); },
         GptProblem::Overlap, {2, 3}, {1, 0, 0, 0, 0}, {{2, 3}}},
        // Three that each overlap the others, the lowest pair named whatever the entry order.
        {"three over each other",
         [](GptImage& g) {
             // Three pairs: partitions 1 and 3 share sector 60, 1 and 6 share 95-99, 2 and 6 share
             // 100-120. The pair 1, 3 is the lowest, although partition 6 was added first.
             g.Use(5, LINUX_FS, 95, 120).Use(2, LINUX_FS, 60, 60);
         },
         GptProblem::Overlap, {1, 3}, {3, 0, 0, 0, 0}, {{1, 3}}},
        {"one inside another", [](GptImage& g) { g.Use(9, LINUX_FS, 41, 42); },
         GptProblem::Overlap, {1, 10}, {1, 0, 0, 0, 0}, {{1, 10}}},
        {"before the first usable sector", [](GptImage& g) { g.Use(2, LINUX_FS, 33, 39); },
         GptProblem::OutsideUsable, {3, 0}, {0, 1, 0, 0, 0}, {{}, {3, 0}}},
        {"after the last usable sector", [](GptImage& g) { g.Use(2, LINUX_FS, 150, 223); },
         GptProblem::OutsideUsable, {3, 0}, {0, 1, 0, 0, 0}, {{}, {3, 0}}},
        // Over the backup's array and header, and past the disk: sgdisk -v's "too big".
        {"past the disk's end", [](GptImage& g) { g.Use(3, LINUX_FS, 200, 300); },
         GptProblem::OutsideUsable, {4, 0}, {0, 1, 0, 0, 0}, {{}, {4, 0}}},
        // The lowest number is named, whatever the order of the entries.
        {"two outside", [](GptImage& g) { g.Use(6, LINUX_FS, 20, 30).Use(2, LINUX_FS, 223, 230); },
         GptProblem::OutsideUsable, {3, 0}, {0, 2, 0, 0, 0}, {{}, {3, 0}}},
        {"past the usable range, length not known", [](GptImage& g) { g.Use(2, LINUX_FS, 150, 300); },
         GptProblem::OutsideUsable, {3, 0}, {0, 1, 0, 0, 0}, {{}, {3, 0}}, false},
        // Covering no sector, it overlaps nothing, though it lies over partition 1's sectors.
        {"ends before it starts", [](GptImage& g) { g.Use(2, LINUX_FS, 90, 50); },
         GptProblem::EndsBeforeStart, {3, 0}, {0, 0, 1, 0, 0}, {{}, {}, {3, 0}}},
        {"backwards and outside", [](GptImage& g) { g.Use(2, LINUX_FS, 300, 200); },
         GptProblem::OutsideUsable, {3, 0}, {0, 1, 1, 0, 0}, {{}, {3, 0}, {3, 0}}},
        {"two unique GUIDs shared",
         [](GptImage& g) {
             // Partition 4 takes the GUID of 2 and partition 3 that of 1. These are two separate
             // pairs, and 1, 3 is named because it holds the lowest number.
             g.Use(2, LINUX_FS, 150, 159).Use(3, LINUX_FS, 160, 169);
             ShareGuid(g, 3, 1);
             ShareGuid(g, 2, 0);
         },
         GptProblem::SameUniqueGuid, {1, 3}, {0, 0, 0, 2, 0}, {{}, {}, {}, {1, 3}}},
        {"one GUID three times",
         [](GptImage& g) {
             // Partitions 2, 5 and 8 share one GUID. Pairs are counted and not partitions, so
             // three of them give 3: 2-5, 2-8 and 5-8.
             g.Use(7, LINUX_FS, 150, 159).Use(4, LINUX_FS, 160, 169);
             ShareGuid(g, 7, 1);
             ShareGuid(g, 4, 1);
         },
         GptProblem::SameUniqueGuid, {2, 5}, {0, 0, 0, 3, 0}, {{}, {}, {}, {2, 5}}},
        {"the primary's backup pointer is 1",
         [](GptImage& g) {
             GptImage::Put(g.Header(true) + 32, 1, 8);
             g.ResealHeader(true);
         },
         GptProblem::Layout, {0, 0}, {0, 0, 0, 0, 1}, {}},
        {"the backup's array is the primary's",
         [](GptImage& g) {
             GptImage::Put(g.Header(false) + 72, 2, 8);
             g.ResealHeader(false);
         },
         GptProblem::Layout, {0, 0}, {0, 0, 0, 0, 1}, {}},
        // Every kind at once: all found, the overlap named, since it comes first.
        {"everything wrong",
         [](GptImage& g) {
             // Partition 3 overlaps 1 at 95-99 and 2 at 100-110, which makes two overlaps.
             // Partition 4 lies before sector 34, 5 runs backwards, and 7, at 200-210, is sound
             // until it takes the GUID of 1.
             g.Use(2, LINUX_FS, 95, 110).Use(3, LINUX_FS, 20, 30).Use(4, LINUX_FS, 180, 170).Use(6, LINUX_FS, 200, 210);
             ShareGuid(g, 6, 0);
             GptImage::Put(g.Header(false) + 72, 2, 8);
             g.ResealHeader(false);
         },
         GptProblem::Overlap, {1, 3}, {2, 1, 1, 1, 1}, {{1, 3}, {4, 0}, {5, 0}, {1, 7}}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        GptImage image = SmallDisk();
        c.make(image);
        Read read = ReadImage(image, c.lengthKnown);
        ASSERT_TRUE(read.gpt);
        const GptDisk& disk = *read.disk;
        EXPECT_EQ(disk.listed, GptListed::Primary);
        EXPECT_EQ(disk.differences, 0u);
        EXPECT_EQ(disk.problem, c.problem);
        EXPECT_EQ(disk.problemPartitions[0], c.partitions[0]);
        EXPECT_EQ(disk.problemPartitions[1], c.partitions[1]);
        for (unsigned kind = 0; kind < GPT_TABLE_PROBLEM_COUNT; ++kind) {
            EXPECT_EQ(disk.table.count[kind], c.count[kind]) << "kind " << kind;
            // A layout fault belongs to a header and not to a partition, so there is no pair to
            // compare.
            if (kind == GPT_TABLE_LAYOUT) continue;
            EXPECT_EQ(disk.table.first[kind][0], c.first[kind][0]) << "kind " << kind;
            EXPECT_EQ(disk.table.first[kind][1], c.first[kind][1]) << "kind " << kind;
        }
        // Listed whole: the first two partitions as they are.
        GptRow row;
        ASSERT_TRUE(GptEntryRow(disk, 1, &row));
        EXPECT_EQ(row.firstLba, 100u);
        // Entry 0 is asked for even where the problem concerns other partitions: a problem
        // anywhere in the table bars each edit on the disk.
        GptAttributeEdit edit;
        EXPECT_EQ(MakeGptAttributeEdit(disk, 0, GPT_ATTRIBUTES_HIDE, &edit),
                  c.problem == GptProblem::None ? GptEditResult::Ready : GptEditResult::NotEditable);
    }
}

// A damaged copy is named before any problem of the table, which is still found.
TEST(GptRead, ACopysFaultIsNamedBeforeTheTablesProblems) {
    GptImage image = SmallDisk();
    image.Use(2, LINUX_FS, 149, 160);
    image.Header(false)[60] ^= 1;  // the backup's disk GUID, its header CRC left as it was
    Read read = ReadImage(image);
    EXPECT_EQ(read.disk->problem, GptProblem::BackupBad);
    // A fault of a copy concerns no partition, so the numbers stay 0 although an overlap, at
    // sector 149, was found too.
    EXPECT_EQ(read.disk->problemPartitions[0], 0u);
    EXPECT_EQ(read.disk->table.count[GPT_TABLE_OVERLAP], 1u);
}

// Entries of other sizes than 128 times a power of two: listed as far as they can be read, with
// as much of each name as the entry holds; below the fields of an entry, nothing can be.
TEST(GptRead, EntriesOfAnotherSizeAreListedAsFarAsTheyHold) {
    struct Case {
        uint32_t size;
        GptProblem problem;
        std::u16string name;
    };
    // The name starts at byte 56 of an entry. Size 64 leaves 8 bytes, the four units of "Data"; 56
    // leaves none. At 48 the attributes do not fit either, so neither copy can be read. 136 and
    // 384 hold the full name but are not 128 times a power of two, which is a layout fault; 256
    // is.
    const Case cases[] = {
        {64, GptProblem::Layout, u"Data"},
        {136, GptProblem::Layout, u"Data partition"},
        {384, GptProblem::Layout, u"Data partition"},
        {256, GptProblem::None, u"Data partition"},
        {56, GptProblem::Layout, u""},
        {48, GptProblem::BothBad, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        GptImage image(512, 512, 128, c.size);
        // The array begins at LBA 2 and its length follows the entry size: entries of 384 bytes
        // take 96 sectors, so the first usable one is 98.
        const uint64_t usable = 2 + image.arraySectors;
        image.Use(0, BASIC_DATA, usable, usable + 9, 0, u"Data partition").Use(1, LINUX_FS, usable + 10, usable + 19);
        Read read = ReadImage(image);
        const GptDisk& disk = *read.disk;
        EXPECT_EQ(disk.problem, c.problem);
        GptRow row;
        if (c.problem == GptProblem::BothBad) {
            // Tests the single bit, since a size of 48 raises GPT_FAULT_ENTRY_SIZE along with it.
            EXPECT_EQ(disk.primary.faults & GPT_FAULT_ENTRY_TOO_SMALL, GPT_FAULT_ENTRY_TOO_SMALL);
            EXPECT_FALSE(GptEntryRow(disk, 0, &row));
            continue;
        }
        // Both headers give the same entry size, and each copy counts as a layout fault of its
        // own.
        EXPECT_EQ(disk.table.count[GPT_TABLE_LAYOUT], c.problem == GptProblem::Layout ? 2u : 0u);
        ASSERT_TRUE(GptEntryRow(disk, 0, &row));
        EXPECT_EQ(NameOf(row), c.name);
        EXPECT_STREQ(row.type.code, "0700");
        ASSERT_TRUE(GptEntryRow(disk, 1, &row));
        EXPECT_EQ(row.firstLba, usable + 10);
        EXPECT_STREQ(row.type.code, "8300");
    }
}

// The most work a table can ask for: 1024 entries over one another, all with one unique GUID.
// Every pair is counted; the time it takes is measured by the refresh benchmark, not here.
TEST(GptRead, TheLargestTableOverItselfIsCheckedWhole) {
    GptImage image(512, 2048, 1024, 128);
    for (bool primary : {true, false}) {
        for (unsigned i = 0; i < 1024; ++i) {
            uint8_t* e = image.Entry(primary, i);
            std::vector<uint8_t> guid = GptImage::Guid(LINUX_FS);
            std::memcpy(e, guid.data(), 16);
            std::memset(e + 16, 0x5A, 16);
            // The starts are 600-606 and the ends 1496-1500, so sectors 606-1496 lie in each of
            // the entries and each pair overlaps, though the ranges are not all equal.
            GptImage::Put(e + 32, 600 + (i % 7), 8);
            GptImage::Put(e + 40, 1500 - (i % 5), 8);
        }
    }
    // The entries were written straight into both arrays, so the CRCs have to be brought up to
    // date before the read.
    image.Seal();
    Read read = ReadImage(image);
    const GptDisk& disk = *read.disk;
    EXPECT_EQ(disk.problem, GptProblem::Overlap);
    // 1024 x 1023 / 2 = 523776 pairs, each counted once. The same number comes out for the shared
    // GUIDs, and neither count stops at the first find.
    EXPECT_EQ(disk.table.count[GPT_TABLE_OVERLAP], 1024u * 1023u / 2);
    EXPECT_EQ(disk.table.count[GPT_TABLE_SAME_GUID], 1024u * 1023u / 2);
    EXPECT_EQ(disk.table.first[GPT_TABLE_OVERLAP][0], 1u);
    EXPECT_EQ(disk.table.first[GPT_TABLE_OVERLAP][1], 2u);
    EXPECT_EQ(disk.table.first[GPT_TABLE_SAME_GUID][1], 2u);
    EXPECT_EQ(GptEntryCount(disk), 1024u);
}

TEST(GptRead, HybridMbrIsAProtectiveEntryBesideAnotherType) {
    struct Case {
        const char* name;
        uint8_t types[4];
        bool hybrid;
    };
    const Case cases[] = {
        {"protective alone", {0xEE, 0, 0, 0}, false},
        {"protective and NTFS", {0xEE, 0x07, 0, 0}, true},
        {"NTFS first, protective last", {0x07, 0, 0, 0xEE}, true},
        {"two protective entries", {0xEE, 0xEE, 0, 0}, false},
        {"no protective entry", {0x07, 0x83, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Sector zero(512);
        for (unsigned j = 0; j < 4; ++j) {
            // Type 0 leaves the entry blank. The starts of the others are 1, 101, 201 and 301, 100
            // sectors each, so they do not overlap.
            if (c.types[j] != 0) zero.Entry(j, 0x00, 0x000200, c.types[j], 0xFFFFFF, 1 + 100 * j, 100);
        }
        EXPECT_EQ(IsHybridMbr(zero.bytes.data()), c.hybrid) << c.name;
    }
    // An entry of type 00 that still holds a start: it describes nothing.
    Sector zero(512);
    zero.Entry(0, 0x00, 0x000200, 0xEE, 0xFFFFFF, 1, 100);
    zero.Entry(1, 0x00, 0x000300, 0x00, 0x000400, 200, 100);
    EXPECT_FALSE(IsHybridMbr(zero.bytes.data()));
}

TEST(GptRead, ArraysTooLargeAreNeverRead) {
    struct Case {
        uint32_t count;
        uint32_t size;
        uint32_t faults;
    };
    // The limits are 1024 entries and 256 KB in all. Size 0x80000000 is 128 times 2^24, so the
    // size itself passes; two of them make 2^32 bytes, which is too much provided the product is
    // taken in 64 bits. 0xFFFFFF80 is a multiple of 128 but not by a power of two, and so has a
    // size fault as well.
    const Case cases[] = {
        {0, 128, GPT_FAULT_ENTRY_COUNT},
        {1025, 128, GPT_FAULT_ENTRY_COUNT},
        {0xFFFFFFFF, 128, GPT_FAULT_ENTRY_COUNT},
        {1024, 512, GPT_FAULT_ENTRY_COUNT},          // 512 KB
        {2, 0x80000000, GPT_FAULT_ENTRY_COUNT},      // 2^32 bytes: 0 if multiplied in 32 bits
        {128, 0, GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ENTRY_TOO_SMALL},
        {0x02000000, 128, GPT_FAULT_ENTRY_COUNT},    // 2^32 bytes again
        {1, 0xFFFFFF80, GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ENTRY_COUNT},
        {0, 0, GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ENTRY_TOO_SMALL | GPT_FAULT_ENTRY_COUNT},
        {128, 48, GPT_FAULT_ENTRY_SIZE | GPT_FAULT_ENTRY_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        GptImage image = SmallDisk();
        GptImage::Put(image.Header(true) + 80, c.count, 4);
        GptImage::Put(image.Header(true) + 84, c.size, 4);
        // The header's CRC is made right again so that the impossible array is its one fault.
        image.ResealHeader(true);
        ImageReader reader(image.bytes, 512);
        Read read = ReadImage(image.bytes, 512, image.bytes.size(), &reader);
        EXPECT_EQ(read.disk->primary.faults, c.faults);
        // The primary header, then the backup header and its array.
        ASSERT_EQ(reader.reads.size(), 3u);
        EXPECT_EQ(reader.reads[0].first, 1u);
        EXPECT_EQ(reader.reads[1].first, DISK_SECTORS - 1);
    }

    // The largest array taken: 1024 entries of 256 bytes, read and listed.
    GptImage largest(512, 2048, 1024, 256);
    // Uses the last slot, so the row must come from the final 256 of the array's 262144 bytes. The
    // array takes LBA 2-513, and 1000-1100 lies within the usable range.
    largest.Use(1023, BASIC_DATA, 1000, 1100);
    Read read = ReadImage(largest);
    EXPECT_EQ(read.disk->problem, GptProblem::None);
    GptRow row;
    ASSERT_TRUE(GptEntryRow(*read.disk, 1023, &row));
    EXPECT_EQ(row.number, 1024u);
    EXPECT_EQ(row.firstLba, 1000u);
}

TEST(GptTypes, GuidsAreComparedInTheirStoredByteOrder) {
    // A GUID is stored with its first three groups in little-endian order: EBD0A0A2 is on the disk
    // as A2 A0 D0 EB. The last two groups are stored as they are written.
    const std::vector<uint8_t> stored = GptImage::Guid(BASIC_DATA);
    EXPECT_STREQ(DescribeGptType(stored.data()).code, "0700");
    char text[GPT_GUID_TEXT_SIZE];
    FormatGptGuid(stored.data(), text);
    EXPECT_STREQ(text, BASIC_DATA);

    // The same sixteen bytes in the order the text is written are another GUID.
    const uint8_t asWritten[16] = {0xEB, 0xD0, 0xA0, 0xA2, 0xB9, 0xE5, 0x44, 0x33,
                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    // A type that is not in the table still gets a code and a name to print; it is not an error.
    GptTypeName unknown = DescribeGptType(asWritten);
    EXPECT_STREQ(unknown.code, "????");
    EXPECT_STREQ(unknown.name, "Unknown");
    FormatGptGuid(asWritten, text);
    EXPECT_STREQ(text, "A2A0D0EB-E5B9-3344-87C0-68B6B72699C7");
}

TEST(GptNames, StoredNamesEndAtTheirFirstNulOrAfter36Units) {
    const std::u16string full = u"abcdefghijklmnopqrstuvwxyz0123456789";  // 36
    GptImage image(512, DISK_SECTORS);
    // The second name is built with its length, so the NUL and the "cd" after it reach the disk.
    // The first fills all 36 units and leaves no NUL in the entry, so the row must add its own.
    image.Use(0, BASIC_DATA, 40, 49, 0, full).Use(1, BASIC_DATA, 50, 59, 0, std::u16string(u"ab\0cd", 5));
    Read read = ReadImage(image);
    GptRow row;
    ASSERT_TRUE(GptEntryRow(*read.disk, 0, &row));
    EXPECT_EQ(NameOf(row), full);
    ASSERT_TRUE(GptEntryRow(*read.disk, 1, &row));
    EXPECT_EQ(NameOf(row), u"ab");
}

TEST(GptNames, SafeFormReplacesWhatCouldForgeText) {
    const char16_t R = GPT_REPLACEMENT;
    struct Case {
        const char* name;
        std::u16string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"plain", u"Basic data partition", u"Basic data partition"},
        {"Japanese", u"名前テスト", u"名前テスト"},
        {"a whole pair", u"a\U0001F600b", u"a\U0001F600b"},
        {"line breaks and tab", u"a\r\nb\tc", std::u16string(u"a") + R + R + u"b" + R + u"c"},
        {"DEL and C1", u"a\u007F\u0085\u009Fb", std::u16string(u"a") + R + R + R + u"b"},
        {"the last safe ones", u"\u0020\u007E\u00A0", u"\u0020\u007E\u00A0"},
        {"right-to-left override", u"gpj.\u202Eexe", std::u16string(u"gpj.") + R + u"exe"},
        {"marks and embeddings",
         u"\u061C\u200E\u200F\u202A\u202B\u202C\u202D",
         std::u16string(7, R)},
        {"isolates", u"\u2066\u2067\u2068\u2069", std::u16string(4, R)},
        {"neighbours kept", u"\u200D\u2010\u2029\u2065\u206A", std::u16string(u"\u200D\u2010") + R + u"\u2065\u206A"},
        {"line separator", u"a\u2028b", std::u16string(u"a") + R + u"b"},
        {"lone high at the end", u"ab\xD83D", std::u16string(u"ab") + R},
        {"lone low", u"a\xDE00" u"b", std::u16string(u"a") + R + u"b"},
        {"pair reversed", u"\xDE00\xD83D", std::u16string(2, R)},
        {"high before a non-surrogate", u"\xD83Dz", std::u16string(1, R) + u"z"},
    };
    for (const Case& c : cases) {
        // Room for the 36 units of a stored name and its NUL. The returned length leaves out the
        // NUL, which is why out[n] is checked by itself.
        char16_t out[GPT_NAME_UNITS + 1];
        size_t n = SafeGptName(c.in.data(), c.in.size(), out, GPT_NAME_UNITS + 1);
        EXPECT_EQ(std::u16string(out, n), c.out) << c.name;
        EXPECT_EQ(out[n], 0) << c.name;
    }

    // A pair at the end of a short buffer is left out whole; a NUL ends the name.
    char16_t out[4];
    // Four units with the NUL leave three for text. After "ab" one is free, but the emoji needs
    // two, so it is dropped and not cut to a lone surrogate. The six letters below have no pair to
    // keep whole and are cut at three.
    EXPECT_EQ(SafeGptName(u"ab\U0001F600", 4, out, 4), 2u);
    EXPECT_EQ(std::u16string(out), u"ab");
    EXPECT_EQ(SafeGptName(u"abcdef", 6, out, 4), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(SafeGptName(u"a\0b", 3, out, 4), 1u);
}

TEST(GptNames, Utf8FormIsTheSafeForm) {
    std::string longest;
    // U+FFFF takes three bytes. A surrogate pair takes four for two units, so three bytes per unit
    // is the most there can be: 36 x 3 = 108, and 109 with the NUL.
    for (int i = 0; i < 36; ++i) longest += "\xEF\xBF\xBF";
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"Data", "Data"},
        {u"名前", "\xE5\x90\x8D\xE5\x89\x8D"},
        {u"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},
        {u"a\n\u202E\xD800", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string(36, u'\uFFFF'), longest},  // the most bytes a name gives
    };
    for (const Case& c : cases) {
        char out[GPT_NAME_UTF8_SIZE];
        size_t n = SafeGptNameUtf8(c.in.data(), c.in.size(), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.out);
        EXPECT_EQ(out[n], '\0');
    }
    char small[4];
    // Two characters need 6 bytes and a NUL. The result is empty and not the first character
    // alone: unlike the UTF-16 form, this one does not shorten a name that does not fit. One
    // character, 3 bytes and a NUL, just fits the 4 bytes.
    EXPECT_EQ(SafeGptNameUtf8(u"名前", 2, small, sizeof small), 0u);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(SafeGptNameUtf8(u"名", 1, small, sizeof small), 3u);
}

namespace {

struct EditCase {
    unsigned sectorSize;
    uint64_t sectors;
    uint32_t count;
    uint32_t size;
    unsigned index;
};

// The byte offsets an attribute change may touch: the entry's attributes in both arrays and the
// two CRCs of both headers.
std::set<size_t> EditableBytes(GptImage& image, unsigned index) {
    // Holds 16 offsets per copy, 32 in all: 8 for the attributes at 48 of the entry, 4 for the
    // header's CRC at 16 and 4 for the array's CRC at 88. They are taken from the start of the
    // image, so they compare directly with an index into its bytes.
    std::set<size_t> at;
    for (bool primary : {true, false}) {
        const size_t entry = size_t(image.Entry(primary, index) - image.bytes.data());
        const size_t header = size_t(image.Header(primary) - image.bytes.data());
        for (size_t i = 0; i < 8; ++i) at.insert(entry + 48 + i);
        for (size_t i = 0; i < 4; ++i) at.insert(header + 16 + i);
        for (size_t i = 0; i < 4; ++i) at.insert(header + 88 + i);
    }
    return at;
}

}  // namespace

TEST(GptAttributeEdit, HideChangesOnlyItsBytesAndShowGivesTheImageBack) {
    const EditCase cases[] = {
        {512, 256, 128, 128, 1},
        {4096, 64, 128, 128, 1},
        {512, 256, 5, 128, 4},      // the array ends 384 bytes into its second sector
        {512, 256, 64, 256, 3},     // entries of 256 bytes
        {4096, 64, 40, 128, 39},    // the last entry, in the array's second sector
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorSize << " " << c.count << "x" << c.size << " #" << c.index);
        GptImage image(c.sectorSize, c.sectors, c.count, c.size);
        const uint64_t usable = 2 + image.arraySectors;
        image.Use(0, BASIC_DATA, usable, usable + 1)
            .Use(c.index, BASIC_DATA, usable + 2, usable + 3, GPT_ATTRIBUTE_READ_ONLY, u"Data");
        // Bytes the CRCs do not cover but the written sectors hold: the rest of each entry past
        // 128 bytes, the end of each array's last sector, the rest of each header's sector.
        for (bool primary : {true, false}) {
            // The patterns are mostly non-zero, so an edit that rebuilt a sector from its known
            // fields, and did not copy what was read, would clear them and fail the comparison
            // below.
            uint8_t* array = image.Array(primary);
            for (size_t i = 0; i < size_t(c.count) * c.size; ++i) {
                if (i % c.size >= 128) array[i] = uint8_t(i * 7 + 1);
            }
            // The slack between the end of the entries and the end of the array's last sector.
            // Five entries of 128 bytes end at 640, which leaves bytes 640-1023 of two sectors.
            for (size_t i = size_t(c.count) * c.size; i < image.arraySectors * c.sectorSize; ++i) {
                array[i] = uint8_t(i + 3);
            }
            for (size_t i = 92; i < c.sectorSize; ++i) image.Header(primary)[i] = uint8_t(i * 5);
        }
        // Has to follow the filling: with entries of 256 bytes the array's CRC runs over count x
        // size bytes and so takes in the pattern as well.
        image.Seal();
        const std::vector<uint8_t> original = image.bytes;

        Read read = ReadImage(image);
        ASSERT_EQ(read.disk->problem, GptProblem::None);
        GptAttributeEdit edit;
        ASSERT_EQ(MakeGptAttributeEdit(*read.disk, c.index, GPT_ATTRIBUTES_HIDE | GPT_ATTRIBUTE_READ_ONLY, &edit),
                  GptEditResult::Ready);
        ASSERT_EQ(edit.count, 4u);
        // The sector of the array that holds the entry: index 4 x 128 / 512 = 1, index 39 x 128 /
        // 4096 = 1, index 1 x 128 / 512 = 0. Just this sector of each array is in the edit, though
        // the CRC covers the whole array.
        const uint64_t entrySector = uint64_t(c.index) * c.size / c.sectorSize;
        // The order is part of the result: backup array, backup header, primary array, primary
        // header. One copy is finished before the other is begun, so a change stopped between two
        // writes leaves a copy that checks.
        EXPECT_EQ(edit.sectors[0].lba, image.ArrayLba(false) + entrySector);
        EXPECT_EQ(edit.sectors[1].lba, c.sectors - 1);
        EXPECT_EQ(edit.sectors[2].lba, image.ArrayLba(true) + entrySector);
        EXPECT_EQ(edit.sectors[3].lba, 1u);

        Apply(edit, &image.bytes);
        const std::set<size_t> allowed = EditableBytes(image, c.index);
        for (size_t i = 0; i < original.size(); ++i) {
            // Asks that changed bytes are allowed ones and not that each allowed byte changed,
            // since a byte of a new CRC may happen to equal the old one.
            if (image.bytes[i] != original[i]) EXPECT_TRUE(allowed.count(i)) << "byte " << i;
        }
        EXPECT_EQ(GptImage::Get(image.Entry(true, c.index) + 48, 8), GPT_ATTRIBUTES_HIDE | GPT_ATTRIBUTE_READ_ONLY);
        EXPECT_EQ(GptImage::Get(image.Entry(false, c.index) + 48, 8), GPT_ATTRIBUTES_HIDE | GPT_ATTRIBUTE_READ_ONLY);

        // The second edit needs a fresh read: the first GptDisk still holds the sectors and CRCs
        // from before the hiding.
        Read hidden = ReadImage(image);
        ASSERT_EQ(hidden.disk->problem, GptProblem::None);
        GptRow row;
        ASSERT_TRUE(GptEntryRow(*hidden.disk, c.index, &row));
        EXPECT_EQ(row.attributes, GPT_ATTRIBUTES_HIDE | GPT_ATTRIBUTE_READ_ONLY);

        // The attributes passed are the entry's whole new value and not bits to set or clear, so
        // the read-only bit must be given again or it would be lost.
        ASSERT_EQ(MakeGptAttributeEdit(*hidden.disk, c.index, GPT_ATTRIBUTE_READ_ONLY, &edit), GptEditResult::Ready);
        Apply(edit, &image.bytes);
        // Equality of the whole image also shows that the CRCs are computed from the contents:
        // with the old attributes back, they return to their old values.
        EXPECT_TRUE(image.bytes == original);
    }
}

TEST(GptAttributeEdit, NothingToWriteForTheSameValueOrNoEntry) {
    GptImage image = SmallDisk();
    Read read = ReadImage(image);
    GptAttributeEdit edit;
    // Entry 0 of the small disk has no attributes set, so asking for 0 changes nothing and yields
    // no sectors to write.
    EXPECT_EQ(MakeGptAttributeEdit(*read.disk, 0, 0, &edit), GptEditResult::Unchanged);
    EXPECT_EQ(edit.count, 0u);
    // Three ways to have no entry: index 2 is an unused slot, 128 is the first past the array, and
    // ~0u would wrap to 0 if the bound were tested on index + 1.
    EXPECT_EQ(MakeGptAttributeEdit(*read.disk, 2, GPT_ATTRIBUTES_HIDE, &edit), GptEditResult::NoSuchEntry);
    EXPECT_EQ(MakeGptAttributeEdit(*read.disk, 128, GPT_ATTRIBUTES_HIDE, &edit), GptEditResult::NoSuchEntry);
    EXPECT_EQ(MakeGptAttributeEdit(*read.disk, ~0u, GPT_ATTRIBUTES_HIDE, &edit), GptEditResult::NoSuchEntry);
    EXPECT_EQ(edit.count, 0u);
}
