/*
 * Sends mouse events to a terminal after host output has chosen a tracking mode and an encoding,
 * and compares the reports that come back. Each row gets a new terminal, so modes never carry
 * over. A row without a report requires both a false result and no output.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/core/mouse.h"
#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using B = TerminalMouseButton;
using S = TerminalMouseButtonState;

// Cells in `at` count from 0, while reports count from 1.
struct MouseCase {
    const char* modes;
    B button;
    S state;
    CellOffset at;
    std::optional<std::string> report;
};

std::string esc(std::string s) { return "\x1b" + s; }

// Expects coordinates already counted from 1 and adds 32 to each value. From 0x80 up, a value
// becomes two UTF-8 bytes: column 301 gives 333, sent as 0xC5 0x8D.
std::string legacy(int b, int x, int y) {
    std::string out = "\x1b[M";
    for (int v : {32 + b, 32 + x, 32 + y}) {
        if (v < 0x80) {
            out.push_back(static_cast<char>(v));
        } else {
            out.push_back(static_cast<char>(0xC0 | (v >> 6)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
    }
    return out;
}

// Coordinates too large for the encoding are sent as NUL. Without mode 1005 the limit is 255:
// column 222 gives 222 + 1 + 32 = 255 and fits, column 229 gives 262 and doesn't. With 1005 it is
// 2047, which column 2015 passes by one.
const MouseCase kCases[] = {
    {"", B::left, S::down, {0, 0}, std::nullopt},
    {"\x1b[?9h", B::left, S::down, {0, 0}, legacy(0, 1, 1)},
    {"\x1b[?9h", B::left, S::up, {0, 0}, std::nullopt},
    {"\x1b[?9h", B::right, S::down, {4, 2}, legacy(2, 5, 3)},
    {"\x1b[?9h", B::wheelUp, S::down, {0, 0}, std::nullopt},
    {"\x1b[?1000h", B::left, S::up, {0, 0}, legacy(3, 1, 1)},
    {"\x1b[?1000h\x1b[?1006h", B::left, S::down, {9, 4}, esc("[<0;10;5M")},
    {"\x1b[?1000h\x1b[?1006h", B::left, S::up, {9, 4}, esc("[<0;10;5m")},
    {"\x1b[?1000h\x1b[?1006h", B::wheelUp, S::down, {9, 4}, esc("[<64;10;5M")},
    {"\x1b[?1000h\x1b[?1006h", B::wheelUp, S::up, {9, 4}, std::nullopt},
    {"\x1b[?1002h\x1b[?1006h", B::wheelDown, S::down, {0, 0}, esc("[<65;1;1M")},
    {"\x1b[?1003h\x1b[?1006h", B::middle, S::down, {0, 0}, esc("[<1;1;1M")},
    {"\x1b[?1000h\x1b[?1015h", B::right, S::up, {0, 0}, esc("[35;1;1M")},
    {"\x1b[?1000h\x1b[?1015h", B::wheelUp, S::down, {2, 3}, esc("[96;3;4M")},
    {"\x1b[?1000h", B::left, S::down, {229, 0}, "\x1b[M " + std::string(1, '\0') + "!"},
    {"\x1b[?1000h", B::left, S::down, {222, 300}, "\x1b[M \xc3\xbf" + std::string(1, '\0')},
    {"\x1b[?1000h\x1b[?1005h", B::left, S::down, {300, 0}, legacy(0, 301, 1)},
    {"\x1b[?1000h\x1b[?1005h", B::left, S::down, {2015, 0}, "\x1b[M " + std::string(1, '\0') + "!"},
    {"\x1b[?1000h\x1b[?1000l", B::left, S::down, {0, 0}, std::nullopt},
    {"\x1b[?1000h\x1b[?9l", B::left, S::down, {0, 0}, std::nullopt},
};

TEST(MouseReporting, EventsAreReportedInTheRequestedEncoding) {
    for (const auto& c : kCases) {
        testing::RecordingTerminal r;
        r.terminal.write(c.modes);
        const bool handled = r.terminal.mouseInput(c.button, c.state, c.at);
        const std::string what = c.modes + std::string(" ") + toString(c.button) + " " + toString(c.state);
        EXPECT_EQ(handled, c.report.has_value()) << what;
        EXPECT_EQ(r.allSent(), c.report.value_or("")) << what;
    }
}

// Encodings may add to these numbers: under mode 1015, wheel up is sent as 64 + 32 = 96.
TEST(MouseReporting, ButtonNumbers) {
    EXPECT_EQ(mouseButtonId(B::left), 0);
    EXPECT_EQ(mouseButtonId(B::right), 2);
    EXPECT_EQ(mouseButtonId(B::wheelUp), 64);
    EXPECT_EQ(mouseButtonId(B::wheelDown), 65);
    EXPECT_TRUE(isWheel(B::wheelDown));
    EXPECT_FALSE(isWheel(B::right));
}

}  // namespace
}  // namespace vk::terminal
