#include <gtest/gtest.h>

#include <fstream>

#include "client_screen.h"
#include "screen_cases.h"
#include "terminal/core/terminal.h"

namespace vk::terminal_tests {
namespace {

// Every screen case, recorded programs included, through the client core:
// in one write, and again split into small writes as a socket delivers them.
TEST(ClientScreens, EveryCaseGivesItsScreen) {
    const auto cases = loadScreenCases(VK_SCREEN_CASES);
    ASSERT_FALSE(cases.empty());
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Screen got = c.asChecked(runClient(c.columns, c.rows, c.input, c.expected.styles));
        EXPECT_EQ(got, c.expected) << describeDifference(c.expected, got);

        const Screen split = c.asChecked(runClient(c.columns, c.rows, c.input, c.expected.styles, 7));
        EXPECT_EQ(split, c.expected) << "in writes of 7 bytes\n" << describeDifference(c.expected, split);
    }
}

TEST(ClientScreens, TheCaseFormatIsReadStrictly) {
    EXPECT_EQ(unescape("a\\e[1m\\x41\\xe7\\x95\\x8c\\\\\\s"), "a\x1b[1mA\xe7\x95\x8c\\ ");
    EXPECT_EQ(escape("\x1b[1m\xe7\\\r\n"), "\\e[1m\\xe7\\\\\\r\\n");
    EXPECT_THROW(unescape("\\x4"), std::runtime_error);
    EXPECT_THROW(unescape("\\xg1"), std::runtime_error);
    EXPECT_THROW(loadScreenCases(VK_SCREEN_CASES ".missing"), std::runtime_error);

    // A style names cells on the screen and words it knows, in any order.
    const std::string path = ::testing::TempDir() + "styled_screens.txt";
    for (const char* style : {"0 0 bg=16", "0 0 fg=p256", "0 0 fg=#00FF00", "0 0 fg=1 glow", "0 0 plain bold",
                              "2 0 plain", "1-0 0 plain", "0 1 plain", "0 0"}) {
        std::ofstream(path) << "case c\nsize 2x1\nstyle " << style << "\n";
        EXPECT_THROW(loadScreenCases(path), std::runtime_error) << style;
    }
    std::ofstream(path) << "case c\nsize 2x1\nstyle 0-1 0 inverse bg=#00ff00 fg=p7\nstyle 1 0 plain\n";
    EXPECT_EQ(loadScreenCases(path).at(0).expected.styles,
              (std::vector<CellStyle>{
                  {0, 0, "fg=p7 bg=#00ff00 inverse"}, {1, 0, "fg=p7 bg=#00ff00 inverse"}, {1, 0, "plain"}}));
}

}  // namespace
}  // namespace vk::terminal_tests
