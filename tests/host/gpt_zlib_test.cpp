// A GPT on 4096-byte sectors built here, its CRCs held against zlib's before and after an edit.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "core/gpt/gpt.h"
#include "core/gpt/gpt_edit_bytes.h"
#include "core/gpt/gpt_rows.h"
#include "tests/fakes/gpt_images.h"

namespace {

uint32_t Zlib(const uint8_t* data, size_t length) {
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), data, uInt(length)));
}

// The header CRC as zlib gives it, over the stated header size with the CRC field zeroed.
uint32_t ZlibHeaderCrc(const uint8_t* header) {
    std::vector<uint8_t> copy(header, header + GptImage::Get(header + 12, 4));
    std::fill(copy.begin() + 16, copy.begin() + 20, uint8_t(0));
    return Zlib(copy.data(), copy.size());
}

void ExpectZlibCrcs(GptImage& image) {
    for (bool primary : {true, false}) {
        SCOPED_TRACE(primary ? "primary" : "backup");
        const uint8_t* header = image.Header(primary);
        EXPECT_EQ(GptImage::Get(header + 16, 4), ZlibHeaderCrc(header));
        const size_t arrayBytes = size_t(image.entryCount) * image.entrySize;
        EXPECT_EQ(GptImage::Get(header + 88, 4), Zlib(image.Array(primary), arrayBytes));
    }
}

}  // namespace

TEST(GptOn4096ByteSectors, CrcsAreZlibsBeforeAndAfterAnEdit) {
    // 4 MB: 1024 sectors; the array takes 4 of them after the header.
    GptImage image(4096, 1024);
    image.Use(0, EFI_SYSTEM, 256, 511, 0, u"EFI").Use(1, BASIC_DATA, 512, 1017, 0, u"Windows");
    ExpectZlibCrcs(image);

    ImageReader reader(image.bytes, 4096);
    auto disk = std::make_unique<GptDisk>();
    ASSERT_TRUE(ReadGpt(image.bytes.data(), 4096, image.bytes.size(), ImageReader::Read, &reader, disk.get()));
    EXPECT_EQ(disk->problem, GptProblem::None);
    EXPECT_EQ(disk->backup.lba, 1023u);
    EXPECT_EQ(disk->primary.arraySectors, 4u);
    GptRow row;
    ASSERT_TRUE(GptEntryRow(*disk, 1, &row));
    EXPECT_EQ(row.sizeKb, 506u * 4);
    EXPECT_STREQ(row.type.code, "0700");

    GptAttributeEdit edit;
    ASSERT_EQ(MakeGptAttributeEdit(*disk, 1, GPT_ATTRIBUTES_HIDE, &edit), GptEditResult::Ready);
    for (unsigned i = 0; i < edit.count; ++i) {
        std::memcpy(&image.bytes[size_t(edit.sectors[i].lba) * 4096], edit.sectors[i].bytes, 4096);
    }
    ExpectZlibCrcs(image);
    EXPECT_EQ(GptImage::Get(image.Entry(false, 1) + 48, 8), GPT_ATTRIBUTES_HIDE);
}
