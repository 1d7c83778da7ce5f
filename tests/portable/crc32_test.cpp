// CRC-32 on the check input every description of it gives, in both builds.
#include "core/changes/crc32.h"

#include <gtest/gtest.h>

TEST(Crc32, CheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}
