/*
 * Checks which colours and flags a printed cell gets from the SGR sequences before it. Each case
 * feeds its sequences and one "x" to a fresh terminal and reads cell 0 back: colours and flags sit
 * in the cell itself, the underline colour in its optional CellExtra. A last test looks at both
 * cells of a wide character.
 */
#include <gtest/gtest.h>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using namespace CellFlags;

// The expected values describe the whole cell, so a case that sets one attribute also checks that
// the others stay at their defaults.
struct SgrCase {
    const char* name;
    // Holds complete escape sequences, so a case can set something and undo it again:
    // "\x1b[4:3m\x1b[24m" must end without an underline.
    std::string sgr;
    Color fg;
    Color bg;
    // Compared for equality, not bit by bit: "4;21" expects DoubleUnderline alone, so a later
    // underline style has to replace the earlier one.
    std::uint16_t flags;
    std::optional<Color> underline;
};

class SgrCases : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrCases, SetTheCellAttributes) {
    const SgrCase& c = GetParam();
    Terminal t({.columns = 4, .lines = 1});
    t.feed(c.sgr + "x");
    Line scratch;
    const LineView v = t.line(0, scratch);
    const Cell& cell = v.cells[0];
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.flags, c.flags);
    const CellExtra* e = v.extra(cell);
    // A cell without an extra and one whose extra has no underline colour both count as having
    // none.
    EXPECT_EQ(e ? e->underline : std::nullopt, c.underline);
}

constexpr Color kFg = NamedColor::Foreground;
constexpr Color kBg = NamedColor::Background;

// Bad colours are dropped whole: 38;2;300;2;3 leaves the red set before it, and the cut-off 1;38;5
// still turns on bold. In the colon form an empty field may stand before the components, as in
// 38:2::10:20:30.
INSTANTIATE_TEST_SUITE_P(
    Attributes, SgrCases,
    ::testing::Values(
        SgrCase{"none", "", kFg, kBg, 0, {}},
        SgrCase{"named", "\x1b[31;42m", NamedColor::Red, NamedColor::Green, 0, {}},
        SgrCase{"bright", "\x1b[97;100m", NamedColor::BrightWhite, NamedColor::BrightBlack, 0, {}},
        SgrCase{"palette_semicolon", "\x1b[38;5;196;48;5;17m", Color::indexed(196), Color::indexed(17), 0, {}},
        SgrCase{"palette_colon", "\x1b[38:5:196m", Color::indexed(196), kBg, 0, {}},
        SgrCase{"rgb_semicolon", "\x1b[38;2;1;2;3m", Color::rgb(1, 2, 3), kBg, 0, {}},
        SgrCase{"rgb_colon", "\x1b[48:2:1:2:3m", kFg, Color::rgb(1, 2, 3), 0, {}},
        SgrCase{"rgb_colon_colorspace", "\x1b[38:2::10:20:30m", Color::rgb(10, 20, 30), kBg, 0, {}},
        SgrCase{"rgb_then_more", "\x1b[38;2;1;2;3;1m", Color::rgb(1, 2, 3), kBg, Bold, {}},
        SgrCase{"rgb_out_of_range_ignored", "\x1b[31m\x1b[38;2;300;2;3m", NamedColor::Red, kBg, 0, {}},
        SgrCase{"truncated_extended", "\x1b[1;38;5m", kFg, kBg, Bold, {}},
        SgrCase{"defaults", "\x1b[31;41m\x1b[39;49m", kFg, kBg, 0, {}},
        SgrCase{"flags", "\x1b[1;2;3;7;8;9m", kFg, kBg, Bold | Dim | Italic | Inverse | Hidden | Strikeout, {}},
        SgrCase{"flags_off", "\x1b[1;2;3;7;8;9m\x1b[22;23;27;28;29m", kFg, kBg, 0, {}},
        SgrCase{"underline", "\x1b[4m", kFg, kBg, Underline, {}},
        SgrCase{"double_underline_21", "\x1b[4;21m", kFg, kBg, DoubleUnderline, {}},
        SgrCase{"underline_styles", "\x1b[4:3m", kFg, kBg, Undercurl, {}},
        SgrCase{"dotted", "\x1b[4:4m", kFg, kBg, DottedUnderline, {}},
        SgrCase{"dashed", "\x1b[4:5m", kFg, kBg, DashedUnderline, {}},
        SgrCase{"underline_off_colon", "\x1b[4:2m\x1b[4:0m", kFg, kBg, 0, {}},
        SgrCase{"underline_off_24", "\x1b[4:3m\x1b[24m", kFg, kBg, 0, {}},
        SgrCase{"underline_color", "\x1b[4;58;5;9m", kFg, kBg, Underline, Color::indexed(9)},
        SgrCase{"underline_color_rgb_colon", "\x1b[58:2::1:2:3m", kFg, kBg, 0, Color::rgb(1, 2, 3)},
        SgrCase{"underline_color_reset", "\x1b[58;5;9m\x1b[59m", kFg, kBg, 0, {}},
        SgrCase{"reset", "\x1b[1;31;58;5;1m\x1b[0m", kFg, kBg, 0, {}},
        SgrCase{"reset_empty", "\x1b[1;31m\x1b[m", kFg, kBg, 0, {}},
        SgrCase{"blink_ignored", "\x1b[5m", kFg, kBg, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sgr, AWideCharacterAndItsSpacerShareTheAttributes) {
    Terminal t({.columns = 4, .lines = 1});
    t.feed("\x1b[1;31m\xe6\x97\xa5");
    const Cell a = testing::cell_at(t, 0, 0), b = testing::cell_at(t, 0, 1);
    // The attributes must reach both cells, while the two width flags tell them apart.
    EXPECT_EQ(a.flags, Bold | WideChar);
    EXPECT_EQ(b.flags, Bold | WideCharSpacer);
    EXPECT_EQ(a.fg, b.fg);
}

}  // namespace
}  // namespace vk::vt
