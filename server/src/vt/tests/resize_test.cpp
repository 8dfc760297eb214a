/*
 * Fills a terminal, resizes it and checks where text, cursor and history end up. On the main
 * screen wrapped lines are joined and split again for the new width, and rows move between screen
 * and history as the height changes. The alternate screen is cut instead. all_lines() reads
 * history and screen as one list, so a case can show that no text was lost between them.
 */
#include <gtest/gtest.h>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using testing::line_text;
using testing::used_lines;

std::vector<std::string> all_lines(const Terminal& t) {
    std::vector<std::string> out;
    for (int y = -static_cast<int>(t.history_size()); y < t.screen_lines(); ++y) out.push_back(line_text(t, y));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

struct ReflowCase {
    const char* name;
    std::uint16_t cols, lines;
    std::string input;
    std::uint16_t new_cols, new_lines;
    std::vector<std::string> expected;  // history and screen, trailing empty lines dropped
    // Counted from the top of the screen, not from the start of expected, which may begin with
    // history rows.
    int cursor_col, cursor_line;
};

class ReflowCases : public ::testing::TestWithParam<ReflowCase> {};

TEST_P(ReflowCases, RewrapAndKeepTheCursorOnItsText) {
    const ReflowCase& c = GetParam();
    Terminal t({.columns = c.cols, .lines = c.lines, .history_lines = 100});
    t.feed(c.input);
    t.resize(c.new_cols, c.new_lines);
    EXPECT_EQ(t.columns(), c.new_cols);
    EXPECT_EQ(t.screen_lines(), c.new_lines);
    EXPECT_EQ(all_lines(t), c.expected);
    EXPECT_EQ(t.cursor().column, c.cursor_col);
    EXPECT_EQ(t.cursor().line, c.cursor_line);
}

INSTANTIATE_TEST_SUITE_P(
    Resize, ReflowCases,
    ::testing::Values(
        ReflowCase{"widen_joins", 5, 4, "abcdefghij", 10, 4, {"abcdefghij"}, 9, 0},
        ReflowCase{"narrow_splits", 10, 4, "abcdefghij\r\n", 4, 4, {"abcd", "efgh", "ij"}, 0, 3},
        ReflowCase{"separate_lines_stay", 10, 4, "ab\r\ncd", 1, 6, {"a", "b", "c", "d"}, 0, 3},
        ReflowCase{"cursor_follows_text", 10, 3, "hello world", 4, 3, {"hell", "o wo", "rld"}, 3, 2},
        ReflowCase{"cursor_after_prompt", 10, 3, "$ ", 20, 3, {"$"}, 2, 0},
        ReflowCase{"wide_moves_whole", 6, 3, "abc\xe6\x97\xa5x", 4, 3, {"abc", "\xe6\x97\xa5x"}, 3, 1},
        ReflowCase{"shrink_pushes_history", 10, 4, "1\r\n2\r\n3\r\n4", 10, 2, {"1", "2", "3", "4"}, 1, 1},
        ReflowCase{"shrink_drops_blank_bottom_first", 10, 4, "1\r\n2", 10, 2, {"1", "2"}, 1, 1},
        ReflowCase{"grow_pulls_history", 10, 2, "1\r\n2\r\n3\r\n4", 10, 4, {"1", "2", "3", "4"}, 1, 3},
        ReflowCase{"pending_wrap_kept", 4, 3, "abcd", 8, 3, {"abcd"}, 4, 0},
        ReflowCase{"history_rewrapped", 4, 2, "abcdefgh\r\nxy\r\nz", 8, 2, {"abcdefgh", "xy", "z"}, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resize, ScreenContentBelowTheCursorIsCutWhenShrinking) {
    Terminal t({.columns = 10, .lines = 5, .history_lines = 10});
    // The cursor goes back to row 2, so the three rows below it can be cut, "status" included, and
    // "top" stays on the screen. With the cursor on the bottom row, the top rows would move into
    // history instead.
    t.feed("top\x1b[5;1Hstatus\x1b[2;1H");
    t.resize(10, 2);
    EXPECT_EQ(t.cursor().line, 1);
    EXPECT_EQ(line_text(t, 1), "");
    EXPECT_EQ(line_text(t, 0), "top");
}

TEST(Resize, TheAlternateScreenIsCutNotReflowed) {
    Terminal t({.columns = 8, .lines = 2, .history_lines = 10});
    t.feed("main text\x1b[?1049h\x1b[Habcdefgh");
    t.resize(4, 2);
    EXPECT_EQ(used_lines(t), (std::vector<std::string>{"abcd"}));
    t.resize(8, 2);
    // Widening does not bring back "efgh": the cut columns are gone for good.
    EXPECT_EQ(used_lines(t), (std::vector<std::string>{"abcd"}));
    t.feed("\x1b[?1049l");
    // The main screen went through the same two resizes with its text and cursor intact. Nine
    // characters in 8 columns wrap after "main tex".
    EXPECT_EQ(all_lines(t), (std::vector<std::string>{"main tex", "t"}));
    EXPECT_EQ(t.cursor().column, 1);
    EXPECT_EQ(t.cursor().line, 1);
}

TEST(Resize, HistoryStaysWithinItsCapacity) {
    Terminal t({.columns = 20, .lines = 2, .history_lines = 5});
    // Without line breaks the full rows form one wrapped line. At width 5 each splits into four,
    // far more than the 5 history rows allowed, so the oldest are dropped and the last piece,
    // "fghij", stays at the bottom.
    for (int i = 0; i < 20; ++i) t.feed("0123456789abcdefghij");
    t.resize(5, 2);
    EXPECT_EQ(t.history_size(), 5u);
    EXPECT_EQ(line_text(t, 1), "fghij");
}

TEST(Resize, WideCharactersAndMarksSurviveReflow) {
    Terminal t({.columns = 3, .lines = 3, .history_lines = 10});
    // The accent takes no column of its own, so the text is 1 + 2 + 2 columns wide and its last
    // character wraps at width 3. At width 6 it fits on one row again.
    t.feed("e\xcc\x81\xe6\x97\xa5\xe6\x9c\xac");
    t.resize(6, 3);
    EXPECT_EQ(line_text(t, 0), "e\xcc\x81\xe6\x97\xa5\xe6\x9c\xac");
    const Cell c = testing::cell_at(t, 0, 1);
    EXPECT_EQ(c.flags, CellFlags::WideChar);
    EXPECT_EQ(testing::cell_at(t, 0, 2).flags, CellFlags::WideCharSpacer);
}

TEST(Resize, TheScrollRegionIsReset) {
    Terminal t({.columns = 10, .lines = 5});
    t.feed("\x1b[2;3r");
    t.resize(10, 6);
    t.feed("\x1b[6;1H\nx");
    EXPECT_EQ(line_text(t, 5), "x");
}

}  // namespace
}  // namespace vk::vt
