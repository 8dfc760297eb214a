/*
 * Checks one line of terminal cells on its own, without a terminal around it. The tests fill cells
 * through the small helpers, then edit or resize the line and read back its text, widths,
 * backgrounds and anchors. Two ideas run through them: the storage can be larger than the visible
 * length, and a wide character takes two columns that must be kept or dropped together.
 */
#include <gtest/gtest.h>

#include "terminal/core/buffer_line.h"
#include "terminal/core/indexed_ring.h"

namespace vk::terminal {
namespace {

CursorStyle style(std::uint32_t bg = 0) { return CursorStyle{0, bg, 0}; }

void put(BufferLine& line, int x, char32_t cp, int width = 1) { line.setCell(x, CursorStyle{}, cellContent(cp, width)); }

void putText(BufferLine& line, int x, std::u32string_view text) {
    for (char32_t c : text) put(line, x++, c);
}

// Up to 256 cells the storage doubles from a minimum of 64; beyond that it grows in steps of 32,
// so 257 needs 288 and 300 needs 320.
TEST(BufferLineStorage, GrowsByTheCapacityRule) {
    const std::pair<int, int> cases[] = {{0, 64},    {1, 64},    {64, 64},   {65, 128},  {80, 128},
                                         {129, 256}, {255, 256}, {256, 256}, {257, 288}, {300, 320}};
    for (auto [length, cells] : cases) {
        EXPECT_EQ(BufferLine(length).storageCells(), cells) << length;
        EXPECT_EQ(BufferLine::capacityFor(length), cells) << length;
    }
}

TEST(BufferLineStorage, ShrinkingKeepsCellsThatShowAgainWhenGrowingBack) {
    BufferLine line(80);
    for (int x = 0; x < 80; ++x) put(line, x, U'a' + x % 26);
    const std::string before = line.getText();
    // Only the visible length shrinks. The storage still holds columns 40 to 79, which is why the
    // full text returns after the second resize.
    line.resize(40);
    EXPECT_EQ(line.getText().size(), 40u);
    line.resize(80);
    EXPECT_EQ(line.getText(), before);
}

TEST(BufferLineStorage, GrowingPastTheStorageKeepsTheCells) {
    BufferLine line(10);
    putText(line, 0, U"hello");
    line.resize(300);
    EXPECT_EQ(line.storageCells(), 320);
    EXPECT_EQ(line.getText(), "hello");
}

TEST(BufferLineText, SkipsEmptyCellsAndCutWideCharacters) {
    BufferLine line(10);
    putText(line, 0, U"ab");
    put(line, 5, U'c');
    EXPECT_EQ(line.getText(), "abc");

    BufferLine wide(10);
    put(wide, 0, U'\u3042', 2);
    // The range covers only the first half of the wide character, so it yields nothing. Column 2
    // as the exclusive end takes in both halves, and ends outside the line are clamped.
    EXPECT_EQ(wide.getText(0, 1), "");
    EXPECT_EQ(wide.getText(0, 2), "\u3042");
    EXPECT_EQ(wide.getText(-5, 99), "\u3042");
}

TEST(BufferLineText, TrimmedLengthCountsTheWidthOfTheLastCharacter) {
    BufferLine line(80);
    EXPECT_EQ(line.getTrimmedLength(80), 0);
    put(line, 3, U'x');
    EXPECT_EQ(line.getTrimmedLength(80), 4);
    put(line, 10, U'\u3042', 2);
    EXPECT_EQ(line.getTrimmedLength(80), 12);
    // Only the first 5 columns are searched, so the wide character at column 10 is not seen and
    // the x at column 3 gives 4.
    EXPECT_EQ(line.getTrimmedLength(5), 4);
}

TEST(BufferLineText, TrimmedLengthNeverPassesTheLength) {
    BufferLine line(10);
    // Column 9 plus width 2 would give 11, one more than the line has, so the result is capped at
    // 10.
    put(line, 9, U'\u3042', 2);
    EXPECT_EQ(line.getTrimmedLength(10), 10);
    // Cells kept in the storage past the length do not count.
    BufferLine cut(20);
    put(cut, 15, U'z');
    cut.resize(10);
    EXPECT_EQ(cut.getTrimmedLength(20), 0);
}

TEST(BufferLineEdit, EraseTakesTheStyleAndTheFirstHalfOfACutWideCharacter) {
    BufferLine line(10);
    putText(line, 0, U"abcdef");
    put(line, 6, U'\u3042', 2);
    // Column 7 is the second half of the wide character at column 6. Erasing it alone would leave
    // half a character, so column 6 is cleared and restyled as well.
    line.eraseRange(7, 99, style(7));
    EXPECT_EQ(line.getText(), "abcdef");
    EXPECT_EQ(line.getBackground(6), 7u);
    EXPECT_EQ(line.getBackground(9), 7u);
    line.eraseRange(1, 3, style(5));
    EXPECT_EQ(line.getText(), "adef");
    EXPECT_EQ(line.getCodePoint(1), 0u);
}

TEST(BufferLineEdit, InsertAndRemoveShiftCellsWithinTheLength) {
    BufferLine line(6);
    putText(line, 0, U"abcdef");
    // The cells become a, b, blank, blank, c, d, with e and f pushed off the end. Removing columns
    // 1 and 2 next leaves a, blank, c, d.
    line.insertCells(2, 2, style());
    EXPECT_EQ(line.getText(), "abcd");
    line.removeCells(1, 2, style());
    EXPECT_EQ(line.getText(), "acd");
    EXPECT_EQ(line.getCodePoint(2), U'c');
    line.insertCells(0, 100, style());
    EXPECT_EQ(line.getText(), "");
}

TEST(BufferLineEdit, InsertDropsAWideCharacterWhoseSecondHalfFellOff) {
    BufferLine line(6);
    putText(line, 0, U"abc");
    put(line, 4, U'\u3042', 2);
    // The wide character moves from columns 4 and 5 to 5 and 6, but the line ends at column 5, so
    // its remaining half is blanked.
    line.insertCells(0, 1, style());
    EXPECT_EQ(line.getText(), "abc");
    EXPECT_EQ(line.getWidth(5), 0);
}

TEST(BufferLineAnchors, FollowInsertAndRemove) {
    BufferLine line(20);
    auto a5 = line.createAnchor(5), a6 = line.createAnchor(6), a7 = line.createAnchor(7), a9 = line.createAnchor(9),
         a2 = line.createAnchor(2);
    // Columns 5 to 7 go, and anchors on them detach. An anchor to the right moves by the count, 9
    // to 6, and one to the left stays.
    line.removeCells(5, 3, style());
    EXPECT_EQ(a5->line(), nullptr);
    EXPECT_EQ(a6->line(), nullptr);
    EXPECT_EQ(a7->line(), nullptr);
    EXPECT_EQ(a9->x(), 6);
    EXPECT_EQ(a2->x(), 2);

    BufferLine other(20);
    auto b5 = other.createAnchor(5), b9 = other.createAnchor(9), b18 = other.createAnchor(18);
    other.insertCells(5, 3, style());
    EXPECT_EQ(b5->x(), 8);
    EXPECT_EQ(b9->x(), 12);
    // Column 18 would move to 21, past the 20 columns, so the anchor detaches and keeps its last
    // column.
    EXPECT_EQ(b18->line(), nullptr);
    EXPECT_EQ(b18->x(), 18);
}

TEST(BufferLineAnchors, OutliveTheirLineDetached) {
    std::shared_ptr<CellAnchor> a;
    {
        BufferLine line(10);
        a = line.createAnchor(4);
        // An anchor beyond the new length is pulled back to the length itself, here from 4 to 3,
        // and stays attached.
        line.resize(3);
        EXPECT_EQ(a->x(), 3);
    }
    EXPECT_FALSE(a->attached());
    EXPECT_EQ(a->line(), nullptr);
    EXPECT_EQ(a->toString(), "CellAnchor(3, detached)");
}

TEST(BufferLineAnchors, ReleasedAnchorLeavesTheLine) {
    BufferLine line(10);
    auto a = line.createAnchor(1);
    auto b = line.createAnchor(2);
    // The line does not keep an anchor alive: dropping the last owner removes it from the list,
    // just as dispose does while an owner remains.
    a.reset();
    ASSERT_EQ(line.anchors().size(), 1u);
    b->dispose();
    EXPECT_TRUE(line.anchors().empty());
    EXPECT_FALSE(b->attached());
}

TEST(BufferLineCells, CellDataRoundTripsAndPrints) {
    BufferLine line(4);
    const CellData in{0x2000001, 0x6FF0000, CellFlags::bold, cellContent(U'x', 1)};
    line.setCellData(2, in);
    CellData out;
    line.getCellData(2, out);
    EXPECT_EQ(out, in);
    EXPECT_EQ(out.codepoint(), U'x');
    EXPECT_EQ(out.width(), 1);
    EXPECT_EQ(std::hash<CellData>{}(out), std::hash<CellData>{}(in));
    EXPECT_NE(in.hash(), CellData{}.hash());
    EXPECT_EQ(CellData{}.toString(), "CellData{foreground: 0, background: 0, flags: 0, content: 0}");
    // A line of length 4 has storage for 64 cells, so 64 is the first index outside it.
    EXPECT_THROW(line.getCellData(64, out), std::out_of_range);
}

}  // namespace
}  // namespace vk::terminal
