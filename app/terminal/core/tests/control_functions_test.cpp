/*
 * Drives a whole terminal with escape sequences and checks the resulting cursor, cells, modes and
 * size, so parser and terminal are tested together. Most tests are tables run on a new terminal
 * per case, because margins, modes and styles would otherwise carry over to the next one.
 * Parameters in the sequences count from 1, row first, while the expected positions count from 0.
 * Row texts leave out blank cells, so tests that care about a gap read the cell itself.
 */
#include <gtest/gtest.h>

#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::RecordingTerminal;
using testing::screenLine;
using testing::screenRow;

struct CursorCase {
    const char* input;
    int x;
    int y;
};

// Row and column parameters lose 1 and are then limited to the 80 by 24 screen: 99;999 ends at
// column 79, row 23. A parameter of 0 acts as 1. In origin mode rows count from the top margin and
// stay inside the margins, so with margins 3 to 5 row 1 lands on index 2 and row 9 on index 4.
TEST(ControlFunctions, CursorMovesAreClampedToTheScreen) {
    const CursorCase cases[] = {
        {"\x1b[5H", 0, 4},           {"\x1b[5;3H", 2, 4},          {"\x1b[99;999H", 79, 23},
        {"\x1b[0;0H", 0, 0},         {"\x1b[3;4;5H", 3, 2},        {"\x1b[5;3f", 2, 4},
        {"\x1b[10;10H\x1b[3A", 9, 6}, {"\x1b[10;10H\x1b[0B", 9, 10}, {"\x1b[10;10H\x1b[99D", 0, 9},
        {"\x1b[10;10H\x1b[2E", 0, 11}, {"\x1b[10;10H\x1b[F", 0, 8},   {"\x1b[10;10H\x1b[30G", 29, 9},
        {"\x1b[10;10H\x1b[0d", 9, 0}, {"\x1b[10;10H\x08\x08", 7, 9},  {"abc\r", 0, 0},
        {"\x1b[3;5r\x1b[?6h\x1b[1;1H", 0, 2}, {"\x1b[3;5r\x1b[?6h\x1b[9;1H", 0, 4},
    };
    for (const auto& c : cases) {
        Terminal t(100);
        t.write(c.input);
        EXPECT_EQ(t.buffer().cursorX(), c.x) << c.input;
        EXPECT_EQ(t.buffer().cursorY(), c.y) << c.input;
    }
}

TEST(ControlFunctions, ACursorPositionWithOneParameterGoesToTheStartOfThatRow) {
    Terminal t(100);
    t.resize(10, 4);
    // X goes to column 0 of the third row: the missing column means the first one, not the column
    // the cursor was in.
    t.write("ab\x1b[3HX");
    EXPECT_EQ(testing::screenText(t), (std::vector<std::string>{"ab", "", "X", ""}));
    EXPECT_EQ(t.buffer().cursorX(), 1);
    EXPECT_EQ(t.buffer().cursorY(), 2);
}

TEST(ControlFunctions, SaveAndRestoreCursorWithoutAPrefix) {
    struct Case {
        const char* input;
        const char* row;
        int x;
    };
    // In the first case the cursor is saved at column 1, b is printed there, and after the restore
    // c overwrites it, giving "ac". Where the sequence carries a prefix or parameters nothing is
    // restored, so each further c is simply appended.
    const Case cases[] = {
        {"a\x1b[sb\x1b[uc", "ac", 2},
        // The keyboard protocol's push, pop and query share the final byte.
        {"a\x1b[sb\x1b[>1uc\x1b[<uc\x1b[?uc\x1b[=1;1uc", "abcccc", 6},
        // With parameters CSI s would set left and right margins.
        {"a\x1b[sb\x1b[2;5sc\x1b[1uc", "abcc", 4},
        // The colours and character set come back too.
        {"\x1b[sa\x1b[31m\x1b(0\x1b[uq", "q", 1},
    };
    for (const Case& c : cases) {
        Terminal t(100);
        t.write(c.input);
        EXPECT_EQ(screenRow(t, 0), c.row) << c.input;
        EXPECT_EQ(t.buffer().cursorX(), c.x) << c.input;
    }
    Terminal t(100);
    // Saved before the colour and line drawing are chosen, the state comes back with the default
    // colour and ASCII, so q is printed as a plain q.
    t.write("\x1b[s\x1b[31m\x1b(0\x1b[uq");
    EXPECT_EQ(screenLine(t, 0).getForeground(0), 0u);
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'q');
}

TEST(ControlFunctions, EraseInDisplayWithTwoParametersErasesBelow) {
    Terminal t(100);
    // The cursor is at column 2 of row 1, so "li" survives and everything after it goes. With two
    // parameters the 1 is not taken as "erase above".
    t.write("line0\r\nline1\r\nline2\x1b[2;3H\x1b[1;2J");
    EXPECT_EQ(screenRow(t, 0), "line0");
    EXPECT_EQ(screenRow(t, 1), "li");
    EXPECT_EQ(screenRow(t, 2), "");
}

TEST(ControlFunctions, EraseFunctionsTakeTheCurrentBackground) {
    Terminal t(100);
    // Erasing fills the cells with the background in force, so column 5 turns blue although
    // nothing was printed there.
    t.write("abcdef\x1b[1;4H\x1b[44m\x1b[K");
    EXPECT_EQ(screenRow(t, 0), "abc");
    EXPECT_EQ(screenLine(t, 0).getBackground(5), CellColor::named | 4);
    // The cursor cell goes too.
    t.write("\x1b[1;2H\x1b[1K");
    EXPECT_EQ(screenRow(t, 0), "c");
    t.write("\x1b[49mxyz\x1b[1;1H\x1b[2X");
    EXPECT_EQ(screenRow(t, 0), "yz");
}

TEST(ControlFunctions, EraseScrollbackKeepsTheScreen) {
    Terminal t(100);
    // 40 line feeds make 41 lines, 17 more than the screen has. The last row holds only the
    // cursor, so row 22 is the lowest one with an x.
    for (int i = 0; i < 40; ++i) t.write("x\r\n");
    ASSERT_GT(t.buffer().scrollBack(), 0);
    t.write("\x1b[3J");
    EXPECT_EQ(t.buffer().scrollBack(), 0);
    EXPECT_EQ(screenRow(t, 22), "x");
}

TEST(ControlFunctions, InsertAndDeleteCharacters) {
    Terminal t(100);
    t.write("abcdef\x1b[1;3H\x1b[2@");
    // The text looks unchanged because the two new blanks are skipped; the code point of 0 at
    // column 2 shows the shift.
    EXPECT_EQ(screenRow(t, 0), "abcdef");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(2), 0u);
    // Deletes the two blanks and c, so d moves to column 2.
    t.write("\x1b[3P");
    EXPECT_EQ(screenRow(t, 0), "abdef");
    // A count of 0 is a count of 1.
    t.write("\x1b[0P");
    EXPECT_EQ(screenRow(t, 0), "abef");
    t.write("\x1b[0@");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(2), 0u);
    EXPECT_EQ(screenLine(t, 0).getCodePoint(3), U'e');
}

// A zero colour is the default one; otherwise a kind tag is combined with an index or an RGB
// value.
struct SgrCase {
    const char* input;
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint32_t flags;
};

// Codes are applied from left to right. An RGB part above 255 is limited, so 300 becomes FF, but a
// palette index of 256 is dropped. In 38;1 the 38 has no valid colour form and is skipped alone,
// leaving 1 to set bold. Codes 21 and 22 clear only bold and only faint, and the bright codes 94
// and 103 give indexes 12 and 11.
TEST(ControlFunctions, GraphicRenditionSetsTheStyleOfPrintedCells) {
    const SgrCase cases[] = {
        {"\x1b[31m", CellColor::named | 1, 0, 0},
        {"\x1b[38;5;196;1m", CellColor::palette | 196, 0, CellFlags::bold},
        {"\x1b[38;2;255;0;0m", CellColor::rgb | 0xFF0000, 0, 0},
        {"\x1b[48;2;300;1;2m", 0, CellColor::rgb | 0xFF0102, 0},
        {"\x1b[38;5;256m", 0, 0, 0},
        {"\x1b[38;1m", 0, 0, CellFlags::bold},
        {"\x1b[38m", 0, 0, 0},
        {"\x1b[>4;1m", 0, 0, 0},
        {"\x1b[1;2;22m", 0, 0, CellFlags::bold},
        {"\x1b[1;2;21m", 0, 0, CellFlags::faint},
        {"\x1b[94;103;7m", CellColor::named | 12, CellColor::named | 11, CellFlags::inverse},
        {"\x1b[31;41;4m\x1b[0m", 0, 0, 0},
        {"\x1b[31;41;4m\x1b[m", 0, 0, 0},
        {"\x1b[31;41m\x1b[39m", 0, CellColor::named | 1, 0},
    };
    for (const auto& c : cases) {
        Terminal t(100);
        t.write(c.input);
        // The style shows only in cells printed after it was set, so one character is needed to
        // read it back.
        t.write("x");
        CellData d;
        screenLine(t, 0).getCellData(0, d);
        EXPECT_EQ(d.foreground, c.fg) << c.input;
        EXPECT_EQ(d.background, c.bg) << c.input;
        EXPECT_EQ(d.flags, c.flags) << c.input;
    }
}

TEST(ControlFunctions, StyleIsSharedByBothBuffers) {
    Terminal t(100);
    t.write("\x1b[1m\x1b[?1049hx");
    EXPECT_EQ(screenLine(t, 0).getAttributes(0), CellFlags::bold);
    t.write("\x1b[?1049ly");
    EXPECT_EQ(t.cursorStyle().attrs, CellFlags::bold);
}

TEST(ControlFunctions, AlternateScreenRoundTrip) {
    Terminal t(100);
    t.write("main text\r\n$ ");
    t.write("\x1b[?1049h");
    EXPECT_TRUE(t.isUsingAltBuffer());
    EXPECT_EQ(screenRow(t, 0), "");
    t.write("\x1b[Hfull screen app");
    t.write("\x1b[?1049l");
    EXPECT_FALSE(t.isUsingAltBuffer());
    EXPECT_EQ(screenRow(t, 0), "main text");
    // The prompt "$ " had left the cursor at column 2 of the main screen, and leaving mode 1049
    // brings it back there.
    EXPECT_EQ(t.buffer().cursorX(), 2);
    t.write("\x1b[?1049h");
    EXPECT_EQ(screenRow(t, 0), "");
    // Mode 47 only switches, so the alternate text is still there on return. Leaving through 1047
    // clears it.
    t.write("\x1b[Hkept\x1b[?47l\x1b[?47h");
    EXPECT_EQ(screenRow(t, 0), "kept");
    t.write("\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(screenRow(t, 0), "");
}

TEST(ControlFunctions, ModesFollowTheirSequences) {
    Terminal t(100);
    EXPECT_TRUE(t.autoWrapMode());
    t.write("\x1b[?1;7l\x1b[?1h\x1b[?25l\x1b[20h\x1b[?2004h\x1b=");
    EXPECT_TRUE(t.cursorKeysMode());
    EXPECT_FALSE(t.autoWrapMode());
    EXPECT_FALSE(t.cursorVisibleMode());
    EXPECT_TRUE(t.lineFeedMode());
    EXPECT_TRUE(t.bracketedPasteMode());
    EXPECT_TRUE(t.appKeypadMode());
    t.write("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(t.mouseMode(), MouseMode::upDownScroll);
    // Resetting any of these tracking modes turns tracking off, even one other than the mode that
    // was set. The report encoding is separate state and stays.
    t.write("\x1b[?1002l");
    EXPECT_EQ(t.mouseMode(), MouseMode::none);
    EXPECT_EQ(t.mouseReportMode(), MouseReportMode::sgr);
    // Resetting an encoding not in use leaves the one in use.
    t.write("\x1b[?1005l");
    EXPECT_EQ(t.mouseReportMode(), MouseReportMode::sgr);
    t.write("\x1b[?1006l");
    EXPECT_EQ(t.mouseReportMode(), MouseReportMode::normal);
}

TEST(ControlFunctions, LineFeedModeAlsoReturns) {
    Terminal t(100);
    t.write("ab\ncd");
    EXPECT_EQ(screenRow(t, 1), "cd");
    // A plain line feed keeps the column, so c lands at column 2; with line feed mode on, e starts
    // at column 0.
    EXPECT_EQ(screenLine(t, 1).getCodePoint(2), U'c');
    t.write("\x1b[20h\nef");
    EXPECT_EQ(screenLine(t, 2).getCodePoint(0), U'e');
}

TEST(ControlFunctionsBounds, RepeatIsCappedAtTheScreenCellCount) {
    Terminal t(10);
    t.resize(10, 3);
    // The count is limited to 10 times 3 cells. With the x already printed that makes 31
    // characters, which need four rows of ten.
    t.write("x\x1b[65535b");
    // 31 characters: the screen and one line of scrollback, not a full ring.
    EXPECT_EQ(t.buffer().height(), 4);
    Terminal w(10);
    w.resize(10, 3);
    w.write("x\x1b[29b");
    EXPECT_EQ(screenRow(w, 0), "xxxxxxxxxx");
    EXPECT_EQ(screenRow(w, 2), "xxxxxxxxxx");
    // 30 characters fill the screen exactly. The wrap after the last one stays pending, so the
    // cursor is still in the last column and nothing has scrolled.
    EXPECT_EQ(w.buffer().cursorX(), 9);
    // A wide character is repeated whole: one printed and two repeats fill six columns.
    w.write("\x1b[2J\x1b[H\xe3\x81\x82\x1b[2b");
    EXPECT_EQ(screenRow(w, 0), "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82");
}

TEST(ControlFunctionsBounds, RepeatWithoutAPrecedingCharacterDoesNothing) {
    Terminal t(100);
    t.write("\x1b[5b");
    EXPECT_EQ(t.buffer().cursorX(), 0);
}

// A program picks its screen size only within the window it is shown in: a
// larger request stops at the window (in both screens, and in the size the
// session is asked for), 0 keeps that side, and DECCOLM changes nothing.
TEST(ControlFunctionsBounds, WindowSizeRequestsStayWithinTheWindow) {
    struct Case {
        const char* output;
        int columns;
        int rows;
    };
    // The sequence gives rows before columns, while the expected values are columns first.
    // Shrinking to 20 by 10 does not lower the ceiling, so a later request for 90 by 25 is still
    // granted.
    const Case cases[] = {
        {"\x1b[8;65535;65535t", 100, 30},
        {"\x1b[8;10;20t", 20, 10},
        {"\x1b[8;10;20t\x1b[8;25;90t", 90, 25},
        {"\x1b[8;10;20t\x1b[8;1000;1000t", 100, 30},
        {"\x1b[8;10;20t\x1b[8;0;0t", 20, 10},
        {"\x1b[8;0;20t", 20, 30},
        {"\x1b[8;10;0t", 100, 10},
        {"\x1b[8;10;20t\x1b[?3h", 20, 10},
        {"\x1b[?3l", 100, 30},
        {"\x1b[8;65535;65535t\x1b[8;0;0t\x1b[?3h\x1b[?3l\x1b[8;1000;1000t", 100, 30},
    };
    for (const Case& c : cases) {
        Terminal t(5000);
        t.resize(100, 30);
        // Starts at the window size, so cases in which no other size is requested compare equal as
        // well.
        std::pair<int, int> asked{100, 30};
        testing::FunctionHost host;
        host.size = [&](int columns, int rows, int, int) { asked = {columns, rows}; };
        t.setHost(&host);
        // The requests arrive on the alternate screen. Leaving it afterwards shows that the main
        // buffer was resized along with it.
        t.write("\x1b[?1049h");
        t.write(c.output);
        EXPECT_EQ(std::make_pair(t.viewWidth(), t.viewHeight()), std::make_pair(c.columns, c.rows)) << c.output;
        EXPECT_EQ(asked, std::make_pair(c.columns, c.rows)) << c.output;
        EXPECT_EQ(t.buffer().height(), c.rows) << c.output;
        t.write("\x1b[?1049l");
        EXPECT_EQ(t.buffer().height(), c.rows) << c.output;
    }
    // Before its owner sizes it, the window is the terminal's first size.
    Terminal fresh(5000);
    fresh.write("\x1b[8;30;100t");
    EXPECT_EQ(std::make_pair(fresh.viewWidth(), fresh.viewHeight()), std::make_pair(80, 24));
}

}  // namespace
}  // namespace vk::terminal
