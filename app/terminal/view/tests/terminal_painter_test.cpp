/*
 * Paints onto small black images and counts pixels of exact colours to check the terminal's
 * drawing. Block elements, box lines and the pause symbol are drawn by free functions straight
 * from the cell's geometry, while other cells go through TerminalPainter, which lays out a glyph
 * once and keeps it in its ParagraphCache. The cache tests then work on that class alone,
 * comparing the addresses of entries to see which one a key finds. Because a painter carries its
 * cache from one call to the next, several tests compare a used painter with a fresh one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QtGui/QPainter>

#include "terminal/core/buffer_line.h"
#include "terminal/view/paragraph_cache.h"
#include "terminal/view/terminal_painter.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kInk = 0xFFFF8000;

// Every pixel starts as opaque black, so whatever was painted can be found by comparing whole ARGB
// values.
QImage blank(int w = 120, int h = 60) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(kBlack);
    return image;
}

// The pixels of the given colour, as the smallest rectangle holding them
// and their count.
struct Ink {
    QRect bounds;
    int count = 0;
};
Ink ink(const QImage& image, QRgb color) {
    Ink r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color) {
                // Uniting a null rectangle with another gives the other, so the first match needs
                // no special case. With no match, bounds stays null and count stays 0.
                r.bounds = r.bounds.united(QRect(x, y, 1, 1));
                ++r.count;
            }
    return r;
}

TEST(BlockElements, RectanglesInFractionsOfTheCellWithEdgesRoundedOutwards) {
    // A cell of 8 x 16 at (10, 4): fractions land on whole pixels.
    const struct {
        char32_t cp;
        // The rectangles of one case never overlap, so their areas can be summed. 0x2581 is the
        // lowest eighth: 16 / 8 = 2 rows, starting at 4 + 14 = 18. The three quadrants of 0x2599
        // are written as the upper left one plus the whole lower half.
        std::vector<QRect> rects;
    } cases[] = {
        {0x2580, {QRect(10, 4, 8, 8)}},
        {0x2581, {QRect(10, 18, 8, 2)}},
        {0x2584, {QRect(10, 12, 8, 8)}},
        {0x2588, {QRect(10, 4, 8, 16)}},
        {0x2589, {QRect(10, 4, 7, 16)}},
        {0x258F, {QRect(10, 4, 1, 16)}},
        {0x2590, {QRect(14, 4, 4, 16)}},
        {0x2594, {QRect(10, 4, 8, 2)}},
        {0x2595, {QRect(17, 4, 1, 16)}},
        {0x2596, {QRect(10, 12, 4, 8)}},
        {0x2599, {QRect(10, 4, 4, 8), QRect(10, 12, 8, 8)}},
        {0x259A, {QRect(10, 4, 4, 8), QRect(14, 12, 4, 8)}},
        {0x259F, {QRect(14, 4, 4, 8), QRect(10, 12, 8, 8)}},
    };
    for (const auto& c : cases) {
        QImage image = blank(40, 30);
        {
            QPainter p(&image);
            paintBlockElement(p, c.cp, QPointF(10, 4), QSizeF(8, 16), kInk);
        }
        int expected = 0;
        for (const QRect& r : c.rects) {
            EXPECT_EQ(testing::countColor(image, r, kInk), r.width() * r.height()) << std::hex << static_cast<std::uint32_t>(c.cp);
            expected += r.width() * r.height();
        }
        // The loop above shows that each rectangle is full. An equal total over the whole image
        // then shows that no ink lies outside them.
        EXPECT_EQ(ink(image, kInk).count, expected) << std::hex << static_cast<std::uint32_t>(c.cp);
    }
    EXPECT_TRUE(isBlockElement(0x2580));
    EXPECT_TRUE(isBlockElement(0x259F));
    // The shades sit between 0x2580 and 0x259F, so a plain range test on the two ends would
    // wrongly take them in.
    for (char32_t shade : {0x2591, 0x2592, 0x2593}) EXPECT_FALSE(isBlockElement(shade));
}

TEST(BlockElements, FullBlockRoundsUpAndHalvesOfStackedCellsLeaveNoGap) {
    const QSizeF cell(7.5, 15.5);
    QImage image = blank(40, 50);
    {
        // The inner block ends this painter before the image is replaced below; an image must not
        // be swapped out under an active painter.
        QPainter p(&image);
        paintBlockElement(p, 0x2588, QPointF(10.25, 4), cell, kInk);
    }
    // The corners given are inclusive. The right edge is 10.25 + 7.5 = 17.75, which makes column
    // 17 the last one, and the bottom edge is 4 + 15.5 = 19.5, which makes row 19 the last.
    EXPECT_EQ(ink(image, kInk).bounds, QRect(QPoint(10, 4), QPoint(17, 19)));

    image = blank(40, 50);
    {
        QPainter p(&image);
        // The two cells share the edge y = 15.5, which runs through row 15. The lower half starts
        // at 7.75 and the upper half ends at 23.25, so rows 8 to 22 have to be solid, row 15
        // included.
        paintBlockElement(p, 0x2584, QPointF(10, 0), cell, kInk);
        paintBlockElement(p, 0x2580, QPointF(10, 15.5), cell, kInk);
    }
    // The lower half of one cell and the upper half of the next meet.
    for (int y = 8; y < 23; ++y) EXPECT_EQ(image.pixel(12, y), kInk) << y;
}

TEST(BoxDrawing, LinesOfNeighbouringCellsMeetAndCornersStayInTheirCell) {
    const QSizeF cell(7.5, 15.5);
    // A frame of three by three cells: corners, edges, a cross in the middle.
    const char32_t frame[3][3] = {{0x250C, 0x252C, 0x2510}, {0x251C, 0x253C, 0x2524}, {0x2514, 0x2534, 0x2518}};
    QImage image = blank(60, 70);
    {
        QPainter p(&image);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_TRUE(paintBoxDrawing(
                    p, frame[row][column], QPointF(5 + column * cell.width(), 5 + row * cell.height()), cell, kInk, 1));
    }
    // The middle column's vertical line runs unbroken from the first row's
    // centre to the last's, and so does the middle row's horizontal one.
    const int x = static_cast<int>(std::floor(5 + 1.5 * cell.width() - 0.5));
    // Half of the one-pixel thickness is taken off the centre: 5 + 1.5 * 15.5 - 0.5 = 27.75, hence
    // row 27. The column above follows in the same way from 15.75, hence 15.
    const int y = static_cast<int>(std::floor(5 + 1.5 * cell.height() - 0.5));
    // Covers rows 13 to 42, just inside the centres of the first and last rows at 12.75 and 43.75.
    // What happens exactly at the ends, where the line meets the outer frame, is left open.
    for (int at = static_cast<int>(5 + cell.height() / 2) + 1; at < 5 + 2.5 * cell.height() - 1; ++at)
        EXPECT_EQ(image.pixel(x, at), kInk) << at;
    for (int at = static_cast<int>(5 + cell.width() / 2) + 1; at < 5 + 2.5 * cell.width() - 1; ++at)
        EXPECT_EQ(image.pixel(at, y), kInk) << at;
    // A rounded corner draws inside its cell only; a letter is the font's.
    image = blank(60, 70);
    {
        QPainter p(&image);
        EXPECT_TRUE(paintBoxDrawing(p, 0x256D, QPointF(10, 10), cell, kInk, 1));
        EXPECT_FALSE(paintBoxDrawing(p, U'a', QPointF(30, 10), cell, kInk, 1));
        EXPECT_FALSE(paintBoxDrawing(p, 0x2591, QPointF(30, 10), cell, kInk, 1));
    }
    // The letter and the shade were offered at x = 30, outside the rectangle checked below. Any
    // ink left by a refused character would therefore widen the bounds and fail the test.
    const QRect bounds = ink(image, kInk).bounds;
    EXPECT_FALSE(bounds.isNull());
    // The 7.5 x 15.5 cell is allowed its size rounded up to whole pixels, 8 x 16.
    EXPECT_TRUE(QRect(10, 10, 8, 16).contains(bounds))
        << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
}

TEST(PauseSymbol, TwoBarsCentredInTheCell) {
    QImage image = blank(60, 60);
    {
        QPainter p(&image);
        paintPause(p, QPointF(20, 30), QSizeF(8, 17), kInk);
    }
    // The bars are 2 x 8 pixels with one empty column, 24, between them. The cell covers rows 30
    // to 46, so the 9 rows left over split into 5 above and 4 below. The total of 32 leaves no ink
    // for the gap.
    EXPECT_EQ(testing::countColor(image, QRect(22, 35, 2, 8), kInk), 16);
    EXPECT_EQ(testing::countColor(image, QRect(25, 35, 2, 8), kInk), 16);
    EXPECT_EQ(ink(image, kInk).count, 32);
    EXPECT_EQ(ink(image, kInk).bounds, QRect(QPoint(22, 35), QPoint(26, 42)));
}

class PainterTest : public ::testing::Test {
protected:
    // Must stay declared before painter: members are initialised in declaration order, and the
    // painter is built from this reference.
    const theme::TerminalTheme& theme = theme::kTerminalThemes.front().colors;
    TerminalPainter painter{1.0, testing::testStyle(), theme};

    // Repeated calls within a test share the fixture's painter, so glyphs cached by one call are
    // there for the next.
    QImage paint(const BufferLine& line, QPointF at = QPointF(0, 0)) {
        QImage image = blank(200, 40);
        QPainter p(&image);
        painter.paintLine(p, at, line, line.length());
        return image;
    }
    // Floors each edge separately instead of rounding the width once, so that neighbouring
    // rectangles meet without a gap or an overlap. With a width of 7.8, column 0 covers pixels 0
    // to 6 and column 1 covers 7 to 14.
    QRect cellRect(int column, int cells = 1) {
        const QSizeF cell = painter.cellSize();
        const int left = static_cast<int>(std::floor(column * cell.width()));
        const int right = static_cast<int>(std::floor((column + cells) * cell.width()));
        return QRect(left, 0, right - left, static_cast<int>(cell.height()));
    }
};

TEST_F(PainterTest, CellHeightIsTheLineHeightInWholePixels) {
    const QSizeF cell = painter.cellSize();
    EXPECT_EQ(cell.height(), 16);  // 13 x 1.2 = 15.6, rounded up
    EXPECT_GT(cell.width(), 7);
    EXPECT_LT(cell.width(), 8.5);
}

TEST_F(PainterTest, EmptyCellGetsItsBackgroundAndNoGlyph) {
    BufferLine line(3);
    // Content 0 is a cell without a character; its background still has to be painted.
    line.setCell(1, CursorStyle{0, CellColor::rgb | 0x00FF00, 0}, 0);
    const QImage image = paint(line);
    const QRect r = cellRect(1);
    EXPECT_EQ(testing::countColor(image, r, 0xFF00FF00), r.width() * r.height());
    // The fill reaches one pixel into the next cell, no further.
    EXPECT_EQ(image.pixel(r.right() + 1, 4), 0xFF00FF00u);
    // QRect::right() is the last column inside the rectangle, so right() + 1 is the next cell's
    // first column and right() + 2 its second.
    EXPECT_EQ(image.pixel(r.right() + 2, 4), kBlack);
    EXPECT_EQ(image.pixel(r.left() - 1, 4), kBlack);
}

TEST_F(PainterTest, InverseCellWithDefaultColoursIsForegroundFilledWithABackgroundGlyph) {
    BufferLine line(2);
    line.setCell(0, CursorStyle{0, 0, CellFlags::inverse}, cellContent(U'M', 1));
    const QImage image = paint(line);
    const QRect r = cellRect(0);
    // Both colour words are 0, so the swap has to work on the theme's own colours. The OR makes
    // them opaque, as the image's pixels are.
    EXPECT_GT(testing::countColor(image, r, theme.foreground | 0xFF000000), 0);
    EXPECT_GT(testing::countColor(image, r, theme.background | 0xFF000000), 0);
    // No black left means the fill reached the whole cell. This needs a theme whose background is
    // not pure black, since glyph pixels in that colour are required just above.
    EXPECT_EQ(testing::countColor(image, r, kBlack), 0);
}

TEST_F(PainterTest, DoubleWidthCellIsFilledAcrossTwoCellsAndTheNextCellIsTwoFurther) {
    BufferLine line(4);
    line.setCell(0, CursorStyle{0, CellColor::rgb | 0x00FF00, 0}, cellContent(0x6F22, 2));
    // The second half of a wide character is a cell of its own with content 0. It must not wipe
    // out the part of the glyph that reaches into it.
    line.setCell(1, CursorStyle{0, CellColor::rgb | 0x00FF00, 0}, 0);
    line.setCell(2, CursorStyle{CellColor::rgb | 0xFF0000, 0, 0}, cellContent(U'x', 1));
    const QImage image = paint(line);
    const QRect wide = cellRect(0, 2);
    EXPECT_EQ(image.pixel(wide.right() + 1, 1), 0xFF00FF00u);
    EXPECT_EQ(image.pixel(wide.right() + 2, 1), kBlack);
    // The wide glyph has ink in both of its cells; the x in the third.
    const auto inkIn = [&](const QRect& r, QRgb background) {
        // Ink is whatever differs from the background, so partly covered pixels at the edge of a
        // stroke count too.
        return r.width() * r.height() - testing::countColor(image, r, background);
    };
    EXPECT_GT(inkIn(cellRect(0), 0xFF00FF00), 5);
    EXPECT_GT(inkIn(cellRect(1), 0xFF00FF00), 5);
    EXPECT_GT(inkIn(cellRect(2), kBlack), 5);
}

TEST_F(PainterTest, UnderlinedSpaceShowsItsUnderlineAndAPlainSpaceNothing) {
    BufferLine line(2);
    line.setCell(0, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, CellFlags::underline}, cellContent(U' ', 1));
    line.setCell(1, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, 0}, cellContent(U' ', 1));
    const QImage image = paint(line);
    // A space has no strokes, so white pixels in this cell can only come from the underline. The
    // next cell being wholly black also shows that the underline stops at its own cell.
    EXPECT_GT(testing::countColor(image, cellRect(0), 0xFFFFFFFF), 2);
    EXPECT_EQ(testing::countColor(image, cellRect(1), kBlack), cellRect(1).width() * cellRect(1).height());
}

TEST_F(PainterTest, RecordSymbolIsShownAsABlackCircleAndFaintHalvesTheAlpha) {
    BufferLine record(1), circle(1), bright(1), faint(1);
    record.setCell(0, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, 0}, cellContent(0x23FA, 1));
    circle.setCell(0, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, 0}, cellContent(0x25CF, 1));
    const QImage recorded = paint(record);
    EXPECT_EQ(recorded, paint(circle));
    // Two empty images would be equal as well, so this makes sure that something was drawn.
    EXPECT_GT(testing::countColor(recorded, cellRect(0), 0xFFFFFFFF), 4);

    bright.setCell(0, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, 0}, cellContent(U'M', 1));
    faint.setCell(0, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, CellFlags::faint}, cellContent(U'M', 1));
    const auto brightest = [](const QImage& image) {
        int max = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) max = std::max(max, qRed(image.pixel(x, y)));
        return max;
    };
    EXPECT_EQ(brightest(paint(bright)), 255);
    // White at half alpha over black gives 255 / 2 = 127.5; the limit of 129 leaves room for
    // rounding.
    EXPECT_LE(brightest(paint(faint)), 129);
}

TEST_F(PainterTest, GlyphsAreCachedByWhatTheyDraw) {
    BufferLine line(6);
    const CursorStyle red{CellColor::rgb | 0xFF0000, 0, 0};
    const CursorStyle blue{CellColor::rgb | 0x0000FF, 0, 0};
    line.setCell(0, red, cellContent(U'a', 1));
    line.setCell(1, red, cellContent(U'a', 1));
    line.setCell(2, blue, cellContent(U'a', 1));
    line.setCell(3, CursorStyle{red.foreground, 0, CellFlags::bold}, cellContent(U'a', 1));
    // Background and blink draw no different glyph.
    line.setCell(4, CursorStyle{red.foreground, CellColor::named | 2, CellFlags::blink}, cellContent(U'a', 1));
    line.setCell(5, red, cellContent(U'e', 1));
    // Joins a combining acute accent to the e in cell 5. Cells 0, 1 and 4 share one entry, while
    // cells 2, 3 and 5 need one each, which makes four.
    ASSERT_TRUE(line.appendJoined(5, 0x0301));
    paint(line);
    // red a, blue a, bold red a, red e with its accent.
    EXPECT_EQ(painter.cache().size(), 4u);
}

// How one cell is drawn: its style, the painter's text scale and the pixel
// ratio of the image.
struct Look {
    const char* name;
    CursorStyle style;
    double scale = 1.0;
    double dpr = 1.0;
};

QImage paintCell(TerminalPainter& painter, const Look& look) {
    // Set on every call, so that a painter used for several looks does not keep the scale of the
    // previous one.
    painter.setTextScaler(look.scale);
    BufferLine line(1);
    line.setCell(0, look.style, cellContent(U'a', 1));
    // The image grows with the ratio and so stays 40 x 40 in logical units: a ratio of 2 gives 80
    // x 80 pixels. The ratio must be set before the QPainter is opened, which takes its scaling
    // from the device.
    QImage image = blank(static_cast<int>(40 * look.dpr), static_cast<int>(40 * look.dpr));
    image.setDevicePixelRatio(look.dpr);
    QPainter p(&image);
    painter.paintLine(p, QPointF(0, 0), line, 1);
    return image;
}

TEST_F(PainterTest, CellsDifferingInOneAttributeAreEachDrawnAsByAFreshPainter) {
    const CursorStyle red{CellColor::rgb | 0xFF0000, 0, 0};
    const Look plain{"plain", red};
    const Look others[] = {
        {"colour", CursorStyle{CellColor::rgb | 0x0000FF, 0, 0}},
        {"bold", CursorStyle{red.foreground, 0, CellFlags::bold}},
        {"italic", CursorStyle{red.foreground, 0, CellFlags::italic}},
        {"underline", CursorStyle{red.foreground, 0, CellFlags::underline}},
        {"faint", CursorStyle{red.foreground, 0, CellFlags::faint}},
        {"text scale", red, 1.5},
        {"pixel ratio", red, 1.0, 2.0},
    };
    TerminalPainter fresh(1.0, testing::testStyle(), theme);
    const QImage plainImage = paintCell(fresh, plain);
    for (const Look& other : others) {
        // One painter draws the plain cell, the other one, and the plain one
        // again: each as a painter that has drawn nothing else.
        TerminalPainter shared(1.0, testing::testStyle(), theme);
        EXPECT_EQ(paintCell(shared, plain), plainImage) << other.name;
        TerminalPainter freshOther(1.0, testing::testStyle(), theme);
        const QImage otherImage = paintCell(freshOther, other);
        // Without a visible difference, a cache that ignored the attribute would pass the
        // comparisons below. For the pixel ratio the images already differ in size.
        EXPECT_NE(otherImage, plainImage) << other.name;
        EXPECT_EQ(paintCell(shared, other), otherImage) << other.name;
        // Drawing the plain cell once more catches a layout of the other look being found under
        // the plain key.
        EXPECT_EQ(paintCell(shared, plain), plainImage) << other.name;
    }
}

TEST_F(PainterTest, GlyphsPushedOutOfTheCacheMidScreenAreLaidOutAgain) {
    BufferLine first(6);
    first.setCell(0, CursorStyle{CellColor::rgb | 0xFF0000, 0, 0}, cellContent(U'a', 1));
    first.setCell(1, CursorStyle{CellColor::rgb | 0x00FF00, 0, CellFlags::bold}, cellContent(U'b', 1));
    first.setCell(2, CursorStyle{CellColor::named | 4, 0, CellFlags::italic}, cellContent(U'c', 1));
    first.setCell(3, CursorStyle{CellColor::rgb | 0xFFFFFF, 0, CellFlags::underline}, cellContent(U' ', 1));
    first.setCell(4, CursorStyle{CellColor::rgb | 0xFFFF00, 0, 0}, cellContent(0x6F22, 2));
    const QImage before = paint(first);

    // More glyphs than the cache holds come between and push every glyph of
    // the first line out of it. Each has an accent joined to it: such glyphs
    // are found by their whole key, so that the first line's glyphs are
    // forgotten only because the cache dropped them.
    constexpr int kWidth = 200;
    // The division rounds down, and the extra line lifts the total above the limit: a limit of
    // 1000 would give 6 lines, or 1200 glyphs.
    const int lines = static_cast<int>(ParagraphCache::kMaxEntries) / kWidth + 1;
    QImage scratch = blank(20, 20);
    QPainter p(&scratch);
    for (int l = 0; l < lines; ++l) {
        BufferLine accents(kWidth);
        for (int c = 0; c < kWidth; ++c) {
            // A running number in the colour gives every cell a key of its own, since all of them
            // hold the same accented e.
            const std::uint32_t rgb = 0x400000u + static_cast<std::uint32_t>(l * kWidth + c);
            accents.setCell(c, CursorStyle{CellColor::rgb | rgb, 0, 0}, cellContent(U'e', 1));
            ASSERT_TRUE(accents.appendJoined(c, 0x0301));
        }
        painter.paintLine(p, QPointF(0, 0), accents, kWidth);
    }
    p.end();
    // Nearly all of these cells lie outside the 20-pixel image. This confirms that they were laid
    // out and cached all the same.
    ASSERT_EQ(painter.cache().size(), ParagraphCache::kMaxEntries);

    EXPECT_EQ(paint(first), before);
}

TEST(ParagraphCache, FindsAGlyphOnlyUnderItsOwnKey) {
    TextStyleOptions white;
    white.color = QColor(Qt::white);
    const TextStyle style = testing::testStyle().toTextStyle(white);
    const GlyphBox box{8, 16, 12, 1.0};
    // The key's fields are, in order, codepoint, joined marks, flags, colour, cells, text scale
    // and pixel ratio. Each case below changes exactly one of them, and the colour case changes a
    // single bit.
    const GlyphKey plain{U'a', {}, 0, 0xFFFFFFFF, 1, 1.0, 1.0};
    const struct {
        const char* name;
        GlyphKey key;
    } others[] = {
        {"codepoint", {U'b', {}, 0, 0xFFFFFFFF, 1, 1.0, 1.0}},
        {"joined", {U'a', U"\u0301", 0, 0xFFFFFFFF, 1, 1.0, 1.0}},
        {"flags", {U'a', {}, CellFlags::bold, 0xFFFFFFFF, 1, 1.0, 1.0}},
        {"colour", {U'a', {}, 0, 0xFFFFFFFE, 1, 1.0, 1.0}},
        {"alpha", {U'a', {}, 0, 0x80FFFFFF, 1, 1.0, 1.0}},
        {"cells", {U'a', {}, 0, 0xFFFFFFFF, 2, 1.0, 1.0}},
        {"text scale", {U'a', {}, 0, 0xFFFFFFFF, 1, 1.25, 1.0}},
        {"pixel ratio", {U'a', {}, 0, 0xFFFFFFFF, 1, 1.0, 2.0}},
    };
    for (const auto& other : others) {
        ParagraphCache cache;
        // The address identifies the entry in the checks that follow, so an entry must not move
        // when another is added.
        const GlyphLayout* plainLayout = &cache.performAndCacheLayout(QStringLiteral("a"), style, box, plain);
        ASSERT_EQ(cache.getLayoutFromCache(plain), plainLayout) << other.name;
        EXPECT_EQ(cache.getLayoutFromCache(other.key), nullptr) << other.name;
        const GlyphLayout* otherLayout = &cache.performAndCacheLayout(QStringLiteral("b"), style, box, other.key);
        EXPECT_NE(otherLayout, plainLayout) << other.name;
        // The two keys are looked up in turn, twice, so each look-up follows one for the other
        // key. A remembered last result returned without a full comparison would show up here.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(cache.getLayoutFromCache(other.key), otherLayout) << other.name;
            EXPECT_EQ(cache.getLayoutFromCache(plain), plainLayout) << other.name;
        }
    }
}

TEST(ParagraphCache, AGlyphJustLookedUpIsGoneOnceDroppedOrCleared) {
    TextStyleOptions white;
    white.color = QColor(Qt::white);
    const TextStyle style = testing::testStyle().toTextStyle(white);
    const GlyphBox box{8, 16, 12, 1.0};
    const auto key = [](char32_t cp) { return GlyphKey{cp, {}, 0, 0xFFFFFFFF, 1, 1.0, 1.0}; };
    const struct {
        const char* name;
        std::function<void(ParagraphCache&)> dropA;
    } cases[] = {
        {"dropped",
         [&](ParagraphCache& cache) {
             // Two more in a cache of two: the least recent, a, goes.
             cache.performAndCacheLayout(QStringLiteral("b"), style, box, key(U'b'));
             cache.performAndCacheLayout(QStringLiteral("c"), style, box, key(U'c'));
             EXPECT_EQ(cache.size(), 2u);
         }},
        {"cleared", [](ParagraphCache& cache) { cache.clear(); }},
    };
    for (const auto& c : cases) {
        ParagraphCache cache(2);
        cache.performAndCacheLayout(QStringLiteral("a"), style, box, key(U'a'));
        // Makes a the glyph found last, just before it is removed. A cache that remembers its last
        // result has to forget it too, or the next look-up would return a pointer to a dead entry.
        ASSERT_NE(cache.getLayoutFromCache(key(U'a')), nullptr) << c.name;
        c.dropA(cache);
        EXPECT_EQ(cache.getLayoutFromCache(key(U'a')), nullptr) << c.name;
        // Laid out again, it is the new entry that is found.
        const GlyphLayout* again = &cache.performAndCacheLayout(QStringLiteral("a"), style, box, key(U'a'));
        EXPECT_EQ(cache.getLayoutFromCache(key(U'a')), again) << c.name;
    }
}

TEST(ParagraphCache, DropsTheLeastRecentlyUsedPastItsLimit) {
    ParagraphCache cache;
    TextStyleOptions white;
    white.color = QColor(Qt::white);
    const TextStyle style = testing::testStyle().toTextStyle(white);
    const GlyphBox box{8, 16, 12, 1.0};
    // The code points count up from U+4E00 and must each fit one QChar. As 0x4E00 + 0x8A00 is
    // 0xD800, where the surrogates begin, this works only while kMaxEntries is below 0x8A00.
    const auto key = [](int i) { return GlyphKey{static_cast<char32_t>(0x4E00 + i), {}, 0, 0xFFFFFFFF, 1, 1.0, 1.0}; };
    for (int i = 0; i < static_cast<int>(ParagraphCache::kMaxEntries); ++i)
        cache.performAndCacheLayout(QString(QChar(0x4E00 + i)), style, box, key(i));
    ASSERT_EQ(cache.size(), ParagraphCache::kMaxEntries);
    // Looking the oldest up makes it the most recent: the next one goes.
    ASSERT_NE(cache.getLayoutFromCache(key(0)), nullptr);
    const int next = static_cast<int>(ParagraphCache::kMaxEntries);
    cache.performAndCacheLayout(QString(QChar(0x4E00 + next)), style, box, key(next));
    EXPECT_EQ(cache.size(), ParagraphCache::kMaxEntries);
    // Dropping by order of insertion would have removed key 0 here; the look-up above is what
    // tells the two policies apart.
    EXPECT_NE(cache.getLayoutFromCache(key(0)), nullptr);
    EXPECT_EQ(cache.getLayoutFromCache(key(1)), nullptr);
    EXPECT_NE(cache.getLayoutFromCache(key(next)), nullptr);
}

}  // namespace
}  // namespace vk::terminal::view
