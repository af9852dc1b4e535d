/*
 * Checks the hex digit and byte conversions and the block checksum against fixed tables. The digit
 * test goes both ways, from character to value and back, and the checksum test adds each block to
 * its checksum and asks whether the sum holds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "text/Checksum.h"
#include "text/Hex.h"

namespace {

TEST(HexTest, DigitsReadInEitherCaseAndWrittenInUpperCase) {
    // The rejected characters include the direct neighbours of the valid ranges, such as '/' and
    // ':' around the digits, where a wrong comparison would show.
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'a', 10}, {'F', 15}, {'f', 15},
                 {'G', -1}, {'g', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}};
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
    for (unsigned v = 0; v < 16; ++v) EXPECT_EQ(HexDigitValue(HexDigit(v)), static_cast<int>(v));
    EXPECT_EQ(HexDigit(0x1B), 'B');  // only the low four bits count

    const std::vector<std::uint8_t> bytes{0x00, 0xAB, 0x5F, 0xFF};
    EXPECT_EQ(HexBytes(bytes), "00AB5FFF");
}

TEST(HexTest, ByteNeedsTwoDigitsInsideTheText) {
    const struct {
        const char* text;
        size_t at;
        bool ok;
        std::uint8_t value;
    } cases[] = {
        {"3c", 0, true, 0x3C}, {"x3C", 1, true, 0x3C}, {"3", 0, false, 0}, {"3C", 1, false, 0},
        {"3C", 2, false, 0},   {"3C", 9, false, 0},    {"G0", 0, false, 0}, {"0G", 0, false, 0},
    };
    // A position at or past the end must give false, not a read outside the text: "3C" is tried at
    // 1, 2 and 9.
    for (const auto& c : cases) {
        std::uint8_t value = 0;
        EXPECT_EQ(ReadHexByte(c.text, c.at, value), c.ok) << c.text << " at " << c.at;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_TRUE(IsHexText("09afAF"));
    EXPECT_FALSE(IsHexText("12 4"));
}

TEST(ChecksumTest, BytesAndTheirChecksumSumToZero) {
    const std::vector<std::vector<std::uint8_t>> blocks{
        {}, {0x00}, {0xFF}, {0x01, 0x02}, {0x80, 0x80}, std::vector<std::uint8_t>(517, 0xFF)};
    // The checksum is the low byte of the negated sum: 0x01 + 0x02 = 3 gives 0xFD. 517 bytes of
    // 0xFF sum to 131835, low byte 0xFB, which gives 0x05.
    const std::uint8_t expected[] = {0x00, 0x00, 0x01, 0xFD, 0x00, 0x05};
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::uint8_t checksum = BlockChecksum(blocks[i]);
        EXPECT_EQ(checksum, expected[i]) << "block " << i;
        unsigned sum = checksum;
        for (std::uint8_t b : blocks[i]) sum += b;
        EXPECT_TRUE(ChecksumHolds(sum)) << "block " << i;
    }
    // The read command's checksum covers address and count as they are sent.
    EXPECT_EQ(ChecksumOfSum(0x00 + 0x40 + 0x40), 0x80);
    EXPECT_FALSE(ChecksumHolds(0x101));
}

}  // namespace
