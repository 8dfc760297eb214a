/*
 * Checks character sets, tab stops and character widths, mostly by writing escape sequences to a
 * fresh terminal and reading the cursor or the cells. The translator, the tab stop store and the
 * width table are also called directly, which separates a wrong table from wrong handling of a
 * sequence.
 */
#include <gtest/gtest.h>

#include "terminal/core/charset.h"
#include "terminal/core/tab_stops.h"
#include "terminal/core/terminal.h"
#include "terminal/core/unicode_v11.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::screenLine;

// Gives the character stored for ch after the setup sequences. It reads the cell just left of the
// cursor in the top row, so the setup must stay in that row and ch must be one column wide.
char32_t printed(const char* setup, char ch) {
    Terminal t(10);
    t.write(setup);
    t.write(std::string_view(&ch, 1));
    return screenLine(t, 0).getCodePoint(t.buffer().cursorX() - 1);
}

TEST(Charsets, LineDrawingReplacesAsciiOnlyWhileSelected) {
    EXPECT_EQ(printed("\x1b(0", 'q'), U'\u2500');
    EXPECT_EQ(printed("\x1b(0\x1b(B", 'q'), U'q');
    // An unknown set designation leaves the current one in place, so line drawing still applies.
    EXPECT_EQ(printed("\x1b(0\x1b(Z", 'q'), U'\u2500');
    EXPECT_EQ(printed("\x1b(A", '#'), U'\u00A3');
    EXPECT_EQ(printed("\x1b(0", 'A'), U'A');
    EXPECT_EQ(printed("\x1b(0", '_'), U'\u00A0');
    EXPECT_EQ(printed("\x1b(0", '~'), U'\u00B7');
    // Shift out selects the second set, which is still ASCII until a designation changes it.
    EXPECT_EQ(printed("\x0e", 'q'), U'q');
    EXPECT_EQ(printed("\x1b)0\x0e", 'x'), U'\u2502');
    EXPECT_EQ(printed("\x1b)0\x0e\x0f", 'x'), U'x');
}

TEST(Charsets, BothScreensShareTheSetsInUse) {
    Terminal t(10);
    t.write("\x1b(0\x1b[?1049hq");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'\u2500');
    // Leaving restores the cursor saved on entry, sets included.
    t.write("\x1b(B\x1b[?1049l\rq");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'\u2500');
    // Mode 47 switches screens without saving or restoring the cursor, so the ASCII set chosen on
    // the alternate screen stays in use.
    t.write("\x1b[?47h\x1b(B\x1b[?47l\rq");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'q');
}

TEST(Charsets, TheTranslatorTable) {
    const std::pair<char32_t, char32_t> table[] = {
        {0x5F, 0x00A0}, {0x60, 0x25C6}, {0x61, 0x2592}, {0x6A, 0x2518}, {0x6B, 0x2510}, {0x6C, 0x250C},
        {0x6D, 0x2514}, {0x6E, 0x253C}, {0x71, 0x2500}, {0x74, 0x251C}, {0x75, 0x2524}, {0x76, 0x2534},
        {0x77, 0x252C}, {0x78, 0x2502}, {0x7B, 0x03C0}, {0x7C, 0x2260}, {0x7D, 0x00A3}, {0x7E, 0x00B7},
        {0x5E, 0x5E},   {0x7F, 0x7F},   {0x3042, 0x3042},
    };
    for (auto [in, out] : table) EXPECT_EQ(decSpecGraphicsTranslator(in), out) << std::hex << static_cast<unsigned>(in);
}

struct TabCase {
    const char* input;
    int x;
    int y;
};

// Stops start out at each multiple of 8, and cursor columns count from 0. With the stop at 8
// cleared, a tab from column 0 goes to 16; with no stops left it goes to the last column, 79.
TEST(TabStops, TabsMoveToTheNextStop) {
    const TabCase cases[] = {
        {"abc\t", 8, 0},
        {"\t\t", 16, 0},
        {"\x1b[1;79H\tZ", 79, 0},
        {"\x1b[3g\t", 79, 0},
        {"\x1b[1;6H\x1bH\x1b[1;2H\t", 5, 0},
        {"\x1b[1;9H\x1b[g\x1b[1;1H\t", 16, 0},
        {"\x1b[1;9H\x1b[0g\x1b[1;1H\t", 16, 0},
    };
    for (const auto& c : cases) {
        Terminal t(100);
        t.write(c.input);
        EXPECT_EQ(t.buffer().cursorX(), c.x) << c.input;
        EXPECT_EQ(t.buffer().cursorY(), c.y) << c.input;
    }
}

TEST(TabStops, ATabPastTheLastStopEndsInTheLastColumnWithoutWrapping) {
    Terminal t(100);
    t.write("\x1b[1;79H\t");
    // The stored column is what tells the cases apart: cursorX also reads 79 when a wrap is
    // pending. A stored 79 means Z still fits in this row.
    EXPECT_EQ(t.buffer().storedCursorX(), 79);
    t.write("Z");
    EXPECT_EQ(testing::screenRow(t, 0), "Z");
    EXPECT_EQ(testing::screenRow(t, 1), "");
    // A wrap already pending is kept: the next character still wraps.
    t.write("\x1b[1;80Hab\tc");
    EXPECT_EQ(testing::screenRow(t, 1), "bc");
}

TEST(TabStops, OnlyTheFirst1024ColumnsHaveStops) {
    TabStops s;
    // 1016 is 127 times 8, the last default stop below 1024. Setting a stop beyond that is
    // ignored, and find returns -1 when it meets none.
    EXPECT_TRUE(s.isSetAt(1016));
    s.setAt(2000);
    EXPECT_FALSE(s.isSetAt(2000));
    EXPECT_EQ(s.find(1017, 5000), -1);
    Terminal t(100);
    t.resize(1000, 4);
    // The cursor starts at column 992, itself a stop. The next would be 1000, outside a screen of
    // 1000 columns, so the tab ends at 999.
    t.write("\x1b[1;993H\t");
    EXPECT_EQ(t.buffer().storedCursorX(), 999);
}

TEST(CharacterWidth, FollowsTheSharedTable) {
    const std::pair<char32_t, int> cases[] = {
        {0x0000, 0}, {U'A', 1},     {0x007F, 0},  {0x00AD, 1},   {0x0301, 0},  {0x1160, 0},
        {0x3042, 2}, {0xFF21, 2},   {0x1F600, 2}, {0xE0001, 0}, {0x10000, 1}, {0x1F, 0},
    };
    for (auto [cp, w] : cases) EXPECT_EQ(UnicodeV11::wcwidth(cp), w) << std::hex << static_cast<unsigned>(cp);
}

}  // namespace
}  // namespace vk::terminal
