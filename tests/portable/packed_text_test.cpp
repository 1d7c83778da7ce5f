// The packing of the interface's texts: whatever is packed unpacks to the same bytes, at compile
// time as at run time, and an unpacking never writes outside its room or reads before its start.
#include "text/packed_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Pack(const std::string& text) {
    std::vector<uint8_t> out(PackedBound(text.size()));
    std::vector<long> head(PACK_HASH_SIZE);
    std::vector<long> chain(text.size() + 1);
    out.resize(PackText(text.data(), text.size(), out.data(), head.data(), chain.data()));
    return out;
}

std::string Unpack(const std::vector<uint8_t>& packed, size_t room) {
    std::string out(room, '\0');
    out.resize(UnpackText(packed.data(), packed.size(), &out[0], room));
    return out;
}

std::string Random(size_t length, unsigned seed, int alphabet) {
    std::mt19937 random(seed);
    std::string text(length, '\0');
    for (char& c : text) c = char(random() % unsigned(alphabet));
    return text;
}

// A block of 300 bytes given again once some distance later.
std::string RepeatedAfter(size_t distance) {
    std::string block = Random(300, 7, 256);
    return block + Random(distance - block.size(), 8, 256) + block;
}

TEST(PackedText, GivesEveryTextBackAndRepeatsTakeLessRoom) {
    struct Case {
        const char* name;
        std::string text;
        bool shrinks;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"one byte", "x", false},
        {"shorter than a repeat", "ab", false},
        {"one byte many times (each repeat overlaps what it copies)", std::string(1000, 'a'), true},
        {"the longest repeat and one more", std::string("abc") + std::string(PACK_MAX_MATCH + 1, 'z'), false},
        {"every byte value, twice", Random(0, 0, 1) + [] {
             std::string all;
             for (int i = 0; i < 512; ++i) all += char(i & 0xFF);
             return all;
         }(), true},
        {"a repeat at the farthest distance", RepeatedAfter(PACK_WINDOW), false},
        {"a repeat just beyond it", RepeatedAfter(PACK_WINDOW + 1), false},
        {"noise that does not pack", Random(20000, 1, 256), false},
        {"text of a few letters", Random(20000, 2, 4), true},
        {"messages", std::string(40, ' ') + "The disk is in use by another program, not changed.\nThe disk has "
                     "changed since it was listed, not changed.\n物理ドライブ%dのパーティション%d", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = Pack(c.text);
        EXPECT_LE(packed.size(), PackedBound(c.text.size()));
        if (c.shrinks) EXPECT_LT(packed.size(), c.text.size() * 9 / 10);
        EXPECT_EQ(Unpack(packed, c.text.size()), c.text);
    }
    // The block given again at the farthest distance is stored as repeats; one byte farther, as itself.
    EXPECT_LT(Pack(RepeatedAfter(PACK_WINDOW)).size() + 250, Pack(RepeatedAfter(PACK_WINDOW + 1)).size());
}

TEST(PackedText, PackedAtCompileTimeAsAtRunTime) {
    static constexpr char TEXT[] = "not changed. not changed. not changed, not undone.";
    constexpr auto PACKING = PackAtCompileTime<sizeof TEXT>(TEXT);
    constexpr auto STORED = StoredPacking<PACKING.size>(PACKING);
    static_assert(UnpacksTo<PACKING.size, sizeof TEXT>(STORED, TEXT), "the packing gives its text back");
    static_assert(PACKING.size < sizeof TEXT, "the repeats take less room");
    std::vector<uint8_t> atRunTime = Pack(std::string(TEXT, sizeof TEXT));
    EXPECT_EQ(std::vector<uint8_t>(STORED.bytes, STORED.bytes + PACKING.size), atRunTime);
}

// Packed bytes that would copy from before the start, past the room, or end inside a repeat give
// nothing, and nothing is written past the room.
TEST(PackedText, RefusesBytesThatReachOutsideItsRoom) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packed;
        size_t room;
    };
    const Case cases[] = {
        {"a repeat before anything is unpacked", {0x01, 0x00, 0x00}, 16},
        {"a repeat from farther back than the start", {0x02, 'a', 0x01, 0x00}, 16},
        {"a repeat longer than the room left", {0x02, 'a', 0x00, 0xF0}, 8},
        {"literals beyond the room", {0x00, 'a', 'b', 'c'}, 2},
        {"a repeat cut short", {0x02, 'a', 0x00}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(c.room + 4, '#');
        EXPECT_EQ(UnpackText(c.packed.data(), c.packed.size(), out.data(), c.room), 0u);
        for (size_t i = c.room; i < out.size(); ++i) EXPECT_EQ(out[i], '#');
    }
    // The same bytes with room to spare unpack as meant: 'a' and three more.
    std::vector<uint8_t> fine = {0x02, 'a', 0x00, 0x00};
    EXPECT_EQ(Unpack(fine, 16), "aaaa");
}

}  // namespace
