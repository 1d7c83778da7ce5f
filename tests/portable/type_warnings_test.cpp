// The warnings a type rewrite shows, in order, and the hide and unhide codes.
#include "core/mbr/type_warnings.h"

#include <gtest/gtest.h>

#include <vector>

using Warnings = std::vector<TypeWarning>;

static Warnings WarningsOf(uint8_t oldCode, uint8_t newCode) {
    TypeWarning found[TYPE_WARNING_LIMIT];
    unsigned count = TypeChangeWarnings(oldCode, newCode, found);
    return Warnings(found, found + count);
}

TEST(TypeWarnings, EachPairWarnsAsItBreaksMore) {
    const struct {
        uint8_t oldCode, newCode;
        Warnings expected;
    } cases[] = {
        {0x07, 0x17, {}},
        {0xEE, 0x0E, {TypeWarning::Gpt}},  // same low digit: no other warning of today
        {0x07, 0xEE, {TypeWarning::Gpt}},
        {0x42, 0x07, {TypeWarning::Dynamic}},
        {0x07, 0x42, {TypeWarning::Dynamic}},
        {0x05, 0x0F, {}},  // stays extended
        {0x0F, 0x85, {}},
        {0x05, 0x07, {TypeWarning::Extended}},
        {0x0C, 0x0F, {TypeWarning::Extended}},
        {0x85, 0x83, {TypeWarning::Extended}},
        {0x07, 0x00, {TypeWarning::Empty}},
        {0x00, 0x07, {}},
        {0x05, 0x00, {TypeWarning::Extended, TypeWarning::Empty}},
        {0xEE, 0x42, {TypeWarning::Gpt, TypeWarning::Dynamic}},
        {0x42, 0x05, {TypeWarning::Dynamic, TypeWarning::Extended}},
        {0xEE, 0x00, {TypeWarning::Gpt, TypeWarning::Empty}},
        {0x42, 0x00, {TypeWarning::Dynamic, TypeWarning::Empty}},
        {0xEE, 0x85, {TypeWarning::Gpt, TypeWarning::Extended}},
        // Storage Spaces warns as a dynamic disk does; Windows recovery as its GPT type does.
        {0xE7, 0x07, {TypeWarning::StorageSpaces}},
        {0x07, 0xE7, {TypeWarning::StorageSpaces}},
        {0x27, 0x07, {TypeWarning::Recovery}},
        {0x17, 0x27, {TypeWarning::Recovery}},
        {0x42, 0xE7, {TypeWarning::Dynamic, TypeWarning::StorageSpaces}},
        {0xE7, 0x27, {TypeWarning::StorageSpaces, TypeWarning::Recovery}},
        {0x27, 0x00, {TypeWarning::Recovery, TypeWarning::Empty}},
        {0xEE, 0x27, {TypeWarning::Gpt, TypeWarning::Recovery}},
        {0xE6, 0xE8, {}},
        {0x26, 0x28, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WarningsOf(c.oldCode, c.newCode), c.expected) << std::hex << int(c.oldCode) << " " << int(c.newCode);
    }
}

TEST(TypeWarnings, HideAndUnhideCodes) {
    for (int code = 0; code < 256; ++code) {
        uint8_t hidden = 0;
        uint8_t shown = 0;
        bool hideable = HiddenTypeOf(uint8_t(code), &hidden);
        bool unhideable = ShownTypeOf(uint8_t(code), &shown);
        bool expectHide = code == 0x01 || code == 0x04 || code == 0x06 || code == 0x07 || code == 0x0B ||
                          code == 0x0C || code == 0x0E;
        bool expectUnhide = code == 0x11 || code == 0x14 || code == 0x16 || code == 0x17 || code == 0x1B ||
                            code == 0x1C || code == 0x1E;
        EXPECT_EQ(hideable, expectHide) << code;
        EXPECT_EQ(unhideable, expectUnhide) << code;
        if (hideable) EXPECT_EQ(hidden, code + 0x10) << code;
        if (unhideable) EXPECT_EQ(shown, code - 0x10) << code;
    }
}
