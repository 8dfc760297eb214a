/*
 * Covers what happens to stored lines when the width or height of a terminal changes. A case
 * usually sets a size, writes text, resizes and compares the whole ring as text, so content and
 * wrap flags are checked in one step. Two cases build BufferLine objects by hand and pass them
 * through reflow directly, to reach states that are awkward to produce by printing. The first
 * resize has to come before the write, because the width at the time of printing decides where the
 * text wraps. Further cases follow anchors, the cursor, the scrollback, the ring's capacity and
 * the storage that lines hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/core/reflow.h"
#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::screenLine;
using testing::screenRow;

// Every line of the ring as its text, with "+" in front of continuations.
std::vector<std::string> allLines(const Terminal& t) {
    std::vector<std::string> out;
    t.buffer().lines().forEach(
        [&](const BufferLine& l) { out.push_back((l.isWrapped() ? "+" : "") + l.getText()); });
    return out;
}

// The ring without its trailing empty lines.
std::vector<std::string> text(const Terminal& t) {
    // An empty continuation reads "+" here and so survives the trimming; plain empty lines are
    // dropped only from the end, which keeps expectations independent of the unused rows of the
    // screen.
    auto lines = allLines(t);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

using Lines = std::vector<std::string>;

TEST(Reflow, WideningJoinsWrappedLines) {
    Terminal t(100);
    t.resize(5, 4);
    t.write("abcdefghij");
    ASSERT_EQ(text(t), (Lines{"abcde", "+fghij"}));
    t.resize(10, 4);
    EXPECT_EQ(text(t), (Lines{"abcdefghij"}));
    EXPECT_FALSE(t.buffer().lines()[0].isWrapped());
}

TEST(Reflow, NarrowingWrapsAgain) {
    Terminal t(100);
    t.resize(10, 4);
    t.write("0123456789");
    t.resize(4, 4);
    EXPECT_EQ(text(t), (Lines{"0123", "+4567", "+89"}));
}

TEST(Reflow, LinesSeparatedByALineFeedStaySeparate) {
    Terminal t(100);
    t.resize(10, 6);
    t.write("abcdefgh\r\nijkl");
    // A piece without "+" starts a new logical line and counts as a break. At width 3 the ring
    // holds "abc", "+def", "+gh", "ijk", "+l", which gives one break; a resize that lost the line
    // feed would give none. The widths run on from each other, so an error at one width carries
    // into the next.
    for (int width : {3, 20, 7, 10}) {
        t.resize(width, 6);
        std::string joined;
        int breaks = 0;
        for (const auto& l : text(t)) {
            if (!l.starts_with("+") && !joined.empty()) ++breaks, joined += "|";
            joined += l.starts_with("+") ? l.substr(1) : l;
        }
        EXPECT_EQ(joined, "abcdefgh|ijkl") << width;
        EXPECT_EQ(breaks, 1) << width;
    }
}

TEST(Reflow, AWideCharacterThatWouldStraddleTheEdgeMovesWhole) {
    Terminal t(100);
    t.resize(10, 4);
    // The literal is split because a hex escape takes every hex digit after it, and "d", "e" and
    // "f" are hex digits. At width 4 "abc" leaves one free column, too few for the two-column
    // character, so it opens the next line: 2 + "de" fills four columns and "f" is left over.
    t.write("abc\xe3\x81\x82" "def");
    t.resize(4, 4);
    EXPECT_EQ(text(t), (Lines{"abc", "+\xe3\x81\x82" "de", "+f"}));
    // The column left free must hold content 0 and not a printed space; the widening below then
    // joins the text without a gap.
    EXPECT_EQ(t.buffer().lines()[0].getContent(3), 0u);
    t.resize(10, 4);
    EXPECT_EQ(text(t), (Lines{"abc\xe3\x81\x82" "def"}));
}

TEST(Reflow, AWideCharacterCutAtTheLastColumnIsNotReadPastTheLine) {
    // Printing wraps a wide character whole, but a line can still end in a
    // cut one (an alternate-screen line cut by a resize, a line built by hand).
    std::vector<std::unique_ptr<BufferLine>> lines;
    lines.push_back(std::make_unique<BufferLine>(5));
    for (int x = 0; x < 4; ++x) lines[0]->setCell(x, CursorStyle{}, cellContent(U'a' + x, 1));
    // A character of width 2 in column 4 of a 5-column line has its second half at column 5,
    // outside the line.
    lines[0]->setCell(4, CursorStyle{}, cellContent(U'\u3042', 2));
    // Every step's "from" must equal the "to" of the step before, since reflow takes the current
    // width from its caller.
    for (const auto& [from, to] : {std::pair{5, 8}, {8, 3}, {3, 5}}) {
        lines = reflow(std::move(lines), from, to, 100);
        // These bytes are U+FFFD in UTF-8, the sign that a cell was read as something that is no
        // character.
        for (const auto& l : lines) EXPECT_EQ(l->getText().find("\xef\xbf\xbd"), std::string::npos) << to;
    }
    EXPECT_NE(lines.front()->getText().find("abc"), std::string::npos);
}

TEST(Reflow, JoinedCharactersStayWithTheirCell) {
    Terminal t(100);
    t.resize(6, 4);
    // "e" + acute accent, and a warning sign with its emoji selector, at the
    // points where each width change cuts the line.
    t.write("abcde\xcc\x81" "f\xe2\x9a\xa0\xef\xb8\x8fgh");
    ASSERT_EQ(text(t), (Lines{"abcde\xcc\x81" "f", "+\xe2\x9a\xa0\xef\xb8\x8fgh"}));
    // Marks and selectors take no column of their own. Counted in cells the text is a b c d e f,
    // the sign, g, h: nine cells, cut 4 + 4 + 1 here, 5 + 4 at width 5 and one by one at width 1.
    t.resize(4, 4);
    EXPECT_EQ(text(t), (Lines{"abcd", "+e\xcc\x81" "f\xe2\x9a\xa0\xef\xb8\x8fg", "+h"}));
    t.resize(5, 4);
    EXPECT_EQ(text(t), (Lines{"abcde\xcc\x81", "+f\xe2\x9a\xa0\xef\xb8\x8fgh"}));
    t.resize(20, 4);
    EXPECT_EQ(text(t), (Lines{"abcde\xcc\x81" "f\xe2\x9a\xa0\xef\xb8\x8fgh"}));
    t.resize(1, 4);
    EXPECT_EQ(text(t), (Lines{"a", "+b", "+c", "+d", "+e\xcc\x81", "+f", "+\xe2\x9a\xa0\xef\xb8\x8f", "+g", "+h"}));
}

// In one column a wide character can't be placed whole, so a loop that waits for it to fit would
// make no progress. What becomes of the two wide characters is left open; the resize has to end,
// the ring has to stay within its capacity and the "z" has to survive.
TEST(Reflow, AOneColumnScreenTakesWideCharactersWithoutHanging) {
    Terminal t(100);
    t.resize(6, 3);
    t.write("\xe3\x81\x82\xe3\x81\x84z");
    t.resize(1, 3);
    EXPECT_LE(t.buffer().height(), 100);
    t.resize(6, 3);
    std::string joined;
    for (const auto& l : text(t)) joined += l;
    EXPECT_NE(joined.find('z'), std::string::npos);
}

TEST(Reflow, AnEmptyLineInsideAWrappedLineKeepsItsPlace) {
    Terminal t(100);
    t.resize(5, 6);
    t.write("abcdefghijklmno");
    // Moves to the second row and erases its five cells. The row's wrap flag stays set, so it
    // reads as an empty continuation. At width 10 the three rows could fit in two, yet joining
    // across the hole would move "klmno" out of place, so they stay apart.
    t.write("\x1b[2;1H\x1b[5X");
    ASSERT_EQ(text(t), (Lines{"abcde", "+", "+klmno"}));
    t.resize(10, 6);
    EXPECT_EQ(text(t), (Lines{"abcde", "+", "+klmno"}));
    t.resize(3, 6);
    EXPECT_EQ(text(t), (Lines{"abc", "+de", "+", "+klm", "+no"}));
}

TEST(Reflow, NarrowedTextDoesNotShowTwiceAfterWideningAgain) {
    std::vector<std::unique_ptr<BufferLine>> lines;
    lines.push_back(std::make_unique<BufferLine>(10));
    for (int x = 0; x < 10; ++x) lines[0]->setCell(x, CursorStyle{}, cellContent(U'0' + x, 1));
    auto narrow = reflow(std::move(lines), 10, 4, 100);
    ASSERT_EQ(narrow.size(), 3u);
    // The program clears the two continuation lines before the screen widens.
    for (int i = 1; i < 3; ++i) {
        narrow[static_cast<std::size_t>(i)]->eraseRange(0, 4, CursorStyle{});
        narrow[static_cast<std::size_t>(i)]->setIsWrapped(false);
    }
    auto wide = reflow(std::move(narrow), 4, 10, 100);
    ASSERT_EQ(wide.size(), 3u);
    // Columns 4 to 9 once held "456789", which moved on to later lines when the text was narrowed.
    // If those cells were still in storage, growing the line back to ten columns would bring them
    // up again.
    EXPECT_EQ(wide[0]->getText(), "0123");
    EXPECT_EQ(wide[0]->length(), 10);
}

TEST(Reflow, AnchorsFollowTheirCharacters) {
    Terminal t(100);
    t.resize(10, 4);
    t.write("abcdefghij");
    auto eighth = t.buffer().createAnchor(7, 0);
    auto first = t.buffer().createAnchor(0, 0);
    t.resize(4, 4);
    EXPECT_EQ(eighth->offset(), (CellOffset{3, 1}));
    EXPECT_EQ(first->offset(), (CellOffset{0, 0}));
    t.resize(10, 4);
    EXPECT_EQ(eighth->offset(), (CellOffset{7, 0}));
}

TEST(Reflow, AnAnchorPastTheEndOfTextThatFillsItsLastLineStaysAttached) {
    Terminal t(100);
    t.resize(20, 4);
    t.write("abcdefghij");
    auto after = t.buffer().createAnchor(15, 0);
    auto end = t.buffer().createAnchor(10, 0);
    t.resize(5, 4);
    ASSERT_TRUE(after->attached());
    EXPECT_EQ(after->offset(), (CellOffset{5, 1}));
    EXPECT_EQ(end->offset(), (CellOffset{5, 1}));
}

// Before the first narrowing the ring holds 4999 lines of text and the empty one with the cursor.
// A 70-column line becomes 40 + 30, so 9999 lines would be needed and the oldest are dropped down
// to 5000.
TEST(Reflow, TheRingKeepsAtMostItsCapacityTheNewestLines) {
    Terminal t(5000);
    t.resize(80, 24);
    for (int i = 0; i < 6000; ++i) t.write("line " + std::to_string(i) + " " + std::string(60, 'x') + "\r\n");
    t.resize(40, 24);
    EXPECT_EQ(t.buffer().height(), 5000);
    const auto lines = allLines(t);
    EXPECT_EQ(lines[lines.size() - 3], "line 5999 " + std::string(30, 'x'));
    EXPECT_EQ(lines[lines.size() - 2], "+" + std::string(30, 'x'));
    // Each pair of lines joins again; the lines that fell off stay gone.
    t.resize(120, 24);
    EXPECT_EQ(t.buffer().height(), 2501);
    EXPECT_EQ(allLines(t)[2499], "line 5999 " + std::string(60, 'x'));
}

// The 60000 characters are one logical line of 60 rows, longer than the screen. At width 1 it
// would need 60000 lines, of which the ring may keep 200.
TEST(Reflow, NarrowingAHugeLogicalLineStaysWithinTheRing) {
    Terminal t(200);
    t.resize(1000, 50);
    t.write(std::string(1000 * 60, 'q'));
    t.resize(1, 50);
    EXPECT_EQ(t.buffer().height(), 200);
    EXPECT_EQ(screenRow(t, 0), "q");
}

// Five lines on three rows put "a" and "b" in the scrollback. With six rows both come back above
// the cursor, which moves from row 2 to row 4. Going down to two rows, the blank row below the
// cursor goes first, so the cursor's line stays the last one visible.
TEST(Reflow, RowsAddedBringScrollbackIntoView) {
    Terminal t(100);
    t.resize(10, 3);
    t.write("a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_EQ(t.buffer().scrollBack(), 2);
    t.resize(10, 6);
    EXPECT_EQ(t.buffer().scrollBack(), 0);
    EXPECT_EQ(testing::screenText(t), (Lines{"a", "b", "c", "d", "e", ""}));
    EXPECT_EQ(t.buffer().cursorY(), 4);
    t.resize(10, 2);
    EXPECT_EQ(testing::screenText(t), (Lines{"d", "e"}));
    EXPECT_EQ(t.buffer().cursorY(), 1);
}

// The second row stays empty at width 40, which shows that nothing was wrapped on. The 40 cut
// characters remain stored in their line and reappear when the width returns.
TEST(Reflow, TheAlternateScreenOnlyCutsAndShowsAgain) {
    Terminal t(100);
    std::string row;
    for (int i = 0; i < 80; ++i) row += static_cast<char>('a' + i % 26);
    t.write("\x1b[?1049h" + row);
    t.resize(40, 24);
    EXPECT_EQ(screenRow(t, 0), row.substr(0, 40));
    EXPECT_EQ(screenRow(t, 1), "");
    t.resize(80, 24);
    EXPECT_EQ(screenRow(t, 0), row);
}

// The most storage any line of the current screen holds, in cells.
int widestStorage(const Terminal& t) {
    int widest = 0;
    t.buffer().lines().forEach([&](const BufferLine& l) { widest = std::max(widest, l.storageCells()); });
    return widest;
}

// A screen narrowed from a wide window does not keep that width in every
// line: the main screen's text moved on to later lines, and the alternate
// screen keeps storage only where cut text can show again.
TEST(Reflow, NarrowingGivesBackTheStorageOfAWideScreen) {
    // Compared through capacityFor because a line may hold more cells than it has columns.
    const int narrow = BufferLine::capacityFor(80);
    Terminal t(5000);
    t.resize(1000, 1000);
    t.write(std::string(1000, 'w') + "\r\n");
    for (int i = 0; i < 3000; ++i) t.write("line " + std::to_string(i) + "\r\n");
    t.resize(80, 24);
    EXPECT_EQ(widestStorage(t), narrow);
    EXPECT_EQ(allLines(t)[0], std::string(80, 'w'));
    EXPECT_EQ(screenRow(t, 22), "line 2999");

    std::string row;
    for (int i = 0; i < 1000; ++i) row += static_cast<char>('a' + i % 26);
    t.resize(1000, 30);
    t.write("\x1b[?1049h\x1b[H" + row + "\r\nshort");
    t.resize(80, 30);
    // Row 0 still hides 920 of its 1000 characters and needs its wide storage. "short" fits in 80
    // columns, so its line, like the empty ones, gives the extra cells back.
    EXPECT_EQ(screenLine(t, 0).storageCells(), BufferLine::capacityFor(1000));
    for (int r = 1; r < 30; ++r) EXPECT_EQ(screenLine(t, r).storageCells(), narrow) << r;
    t.resize(1000, 30);
    EXPECT_EQ(screenRow(t, 0), row);
    EXPECT_EQ(screenRow(t, 1), "short");
}

// The sequence counts from one, so the cursor stands at column 69, row 19 before the resize and
// lies outside the new 30 x 10 screen in both directions.
TEST(Reflow, ResizeClampsTheCursor) {
    Terminal t(100);
    t.write("\x1b[20;70H");
    t.resize(30, 10);
    EXPECT_EQ(t.buffer().cursorX(), 29);
    EXPECT_LE(t.buffer().cursorY(), 9);
    EXPECT_EQ(t.buffer().marginBottom(), 9);
}

}  // namespace
}  // namespace vk::terminal
