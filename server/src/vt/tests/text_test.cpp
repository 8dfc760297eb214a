/*
 * Checks how Terminal::text turns a range of grid points into text. Each case feeds a fresh 10x4
 * terminal with ten lines of history and compares a single range, covering wrapped rows, blanks,
 * wide and zero-width characters, tabs, history and points outside the grid.
 */
#include <gtest/gtest.h>

#include "vt/terminal.h"

namespace vk::vt {
namespace {

struct TextCase {
    const char* name;
    std::string input;  // on a 10x4 screen with history
    // Given as line, then column, with both ends included: {0, 1} to {0, 3} of "hello" is "ell".
    Point start, end;
    std::string expected;
};

class TextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCases, GiveTheTextOfTheRange) {
    const TextCase& c = GetParam();
    Terminal t({.columns = 10, .lines = 4, .history_lines = 10});
    t.feed(c.input);
    EXPECT_EQ(t.text(c.start, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TextCases,
    ::testing::Values(
        TextCase{"one_line", "hello", {0, 0}, {0, 9}, "hello"},
        TextCase{"part_of_line", "hello", {0, 1}, {0, 3}, "ell"},
        TextCase{"lines_joined_by_newline", "ab\r\ncd", {0, 0}, {1, 9}, "ab\ncd"},
        TextCase{"no_final_newline", "ab\r\n", {0, 0}, {1, 9}, "ab\n"},
        TextCase{"wrapped_lines_not_split", "0123456789abc", {0, 0}, {1, 9}, "0123456789abc"},
        TextCase{"wrapped_keeps_spaces", "abc       def", {0, 0}, {1, 9}, "abc       def"},
        TextCase{"trailing_blanks_dropped", "ab  \x1b[44m  \x1b[0m\r\ncd", {0, 0}, {1, 9}, "ab\ncd"},
        TextCase{"inner_blanks_kept", "a  b", {0, 0}, {0, 9}, "a  b"},
        TextCase{"wide_spacer_skipped", "\xe6\x97\xa5x", {0, 0}, {0, 9}, "\xe6\x97\xa5x"},
        TextCase{"leading_spacer_skipped", "012345678\xe6\x97\xa5", {0, 0}, {1, 9}, "012345678\xe6\x97\xa5"},
        TextCase{"zero_width_included", "e\xcc\x81\xe2\x9d\xa4\xef\xb8\x8f", {0, 0}, {0, 9},
                 "e\xcc\x81\xe2\x9d\xa4\xef\xb8\x8f"},
        TextCase{"tab_given_back", "a\tb", {0, 0}, {0, 9}, "a\tb"},
        TextCase{"two_tabs", "\t\tz", {0, 0}, {0, 9}, "\t\tz"},
        TextCase{"tab_at_line_end", "ab\t", {0, 0}, {0, 9}, "ab\t"},
        TextCase{"tab_overwritten", "a\tb\rxyzw", {0, 0}, {0, 9}, "xyzw    b"},
        TextCase{"reversed_points", "hello", {0, 3}, {0, 1}, "ell"},
        TextCase{"from_history", "1\r\n2\r\n3\r\n4\r\n5\r\n6", {-2, 0}, {0, 9}, "1\n2\n3"},
        TextCase{"clamped_to_grid", "1\r\n2\r\n3\r\n4\r\n5", {-50, 0}, {90, 900}, "1\n2\n3\n4\n5"},
        TextCase{"empty_lines", "a\r\n\r\nb", {0, 0}, {2, 9}, "a\n\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::vt
