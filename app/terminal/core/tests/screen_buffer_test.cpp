/*
 * Drives a terminal with escape sequences and checks the resulting screen: which cells characters
 * take, how wrapping, margins, scrolling and line edits move rows, and when lines enter the
 * scrollback. Input goes through write, and results are read back as row text, cursor position,
 * anchors and text ranges. Sequences count rows and columns from one while the buffer counts from
 * zero, so "\x1b[6;11r" means rows 5 to 10 in the expectations. Cases often continue from the
 * screen the previous write left, so the order of writes within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::screenLine;
using testing::screenRow;

// Writes "row N" into every row of the screen.
void fillRows(Terminal& t) {
    // Rows are addressed directly and not reached by line feeds, so filling the last one doesn't
    // scroll and the scrollback stays empty.
    for (int r = 0; r < t.viewHeight(); ++r) t.write("\x1b[" + std::to_string(r + 1) + ";1Hrow " + std::to_string(r));
}

TEST(ScreenBuffer, AutoWrapMarksTheContinuation) {
    Terminal t(100);
    t.write(std::string(80, 'a') + "b");
    EXPECT_EQ(screenRow(t, 0), std::string(80, 'a'));
    EXPECT_EQ(screenRow(t, 1), "b");
    EXPECT_TRUE(screenLine(t, 1).isWrapped());
    EXPECT_EQ(t.buffer().cursorX(), 1);
}

TEST(ScreenBuffer, WithoutAutoWrapTheLastColumnIsOverwritten) {
    Terminal t(100);
    t.resize(4, 2);
    // "d", "e" and "f" all land in column 3, each replacing the one before, and the accent joins
    // the "f" that is left.
    t.write("\x1b[?7labcdef\xcc\x81");
    EXPECT_EQ(testing::screenText(t), (std::vector<std::string>{"abcf\xcc\x81", ""}));
    EXPECT_EQ(t.buffer().cursorX(), 3);
    // The cursor stands in the last column: a backspace leaves it.
    t.write("\bx");
    EXPECT_EQ(screenRow(t, 0), "abxf\xcc\x81");
    // "z" replaces "f" together with its accent; the new mark joins "z" in the last column
    // although the cursor can't move past it.
    t.write("\x1b[1;3Hyz\xcc\x88");
    EXPECT_EQ(screenRow(t, 0), "abyz\xcc\x88");
}

TEST(ScreenBuffer, ACursorPastTheLastColumnWrapsOnlyWhenPrinting) {
    Terminal t(100);
    t.write(std::string(80, 'a'));
    // After the last column is filled the stored position is 80, one past the end, while cursorX
    // reports 79. The wrap is put off until the next printed character, so the carriage return and
    // line feed below go to row 1 without making it a continuation.
    EXPECT_EQ(t.buffer().storedCursorX(), 80);
    EXPECT_EQ(t.buffer().cursorX(), 79);
    EXPECT_EQ(t.buffer().cursorY(), 0);
    t.write("\r\n");
    EXPECT_FALSE(screenLine(t, 1).isWrapped());
}

// One input with the screen and cursor it must leave. x and y are compared with cursorX and
// cursorY, so a cursor past the last column reads as the last one: "abc" in three columns gives x
// = 2.
struct ScreenCase {
    const char* what;
    const char* input;
    int columns;
    int rows;
    std::vector<std::string> screen;
    int x;
    int y;
};

// What programs that print combining marks, emoji and wide text expect to see.
const ScreenCase kCharacterCases[] = {
    {"a combining mark joins the cell before it", "e\xcc\x81X", 10, 2, {"e\xcc\x81X", ""}, 2, 0},
    {"an emoji selector joins its symbol", "\xe2\x9a\xa0\xef\xb8\x8fx", 10, 1, {"\xe2\x9a\xa0\xef\xb8\x8fx"}, 2, 0},
    {"a joiner joins the wide character before it",
     "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb|", 10, 1,
     {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb|"}, 5, 0},
    {"a mark after a wide character joins its first cell", "\xe7\x95\x8c\xcc\x81z", 10, 1,
     {"\xe7\x95\x8c\xcc\x81z"}, 3, 0},
    {"a mark at the start of a line has no cell and is dropped", "\xcc\x81" "a\r\xcc\x81", 10, 1, {"a"}, 0, 0},
    {"a mark after the last column joins the last cell, without wrapping", "abc\xcc\x81", 3, 2,
     {"abc\xcc\x81", ""}, 2, 0},
    {"a mark over a cell never written makes it a blank that carries it", "a\x1b[C\xcc\x81", 10, 1,
     {"a \xcc\x81"}, 2, 0},
    {"a wide character that does not fit wraps whole", "x\xe7\x95\x8cy", 2, 3, {"x", "\xe7\x95\x8c", "y"}, 1, 2},
    {"without auto-wrap a wide character that does not fit is dropped", "\x1b[?7lx\xe7\x95\x8c", 2, 2, {"x", ""}, 1, 0},
    {"a wide character never fits one column", "\xe7\x95\x8cy", 1, 2, {"y", ""}, 0, 0},
    {"writing over half a wide character clears its other half", "\xe7\x95\x8c\x1b[2Gx", 10, 1, {"x"}, 2, 0},
    {"controls without a function are neither shown nor joined", "a\x1f\x10\x7f\xc2\x81" "b", 10, 1, {"ab"}, 2, 0},
};

// In the two-column wrapping case "x" leaves one free column, so the wide character moves to row 1
// and fills it, and "y" goes to row 2, with the cursor at 1, 2.
TEST(ScreenBuffer, CharactersTakeTheCellsProgramsExpect) {
    for (const ScreenCase& c : kCharacterCases) {
        Terminal t(100);
        t.resize(c.columns, c.rows);
        t.write(c.input);
        EXPECT_EQ(testing::screenText(t), c.screen) << c.what;
        EXPECT_EQ(t.buffer().cursorX(), c.x) << c.what;
        EXPECT_EQ(t.buffer().cursorY(), c.y) << c.what;
    }
}

TEST(ScreenBuffer, JoinedCharactersAreCopiedWithTheirCellOnly) {
    Terminal t(100);
    t.write("e\xcc\x81X\r\n\xe7\x95\x8c\xef\xb8\x8f");
    const BufferLine& l = screenLine(t, 0);
    EXPECT_EQ(l.getJoined(0), U"\u0301");
    EXPECT_TRUE(l.getJoined(1).empty());
    // The end of a range is exclusive: {2, 1} takes in both columns of the wide character, and
    // with them its selector.
    EXPECT_EQ(t.buffer().getText({{0, 0}, {2, 1}}), "e\xcc\x81X\n\xe7\x95\x8c\xef\xb8\x8f");
    // The range starts behind the accented cell, so the accent must not leak into the text of "X".
    EXPECT_EQ(t.buffer().getText({{1, 0}, {2, 0}}), "X");
    // The range covers just the first of the wide character's two columns, and half a character
    // yields no text.
    EXPECT_EQ(t.buffer().getText({{0, 1}, {1, 1}}), "");
}

TEST(ScreenBuffer, JoinedCharactersGoWithTheirCellAndNoFurther) {
    struct Case {
        const char* input;
        const char* row;
    };
    // Each edit moves, overwrites or erases the accented cell.
    const Case cases[] = {
        {"ae\xcc\x81" "b\x1b[1G\x1b[@", "ae\xcc\x81" "b"},
        {"ae\xcc\x81" "b\x1b[1G\x1b[P", "e\xcc\x81" "b"},
        {"ae\xcc\x81" "b\x1b[2G\x1b[P", "ab"},
        {"ae\xcc\x81" "b\x1b[2Gx", "axb"},
        {"ae\xcc\x81" "b\x1b[2G\x1b[X", "ab"},
        {"ae\xcc\x81" "b\x1b[2G\x1b[K", "a"},
        {"ae\xcc\x81" "b\x1b[76G\x1b[1G\x1b[78@", "ae\xcc\x81"},
        {"ae\xcc\x81" "b\x1b[1G\x1b[79@", "a"},
    };
    for (const Case& c : cases) {
        Terminal t(100);
        t.write(c.input);
        EXPECT_EQ(screenRow(t, 0), c.row) << c.input;
    }
    // A flood of marks is bounded per cell and per line.
    std::string marks;
    for (int i = 0; i < 20; ++i) marks += "\xcc\x81";
    Terminal t(100);
    // The control characters between "a" and its marks neither print nor stop the joining. Forty
    // marks are offered to the one cell, more than it may keep.
    t.write("a" + std::string(40, '\x01') + marks + marks);
    EXPECT_EQ(screenLine(t, 0).getJoined(0).size(), BufferLine::kMaxJoinedPerCell);
    t.write("\r");
    // Now 80 cells are offered 20 marks each. The line as a whole stops at its average limit times
    // 80, yet the first cell still fills to the limit for one cell: early cells may use more than
    // the average as long as the line has room.
    for (int x = 0; x < 80; ++x) t.write("b" + marks);
    std::size_t total = 0;
    for (int x = 0; x < 80; ++x) total += screenLine(t, 0).getJoined(x).size();
    EXPECT_EQ(total, 80u * BufferLine::kMaxJoinedPerCellOnAverage);
    EXPECT_EQ(screenLine(t, 0).getJoined(0).size(), BufferLine::kMaxJoinedPerCell);
}

TEST(ScreenBuffer, LineFeedOnTheLastRowBuildsScrollbackOnlyOnTheMainScreen) {
    Terminal t(100);
    t.write("\x1b[24;1H\n");
    EXPECT_EQ(t.buffer().scrollBack(), 1);
    // The same line feeds on the alternate screen scroll as well, but the lines that leave at the
    // top are gone.
    t.write("\x1b[?1049h\x1b[24;1H\n\n");
    EXPECT_EQ(t.buffer().scrollBack(), 0);
}

TEST(ScreenBuffer, MarginsLimitScrolling) {
    Terminal t(100);
    fillRows(t);
    // The line feed on the bottom margin scrolls rows 5 to 10 only. "row 5" is dropped and not
    // kept as scrollback, because the region doesn't begin at the top of the screen.
    t.write("\x1b[6;11r\x1b[11;1H\n");
    EXPECT_EQ(t.buffer().scrollBack(), 0);
    EXPECT_EQ(screenRow(t, 4), "row 4");
    EXPECT_EQ(screenRow(t, 5), "row 6");
    EXPECT_EQ(screenRow(t, 9), "row 10");
    EXPECT_EQ(screenRow(t, 10), "");
    EXPECT_EQ(screenRow(t, 11), "row 11");

    Terminal top(100);
    fillRows(top);
    // This region begins at row 0, so the line pushed out becomes scrollback. The ring grows by
    // one line, and the rows below the margin must still keep their places on the screen.
    top.write("\x1b[1;11r\x1b[11;1H\n");
    EXPECT_EQ(top.buffer().scrollBack(), 1);
    EXPECT_EQ(top.buffer().lines()[0].getText(), "row 0");
    EXPECT_EQ(screenRow(top, 0), "row 1");
    EXPECT_EQ(screenRow(top, 10), "");
    for (int r = 11; r < 24; ++r) EXPECT_EQ(screenRow(top, r), "row " + std::to_string(r));
}

TEST(ScreenBuffer, ATallScrollRegionScrollsLikeAShortOne) {
    // A short and a tall region, so that the result can't depend on how many lines have to move.
    for (int rows : {6, 60}) {
        Terminal t(200);
        t.resize(20, rows);
        fillRows(t);
        // Rows 1 and 2 are the ones that two line feeds push out of a region starting at row 1.
        // Their lines leave without becoming scrollback, so both anchors have to detach.
        auto third = t.buffer().createAnchor(1, 2);
        auto second = t.buffer().createAnchor(1, 1);
        const std::string margins = "\x1b[2;" + std::to_string(rows) + "r";
        t.write(margins + "\x1b[" + std::to_string(rows) + ";1H\n\n");
        EXPECT_EQ(t.buffer().scrollBack(), 0) << rows;
        EXPECT_EQ(screenRow(t, 0), "row 0") << rows;
        EXPECT_EQ(screenRow(t, 1), "row 3") << rows;
        EXPECT_EQ(screenRow(t, rows - 3), "row " + std::to_string(rows - 1)) << rows;
        EXPECT_EQ(screenRow(t, rows - 1), "") << rows;
        EXPECT_FALSE(second->attached()) << rows;
        EXPECT_FALSE(third->attached()) << rows;
        // Two reverse indexes at the top margin open two blank rows, which puts "row 3" back where
        // it started.
        t.write("\x1b[2;1H\x1bM\x1bM");
        EXPECT_EQ(screenRow(t, 1), "") << rows;
        EXPECT_EQ(screenRow(t, 3), "row 3") << rows;
        EXPECT_EQ(screenRow(t, 0), "row 0") << rows;
    }
}

TEST(ScreenBuffer, ReverseIndexScrollsDownAtTheTopMargin) {
    Terminal t(100);
    fillRows(t);
    t.write("\x1b[3;5r\x1b[3;1H\x1bM");
    EXPECT_EQ(screenRow(t, 2), "");
    EXPECT_EQ(screenRow(t, 3), "row 2");
    EXPECT_EQ(screenRow(t, 4), "row 3");
    EXPECT_EQ(screenRow(t, 5), "row 5");
    // The cursor stands on row 0, above the region. There is no row to move up to and no margin
    // under the cursor, so nothing changes.
    t.write("\x1b[1;1H\x1bM");
    EXPECT_EQ(t.buffer().cursorY(), 0);
    EXPECT_EQ(screenRow(t, 0), "row 0");
}

TEST(ScreenBuffer, InsertAndDeleteLinesStayInsideTheMargins) {
    Terminal t(100);
    fillRows(t);
    // Three lines are asked for, but from row 9 to the margin at row 10 there is space for two;
    // the rest of the count is ignored. Inserting also takes the cursor back to column 0.
    t.write("\x1b[1;11r\x1b[10;4H\x1b[3L");
    EXPECT_EQ(t.buffer().cursorX(), 0);
    EXPECT_EQ(screenRow(t, 8), "row 8");
    EXPECT_EQ(screenRow(t, 9), "");
    EXPECT_EQ(screenRow(t, 10), "");
    EXPECT_EQ(screenRow(t, 11), "row 11");

    t.write("\x1b[2;1H\x1b[2M");
    EXPECT_EQ(screenRow(t, 1), "row 3");
    EXPECT_EQ(screenRow(t, 9), "");
    EXPECT_EQ(screenRow(t, 10), "");
    EXPECT_EQ(screenRow(t, 11), "row 11");

    // Row 19 lies below the bottom margin, where inserting and deleting lines have no effect.
    t.write("\x1b[20;1H\x1b[5L\x1b[5M");
    EXPECT_EQ(screenRow(t, 19), "row 19");
}

TEST(ScreenBuffer, ScrollUpAndDownMoveTheRegion) {
    Terminal t(100);
    fillRows(t);
    // Scrolling by request drops the lines even when the region is the whole screen, unlike a line
    // feed on the last row.
    t.write("\x1b[2S");
    EXPECT_EQ(screenRow(t, 0), "row 2");
    EXPECT_EQ(screenRow(t, 22), "");
    EXPECT_EQ(t.buffer().scrollBack(), 0);
    t.write("\x1b[3T");
    EXPECT_EQ(screenRow(t, 2), "");
    EXPECT_EQ(screenRow(t, 3), "row 2");
    // A count of 99 is more than the screen has rows and just leaves it empty.
    t.write("\x1b[0S\x1b[99T");
    EXPECT_EQ(screenRow(t, 3), "");
}

TEST(ScreenBuffer, SavedCursorIsClampedWhenRestored) {
    Terminal t(100);
    t.resize(80, 40);
    // The "\x1b" and the "7" are separate literals because 7 would be read as part of the hex
    // escape. The cursor is saved on row 30 with bold on; the style is then reset, so bold can
    // come back only through the restore.
    t.write("\x1b[31;10H\x1b[1m\x1b" "7\x1b[m");
    t.resize(80, 24);
    t.write("\x1b" "8");
    EXPECT_EQ(t.buffer().cursorY(), 23);
    EXPECT_EQ(t.buffer().cursorX(), 9);
    EXPECT_EQ(t.cursorStyle().attrs, CellFlags::bold);
}

TEST(ScreenBuffer, SavedCursorCarriesTheCharacterSets) {
    Terminal t(100);
    // "\x1b(0" selects the line-drawing set, in which "q" is a horizontal line. The first "q"
    // prints after the switch back to ASCII; the restore returns both the set and the position, so
    // the second one lands on the same cell as U+2500.
    t.write("\x1b(0\x1b" "7\x1b(Bq");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'q');
    t.write("\x1b" "8q");
    EXPECT_EQ(screenLine(t, 0).getCodePoint(0), U'\u2500');
}

TEST(ScreenBuffer, ScrollbackStopsAtTheRingCapacity) {
    Terminal t(50);
    for (int i = 0; i < 200; ++i) t.write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(t.buffer().height(), 50);
    EXPECT_EQ(t.buffer().scrollBack(), 26);
    EXPECT_EQ(t.buffer().lines()[0].getText(), "line 151");
    EXPECT_EQ(screenRow(t, 22), "line 199");
}

TEST(ScreenBuffer, AnchorsFollowScrollingAndDetachWhenTheirLineLeaves) {
    Terminal t(30);
    t.write("first\r\n");
    auto a = t.buffer().createAnchor(2, 0);
    EXPECT_EQ(a->offset(), (CellOffset{2, 0}));
    for (int i = 0; i < 23; ++i) t.write("\r\n");
    EXPECT_EQ(a->y(), 0);
    auto b = t.buffer().createAnchor(0, 5);
    // Six more lines would make 31 in a ring of 30. The oldest line leaves and detaches its
    // anchor, and the remaining lines move down by one index, so b goes from 5 to 4. Clearing the
    // scrollback then removes its line too.
    for (int i = 0; i < 6; ++i) t.write("\r\n");
    EXPECT_EQ(t.buffer().height(), 30);
    EXPECT_FALSE(a->attached());
    EXPECT_EQ(b->y(), 4);
    t.write("\x1b[3J");
    EXPECT_FALSE(b->attached());
}

TEST(ScreenBuffer, TextOfARangeJoinsWrappedLines) {
    Terminal t(100);
    t.resize(10, 5);
    t.write("0123456789abc\r\nnext");
    const Buffer& b = t.buffer();
    EXPECT_EQ(b.getText({{0, 0}, {10, 2}}), "0123456789abc\nnext");
    // The ends may come in either order: this is the range from {2, 0} to {4, 2}.
    EXPECT_EQ(b.getText({{4, 2}, {2, 0}}), "23456789abc\nnext");
    EXPECT_EQ(b.getText({{0, 1}, {2, 1}}), "ab");
    // The end row 99 is cut to the last line, row 4, so the range holds two empty lines with one
    // break between them.
    EXPECT_EQ(b.getText({{0, 3}, {5, 99}}), "\n");
}

TEST(ScreenBuffer, WordBoundaryStopsAtSeparators) {
    Terminal t(100);
    t.write("foo bar.baz \"q\"");
    const Buffer& b = t.buffer();
    // Ranges end one past the word: "bar" takes columns 4 to 6, and the dot at 7 is a separator.
    EXPECT_EQ(b.getWordBoundary({5, 0}), (BufferRangeLine{{4, 0}, {7, 0}}));
    EXPECT_EQ(b.getWordBoundary({0, 0}), (BufferRangeLine{{0, 0}, {3, 0}}));
    EXPECT_EQ(b.getWordBoundary({13, 0}), (BufferRangeLine{{13, 0}, {14, 0}}));
    // Right after a word the word is still found; between two separators nothing.
    EXPECT_EQ(b.getWordBoundary({3, 0}), (BufferRangeLine{{0, 0}, {3, 0}}));
    // Column 12 is a quote with a space before it, column 40 lies beyond the text, and row 24 is
    // one past the last line.
    EXPECT_FALSE(b.getWordBoundary({12, 0}));
    EXPECT_FALSE(b.getWordBoundary({40, 0}));
    EXPECT_FALSE(b.getWordBoundary({0, 24}));
}

TEST(ScreenBuffer, PrintsItsLinesForDebugging) {
    Terminal t(100);
    t.resize(4, 2);
    t.write("abcde");
    // U+23CE marks a line as a continuation of the one above. Line numbers are padded to equal
    // width, so twelve lines put a space before the 0.
    EXPECT_EQ(t.buffer().toString(), "0: |abcd|\n1: |e| (\u23CE)\n");
    t.resize(4, 12);
    EXPECT_EQ(t.buffer().toString().substr(0, 10), " 0: |abcd|");
}

}  // namespace
}  // namespace vk::terminal
