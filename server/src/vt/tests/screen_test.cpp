/*
 * Feeds byte strings to a Terminal and compares the resulting text, cursor, cell flags, alternate
 * screen, damage marks and clamped sizes with expected values. The table-driven cases each run on
 * a fresh 10x4 terminal and are read back through used_lines, which drops spacers, trailing spaces
 * and trailing empty lines. The later tests look at single cells and lines where that text view
 * would hide the difference. Several of them feed one terminal in steps, so what they expect
 * depends on the state the earlier feeds left behind.
 */
#include <gtest/gtest.h>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using testing::cell_at;
using testing::used_lines;

struct ScreenCase {
    // Becomes part of the generated test name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::string input;
    std::vector<std::string> lines;  // the used lines of a 10x4 screen
    // Stays at 9 after the tenth character of a row, because the wrap is pending until the next
    // one is printed. In cub_from_pending_wrap the cursor therefore steps back from 9 to 8, and X
    // replaces the 8, not the 9.
    int cursor_col;
    int cursor_line;
};

// Holds no state of its own; the test body makes a new Terminal for each case, so the order of the
// cases does not matter.
class ScreenCases : public ::testing::TestWithParam<ScreenCase> {};

// Some rows prove their point only by arithmetic. In rep_bounded, 65536 letters in rows of ten
// would leave six on the last row; the single letter expected there shows that the repeat count
// was cut.
TEST_P(ScreenCases, DrawTheExpectedScreen) {
    const ScreenCase& c = GetParam();
    Terminal t({.columns = 10, .lines = 4, .history_lines = 100});
    t.feed(c.input);
    // A blank screen compares equal to an empty vector, but blank rows above text still count as
    // empty strings, as in {"", "  X"}.
    EXPECT_EQ(used_lines(t), c.lines);
    EXPECT_EQ(t.cursor().column, c.cursor_col);
    EXPECT_EQ(t.cursor().line, c.cursor_line);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Editing, ScreenCases,
    ::testing::Values(
        ScreenCase{"print", "hello", {"hello"}, 5, 0},
        ScreenCase{"crlf", "ab\r\ncd", {"ab", "cd"}, 2, 1},
        ScreenCase{"lf_keeps_column", "ab\ncd", {"ab", "  cd"}, 4, 1},
        ScreenCase{"autowrap", "0123456789ab", {"0123456789", "ab"}, 2, 1},
        ScreenCase{"pending_wrap_at_end", "0123456789", {"0123456789"}, 9, 0},
        ScreenCase{"cr_cancels_pending_wrap", "0123456789\rX", {"X123456789"}, 1, 0},
        ScreenCase{"el_keeps_pending_wrap", "0123456789\x1b[KZ", {"0123456789", "Z"}, 1, 1},
        ScreenCase{"cub_from_pending_wrap", "0123456789\x1b[DX", {"01234567X9"}, 9, 0},
        ScreenCase{"no_autowrap_wide_dropped", "\x1b[?7l012345678\xe6\x97\xa5x", {"012345678x"}, 9, 0},
        ScreenCase{"no_autowrap", "\x1b[?7l" "0123456789abc", {"012345678c"}, 9, 0},
        ScreenCase{"scrolls_at_bottom", "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}, 1, 3},
        ScreenCase{"backspace", "abc\b\bX", {"aXc"}, 2, 0},
        ScreenCase{"cup", "\x1b[2;3HX", {"", "  X"}, 3, 1},
        ScreenCase{"cup_clamped", "\x1b[99;99HX", {"", "", "", "         X"}, 9, 3},
        ScreenCase{"cursor_moves", "\x1b[3;5H\x1b[2A\x1b[3D\x1b[1CX\x1b[BY", {"  X", "   Y"}, 4, 1},
        ScreenCase{"cha_vpa", "\x1b[4GA\x1b[3dB", {"   A", "", "    B"}, 5, 2},
        ScreenCase{"cnl_cpl", "ab\x1b[2Ec\x1b[1Fd", {"ab", "d", "c"}, 1, 1},
        ScreenCase{"el_right", "abcdef\x1b[3D\x1b[K", {"abc"}, 3, 0},
        ScreenCase{"el_left", "abcdef\x1b[3D\x1b[1K", {"    ef"}, 3, 0},
        ScreenCase{"el_all", "abcdef\x1b[2K", {}, 6, 0},
        ScreenCase{"ed_below", "aa\r\nbb\r\ncc\x1b[2;2H\x1b[J", {"aa", "b"}, 1, 1},
        ScreenCase{"ed_above", "aa\r\nbb\r\ncc\x1b[2;1H\x1b[1J", {"", " b", "cc"}, 0, 1},
        ScreenCase{"ed_all", "aa\r\nbb\x1b[2J", {}, 2, 1},
        ScreenCase{"ech", "abcdef\r\x1b[2CX\x1b[2X", {"abX  f"}, 3, 0},
        ScreenCase{"ich", "abcdef\r\x1b[2C\x1b[2@", {"ab  cdef"}, 2, 0},
        ScreenCase{"ich_pushes_off", "0123456789\r\x1b[3@", {"   0123456"}, 0, 0},
        ScreenCase{"dch", "abcdef\r\x1b[1C\x1b[2P", {"adef"}, 1, 0},
        ScreenCase{"il", "1\r\n2\r\n3\x1b[2;1H\x1b[L", {"1", "", "2", "3"}, 0, 1},
        ScreenCase{"dl", "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2M", {"1", "4"}, 0, 1},
        ScreenCase{"insert_mode", "abc\r\x1b[4hXY\x1b[4lZ", {"XYZbc"}, 3, 0},
        ScreenCase{"rep", "ab\x1b[3b", {"abbbb"}, 5, 0},
        ScreenCase{"rep_bounded", "a\x1b[65535b", {"aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa", "a"}, 1, 3},
        ScreenCase{"reverse_index_scrolls", "1\r\n2\x1b[H\x1bMx", {"x", "1", "2"}, 1, 0},
        ScreenCase{"nel_and_ind", "a\x1b" "Eb\x1b" "Dc", {"a", "b", " c"}, 2, 2},
        ScreenCase{"su_sd", "1\r\n2\r\n3\x1b[S", {"2", "3"}, 1, 2},
        ScreenCase{"sd", "1\r\n2\x1b[T", {"", "1", "2"}, 1, 1},
        ScreenCase{"scroll_region", "\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc", {"", "b", "c"}, 1, 2},
        ScreenCase{"scroll_region_keeps_outside", "top\x1b[4;1Hbot\x1b[2;3r\x1b[3;1H1\n\n\n", {"top", "", "", "bot"}, 1, 2},
        // Two whole-screen scrolls first: the region's rows then run past
        // the end of the screen's ring.
        ScreenCase{"region_scrolls_across_the_ring_end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[4;1Hx\ny",
                   {"3", "5", "x", " y"}, 2, 3},
        ScreenCase{"region_deletes_across_the_ring_end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[2;1H\x1b[2M", {"3", "6"}, 0, 1},
        ScreenCase{"region_inserts_across_the_ring_end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[2;4r\x1b[2;1H\x1b[L", {"3", "", "4", "5"}, 0, 1},
        ScreenCase{"origin_mode", "\x1b[2;3r\x1b[?6h\x1b[1;1HA\x1b[9;1HB", {"", "A", "B"}, 1, 2},
        ScreenCase{"cup_ignores_region_without_origin", "\x1b[2;3r\x1b[4;1HX", {"", "", "", "X"}, 1, 3},
        ScreenCase{"cuu_stops_at_margin", "\x1b[2;3r\x1b[3;1H\x1b[5AX", {"", "X"}, 1, 1},
        ScreenCase{"tab", "a\tb", {"a       b"}, 9, 0},
        ScreenCase{"tab_to_end", "a\t\t\tb", {"a        b"}, 9, 0},
        ScreenCase{"tab_set_clear", "\x1b[3g\x1b[4G\x1bH\ra\tb", {"a  b"}, 4, 0},
        ScreenCase{"cbt", "\x1b[10G\x1b[ZX", {"        X"}, 9, 0},
        ScreenCase{"cht", "\x1b[2IX", {"         X"}, 9, 0},
        ScreenCase{"decsc_decrc", "ab\x1b" "7\x1b[3;3Hx\x1b" "8c", {"abc", "", "  x"}, 3, 0},
        ScreenCase{"csi_s_u", "ab\x1b[s\x1b[3;3Hx\x1b[uc", {"abc", "", "  x"}, 3, 0},
        ScreenCase{"dec_graphics", "\x1b(0lqk\x1b(Bq", {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90q"}, 4, 0},
        ScreenCase{"g1_shift_out", "\x1b)0a\x0eq\x0fq", {"a\xe2\x94\x80q"}, 3, 0},
        ScreenCase{"shift_out_without_g1", "\x0eq", {"q"}, 1, 0},
        ScreenCase{"unknown_designator_kept", "\x1b(0\x1b(Zq", {"\xe2\x94\x80"}, 1, 0},
        ScreenCase{"decaln", "\x1b#8", {"EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}, 0, 0},
        ScreenCase{"ris", "abc\x1b[?25l\x1b" "c", {}, 0, 0},
        ScreenCase{"wide", "\xe6\x97\xa5\xe6\x9c\xac", {"\xe6\x97\xa5\xe6\x9c\xac"}, 4, 0},
        ScreenCase{"wide_wraps_whole", "012345678\xe6\x97\xa5", {"012345678", "\xe6\x97\xa5"}, 2, 1},
        ScreenCase{"overwrite_wide_half", "\xe6\x97\xa5\xe6\x9c\xac\r\x1b[1Cx", {" x\xe6\x9c\xac"}, 2, 0},
        ScreenCase{"combining", "e\xcc\x81x", {"e\xcc\x81x"}, 2, 0},
        ScreenCase{"combining_on_wide", "\xe6\x97\xa5\xcc\x81", {"\xe6\x97\xa5\xcc\x81"}, 2, 0},
        ScreenCase{"combining_at_line_start_dropped", "\xcc\x81" "a", {"a"}, 1, 0},
        ScreenCase{"emoji_vs16_zwj", "\xe2\x9d\xa4\xef\xb8\x8f\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9",
                   {"\xe2\x9d\xa4\xef\xb8\x8f\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"}, 5, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Cells, AWideCharacterHasItsSpacerAndTheLeadingSpacerWhenItDoesNotFit) {
    Terminal t({.columns = 5, .lines = 2});
    t.feed("abcd\xe6\x97\xa5");
    // WrapLine is masked out here and checked on its own below, so the equality also proves that
    // no other flag sits on the filler cell.
    EXPECT_EQ(cell_at(t, 0, 4).flags & ~CellFlags::WrapLine, CellFlags::LeadingWideCharSpacer);
    EXPECT_TRUE(cell_at(t, 0, 4).flags & CellFlags::WrapLine);
    EXPECT_EQ(cell_at(t, 1, 0).ch, U'\u65e5');
    EXPECT_EQ(cell_at(t, 1, 0).flags, CellFlags::WideChar);
    EXPECT_EQ(cell_at(t, 1, 1).flags, CellFlags::WideCharSpacer);
    // The spacer holds a plain space, so code that turns cells into text has to skip it by its
    // flag or gain a blank after the character.
    EXPECT_EQ(cell_at(t, 1, 1).ch, U' ');
}

// Half a wide character must not stay behind: whichever of its cells is overwritten, neither may
// keep a wide or spacer flag.
TEST(Cells, OverwritingEitherHalfOfAWideCharacterClearsTheOther) {
    // The first move puts the cursor on the character's own cell at column 0, the second one step
    // further, on its spacer at column 1.
    for (const char* move : {"\r", "\r\x1b[C"}) {
        Terminal t({.columns = 6, .lines = 1});
        t.feed("\xe6\x97\xa5");
        t.feed(move);
        t.feed("x");
        for (int col = 0; col < 2; ++col)
            EXPECT_FALSE(cell_at(t, 0, col).flags & (CellFlags::WideChar | CellFlags::WideCharSpacer)) << move;
    }
}

// One "e" is followed by 100 combining accents, more than a cell may keep. The equality holds only
// while kMaxZeroWidthPerCell is at most 100.
TEST(Cells, ZeroWidthCharactersAreBoundedPerCell) {
    Terminal t({.columns = 4, .lines = 1});
    std::string many = "e";
    for (int i = 0; i < 100; ++i) many += "\xcc\x81";
    t.feed(many);
    Line scratch;
    const LineView v = t.line(0, scratch);
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(v.extra(v.cells[0]), nullptr);
    EXPECT_EQ(v.extra(v.cells[0])->zero_width.size(), Terminal::kMaxZeroWidthPerCell);
}

// Each round replaces two cells that both need an entry in the side table; if old entries were
// never reclaimed, 10000 rounds would pile up 20000 of them.
TEST(Cells, RewritingMarkedCellsDoesNotGrowTheSideTable) {
    Terminal t({.columns = 4, .lines = 1});
    // Column 0 gets an e with an accent and column 1 an x with underline colour 1. The closing CSI
    // 59 m takes the colour off again, so the next round's e does not carry it.
    for (int i = 0; i < 10000; ++i) t.feed("\re\xcc\x81\x1b[58;5;1mx\x1b[59m");
    Line scratch;
    const LineView v = t.line(0, scratch);
    // For four columns the limit is 2 * 4 + 16 = 24 entries against two in use, which leaves some
    // slack for stale ones.
    EXPECT_LE(v.extras.size(), 2u * 4 + 16);
    // Whatever was reclaimed on the way, both cells must still lead to their own entry and not to
    // one that was reused.
    ASSERT_NE(v.extra(v.cells[0]), nullptr);
    EXPECT_EQ(v.extra(v.cells[0])->zero_width, U"\u0301");
    ASSERT_NE(v.extra(v.cells[1]), nullptr);
    EXPECT_EQ(v.extra(v.cells[1])->underline, Color::indexed(1));
}

TEST(Cells, ErasedCellsTakeTheCurrentBackground) {
    Terminal t({.columns = 4, .lines = 2});
    t.feed("ab\x1b[44m\x1b[K\r\n\x1b[2K");
    // Column 0 was printed before the colour changed and lies left of the erased part, so it keeps
    // the default.
    EXPECT_EQ(cell_at(t, 0, 0).bg, Color(NamedColor::Background));
    EXPECT_EQ(cell_at(t, 0, 2).bg, Color(NamedColor::Blue));
    EXPECT_EQ(cell_at(t, 1, 0).bg, Color(NamedColor::Blue));
    // An erased cell takes over the background but no flags.
    EXPECT_EQ(cell_at(t, 1, 0).flags, 0);
}

TEST(Cells, TheWrapFlagMarksTheLastCellOfAWrappedLine) {
    Terminal t({.columns = 3, .lines = 3});
    t.feed("abcde\r\nf");
    EXPECT_TRUE(cell_at(t, 0, 2).flags & CellFlags::WrapLine);
    EXPECT_FALSE(cell_at(t, 1, 2).flags & CellFlags::WrapLine);
    t.feed("\x1b[1;2H\x1b[K");
    EXPECT_FALSE(cell_at(t, 0, 2).flags & CellFlags::WrapLine) << "erasing to the end unwraps the line";
}

TEST(AltScreen, Mode1049SavesTheCursorClearsAndRestores) {
    Terminal t({.columns = 10, .lines = 3});
    t.feed("main\x1b[2;3H");
    t.feed("\x1b[?1049h");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{});
    EXPECT_TRUE(t.mode() & TerminalModeBits::AltScreen);
    // Leaves both the text and the cursor different from the main screen's, so the checks after
    // leaving can fail if either is not restored.
    t.feed("\x1b[Halt");
    t.feed("\x1b[?1049l");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{"main"});
    EXPECT_EQ(t.cursor().column, 2);
    EXPECT_EQ(t.cursor().line, 1);
    t.feed("\x1b[?1049h");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{}) << "1049 clears the alternate screen on entry";
}

TEST(AltScreen, Modes47And1047) {
    Terminal t({.columns = 10, .lines = 3});
    // Leaves "alt" on the alternate screen; the main screen, shown again here, was never written
    // to.
    t.feed("\x1b[?47halt\x1b[?47l");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{});
    t.feed("\x1b[?47h");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{"alt"}) << "47 does not clear";
    // Mode 1047 shows the same buffer as 47 and does not clear it on entry, so the word is still
    // there.
    t.feed("\x1b[?47l\x1b[?1047h");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{"alt"});
    // Enters again through 47, which was just shown not to clear, so the empty screen must come
    // from leaving through 1047.
    t.feed("\x1b[?1047l\x1b[?47h");
    EXPECT_EQ(used_lines(t), std::vector<std::string>{}) << "1047 clears when leaving";
}

TEST(AltScreen, HasNoHistoryAndScrollsWithinItself) {
    Terminal t({.columns = 4, .lines = 2, .history_lines = 10});
    // Three rows on a two-line screen push "a" into the history.
    t.feed("a\r\nb\r\nc");
    EXPECT_EQ(t.history_size(), 1u);
    t.feed("\x1b[?1049h1\r\n2\r\n3\r\n4");
    // The size reported is that of the active screen: 0 here, although the main screen still keeps
    // its one line, which counts again after leaving.
    EXPECT_EQ(t.history_size(), 0u);
    EXPECT_EQ(used_lines(t), (std::vector<std::string>{"3", "4"}));
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.history_size(), 1u);
    EXPECT_EQ(used_lines(t), (std::vector<std::string>{"b", "c"}));
}

TEST(Damage, TracksChangedLinesAndScrolls) {
    Terminal t({.columns = 5, .lines = 3});
    // A new terminal counts as fully damaged, so a first draw covers the whole screen.
    EXPECT_TRUE(t.fully_damaged());
    t.reset_damage();
    EXPECT_FALSE(t.line_damaged(0));
    t.feed("\x1b[2;1Hx");
    EXPECT_FALSE(t.line_damaged(0));
    EXPECT_TRUE(t.line_damaged(1));
    EXPECT_FALSE(t.line_damaged(2));
    t.reset_damage();
    // A line feed on the bottom line scrolls the whole screen, which is reported as full damage.
    t.feed("\x1b[3;1H\n");
    EXPECT_TRUE(t.fully_damaged());
    t.reset_damage();
    t.feed("\x1b[1;2r\x1b[2;1H\n");
    EXPECT_TRUE(t.line_damaged(0));
    EXPECT_TRUE(t.line_damaged(1));
    EXPECT_FALSE(t.line_damaged(2));
}

TEST(Geometry, SizesAreClamped) {
    // Tries both ends of the range at once: 0 columns become 1, and 60000 lines become kMaxLines.
    // The resize below does the same with the roles exchanged.
    Terminal t({.columns = 0, .lines = 60000});
    EXPECT_EQ(t.columns(), 1);
    EXPECT_EQ(t.screen_lines(), Terminal::kMaxLines);
    t.resize(60000, 0);
    EXPECT_EQ(t.columns(), Terminal::kMaxColumns);
    EXPECT_EQ(t.screen_lines(), 1);
    // Puts a two-cell character on the screen first, so the shrink to a single column has to cope
    // with one.
    t.feed("\xe6\x97\xa5x");
    t.resize(1, 1);
    // A two-cell character cannot fit into one column, so the y is all there is to read.
    t.feed("\xe6\x97\xa5y");
    EXPECT_EQ(testing::line_text(t, 0), "y");
}

}  // namespace
}  // namespace vk::vt
