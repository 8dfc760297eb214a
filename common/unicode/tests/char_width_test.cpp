/*
 * Checks wcwidth against fixed widths for code points inside and beyond the first plane.
 */
#include "unicode/char_width.h"

#include <gtest/gtest.h>

namespace {

struct WidthCase {
    char32_t cp;
    int width;
};

TEST(CharWidth, MatchesTheSharedRules) {
    // 0x9F and 0xA0 sit on either side of the control range's end, so a bound off by one there
    // fails.
    const WidthCase cases[] = {
        {0x0000, 0},  {0x0041, 1},  {0x007F, 0},  {0x009F, 0},  {0x00A0, 1},  {0x00AD, 1},  {0x0301, 0},
        {0x1160, 0},  {0x11FF, 0},  {0x1100, 2},  {0x200B, 0},  {0x3042, 2},  {0xFF21, 2},  {0xFFE6, 2},
        {0x1F600, 2}, {0xE0001, 0}, {0xE0100, 0}, {0x10000, 1}, {0x20000, 2}, {0x3FFFD, 2}, {0x10FFFF, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vk::unicode::wcwidth(c.cp), c.width) << std::hex << "U+" << static_cast<unsigned>(c.cp);
}

}  // namespace
