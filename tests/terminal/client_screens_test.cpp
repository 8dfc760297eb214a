#include <gtest/gtest.h>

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
        Screen got = runClient(c.columns, c.rows, c.input);
        if (!c.checksAltScreen) got.altScreen = c.expected.altScreen;
        EXPECT_EQ(got, c.expected) << describeDifference(c.expected, got);

        vk::terminal::Terminal t(1000);
        t.resize(c.columns, c.rows);
        for (std::size_t i = 0; i < c.input.size(); i += 7) t.write(std::string_view(c.input).substr(i, 7));
        Screen split = clientScreen(t);
        if (!c.checksAltScreen) split.altScreen = c.expected.altScreen;
        EXPECT_EQ(split, c.expected) << "in writes of 7 bytes\n" << describeDifference(c.expected, split);
    }
}

TEST(ClientScreens, TheCaseFormatIsReadStrictly) {
    EXPECT_EQ(unescape("a\\e[1m\\x41\\xe7\\x95\\x8c\\\\\\s"), "a\x1b[1mA\xe7\x95\x8c\\ ");
    EXPECT_EQ(escape("\x1b[1m\xe7\\\r\n"), "\\e[1m\\xe7\\\\\\r\\n");
    EXPECT_THROW(unescape("\\x4"), std::runtime_error);
    EXPECT_THROW(unescape("\\xg1"), std::runtime_error);
    EXPECT_THROW(loadScreenCases(VK_SCREEN_CASES ".missing"), std::runtime_error);
}

}  // namespace
}  // namespace vk::terminal_tests
