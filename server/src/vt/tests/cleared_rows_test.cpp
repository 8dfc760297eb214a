#include <gtest/gtest.h>

#include <optional>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using testing::line_text;
using testing::used_lines;

const std::string kZwj = "\xe2\x80\x8d";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Zero-width joiners on two blank cells of a line (1-based): one after
// column 4, six after column 7, so the second cell's extra index is 7.
std::string marks_on(int line) {
    const std::string l = std::to_string(line);
    return "\x1b[" + l + ";5H" + kZwj + "\x1b[" + l + ";8H" + repeat(kZwj, 6);
}

// The text those marks give their line.
const std::string kMarkedLine = std::string(4, ' ') + kZwj + std::string(3, ' ') + repeat(kZwj, 6);

struct ClearCase {
    const char* name;
    std::uint16_t cols;
    std::uint16_t lines;
    std::string input;  // marks, an operation that clears their row, then "a" and a joiner
    std::vector<std::string> screen;
    std::optional<std::string> newest_history = std::nullopt;
};

class ClearedRows : public ::testing::TestWithParam<ClearCase> {};

// A zero-width character attached to a blank cell must count in its row's
// used length: a row is cleared only up to that length, so a mark beyond it
// would keep an index into the cleared side table and be read out of bounds
// once the row is written again.
TEST_P(ClearedRows, LoseTheirZeroWidthMarks) {
    const ClearCase& c = GetParam();
    Terminal t({.columns = c.cols, .lines = c.lines, .history_lines = 10});
    for (std::size_t i = 0; i < c.input.size(); ++i) {
        t.feed(std::string_view(c.input).substr(i, 1));
        ASSERT_EQ(t.check_invariants(), "") << "after byte " << i;
    }
    EXPECT_EQ(used_lines(t), c.screen);
    if (c.newest_history) {
        ASSERT_GE(t.history_size(), 1u);
        EXPECT_EQ(line_text(t, -1), *c.newest_history);
    }
    // Every screen line is also read whole, as the grid's row hash and
    // encoder read it.
    Line scratch;
    for (int y = 0; y < t.screen_lines(); ++y) {
        const LineView v = t.line(y, scratch);
        for (const Cell& cell : v.cells) ASSERT_LE(cell.extra, v.extras.size()) << "line " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ClearedRows,
    ::testing::Values(
        ClearCase{"erase_display_as_reported", 80, 24,
                  "\x1b[1;5H" + kZwj + "\x1b[1;8H" + repeat(kZwj, 6) + "\x1b[2J\x1b[1;1Ha" + kZwj, {"a" + kZwj}},
        ClearCase{"erase_below", 10, 4, marks_on(3) + "\x1b[1;1H\x1b[J\x1b[3;1Ha" + kZwj, {"", "", "a" + kZwj}},
        ClearCase{"erase_above", 10, 4, marks_on(1) + "\x1b[3;1H\x1b[1J\x1b[1;1Ha" + kZwj, {"a" + kZwj}},
        ClearCase{"delete_lines", 10, 4, marks_on(1) + "\x1b[1;1H\x1b[M\x1b[4;1Ha" + kZwj, {"", "", "", "a" + kZwj}},
        ClearCase{"insert_lines", 10, 4, marks_on(4) + "\x1b[1;1H\x1b[L\x1b[1;1Ha" + kZwj, {"a" + kZwj}},
        ClearCase{"scroll_up", 10, 4, marks_on(1) + "\x1b[S\x1b[4;1Ha" + kZwj, {"", "", "", "a" + kZwj}, kMarkedLine},
        ClearCase{"scroll_down", 10, 4, marks_on(4) + "\x1b[T\x1b[1;1Ha" + kZwj, {"a" + kZwj}},
        ClearCase{"reverse_index", 10, 4, marks_on(4) + "\x1b[1;1H\x1bM\x1b[1;1Ha" + kZwj, {"a" + kZwj}},
        ClearCase{"scroll_region_line_feed", 10, 4, "\x1b[2;3r" + marks_on(2) + "\x1b[3;1H\n\x1b[3;1Ha" + kZwj,
                  {"", "", "a" + kZwj}},
        ClearCase{"reset", 10, 4, marks_on(1) + "\x1b" "ca" + kZwj, {"a" + kZwj}},
        ClearCase{"line_feed_on_one_row", 10, 1, marks_on(1) + "\n\ra" + kZwj, {"a" + kZwj}, kMarkedLine},
        ClearCase{"alternate_screen_cleared_on_entry", 10, 4,
                  "\x1b[?1049h" + marks_on(1) + "\x1b[?1049l\x1b[?1049h\x1b[1;1Ha" + kZwj, {"a" + kZwj}}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::vt
