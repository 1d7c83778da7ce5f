// The type catalogue: a listing of all 256 codes, and the cases where exact names, low-nibble
// families and the fallback meet.
#include "core/mbr/type_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The whole catalogue as one listing, one line per code: "XX description".
std::string Listing() {
    std::string listing;
    for (int code = 0; code < 256; ++code) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", code);
        listing += hex;
        listing += DescribePartitionType(uint8_t(code));
        listing += '\n';
    }
    return listing;
}

std::string ReadWhole(const char* path) {
    std::string text;
    if (FILE* file = std::fopen(path, "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
        std::fclose(file);
    }
    return text;
}

}  // namespace

// The listing of all 256 codes is kept as a file to review beside the tests; after a deliberate
// change of the catalogue, MORVANE_GOLDEN_UPDATE=1 writes it anew.
TEST(TypeCatalogue, EveryCodeAsListed) {
    const char* path = MORVANE_TEST_DATA "/type_catalogue.txt";
    const char* update = std::getenv("MORVANE_GOLDEN_UPDATE");
    if (update != nullptr && std::string(update) == "1") {
        FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr) << path;
        std::string listing = Listing();
        std::fwrite(listing.data(), 1, listing.size(), file);
        std::fclose(file);
    }
    std::string expected = ReadWhole(path);
    ASSERT_FALSE(expected.empty()) << path;
    // Line by line, so that a difference names its code.
    std::string listing = Listing();
    size_t at = 0;
    size_t seen = 0;
    while (at < listing.size() || seen < expected.size()) {
        size_t end = listing.find('\n', at);
        size_t seenEnd = expected.find('\n', seen);
        EXPECT_EQ(listing.substr(at, end - at), expected.substr(seen, seenEnd - seen));
        if (end == std::string::npos || seenEnd == std::string::npos) {
            EXPECT_EQ(end, seenEnd) << "the listings differ in length";
            break;
        }
        at = end + 1;
        seen = seenEnd + 1;
    }
}

TEST(TypeCatalogue, WherePathsMeet) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0x07, "NTFS"},
        {0x17, "Hidden FAT IFS"},
        {0x27, "EISA NTFS"},
        {0x00, "Unknown Partitions"},
        {0x0D, "Unknown Partitions"},
        {0x15, "EISA Expand Partitions"},
        {0x1F, "EISA Expanded Partitions(8G-)"},
        {0xEE, "GPT Partition"},
        {0xEF, "EFI System Partition"},
        {0xF0, "Unknown Partitions"},
        {0xF8, "Unknown Partitions"},
        {0xFF, "EISA Expanded Partitions(8G-)"},
        {0x11, "FAT 12(-32M)"},        // an exact name over the family of its low digit
        {0x21, "EISA FAT 12(-32M)"},
        {0x13, "Unknown Partitions"},  // a low digit without a family
        {0x96, "EISA FAT 16(-2G)"},
        {0x93, "Hidden Linux"},        // one name at two codes
        {0xC2, "Hidden Linux"},
    };
    for (const Case& c : cases) EXPECT_STREQ(DescribePartitionType(uint8_t(c.code)), c.text) << std::hex << c.code;
}

TEST(TypeCatalogue, SharedTextsAreConstantStorage) {
    // The list keeps these pointers between calls; they must not move or change.
    const char* first = DescribePartitionType(0x93);
    DescribePartitionType(0x07);
    EXPECT_EQ(DescribePartitionType(0x93), first);
    EXPECT_STREQ(DescribePartitionType(0xC2), "Hidden Linux");
}
