/*
 * Checks how terminal colours become RGB values: the palette built from a theme, the resolving of
 * a cell's colour word against it, and the effect of a theme change on a painter's palette and
 * glyph cache.
 */
#include <gtest/gtest.h>

#include <QtGui/QPainter>

#include "terminal/core/cell.h"
#include "terminal/view/palette_builder.h"
#include "terminal/view/terminal_painter.h"
#include "view_test_support.h"

namespace vk::terminal::view {
namespace {

const theme::TerminalTheme& defaultTheme() { return theme::kTerminalThemes.front().colors; }

TEST(Palette, CubeGreyRampAndTheThemesSixteen) {
    const theme::TerminalTheme& t = defaultTheme();
    const ColorPalette palette = PaletteBuilder(t).build();
    // Index 67 is 16 + 36 * 1 + 6 * 2 + 3, so its levels 1, 2 and 3 give 95, 135 and 175. The grey
    // ramp is 8 + 10 * n, which ends at 238 (0xEE) for index 255.
    const struct {
        int index;
        QRgb expected;
    } cases[] = {
        {0, t.black},           {7, t.white},           {8, t.brightBlack},     {15, t.brightWhite},
        {16, qRgb(0, 0, 0)},    {21, qRgb(0, 0, 255)},  {196, qRgb(255, 0, 0)}, {231, qRgb(255, 255, 255)},
        {67, qRgb(95, 135, 175)},
        {232, qRgb(8, 8, 8)},   {255, qRgb(0xEE, 0xEE, 0xEE)},
    };
    for (const auto& c : cases) EXPECT_EQ(palette[static_cast<std::size_t>(c.index)], c.expected) << c.index;
}

TEST(Palette, ColourWordsResolveByTypeAndNothingPastThePaletteIsRead) {
    const theme::TerminalTheme& t = defaultTheme();
    TerminalPainter painter(1.0, testing::testStyle(), t);
    const QRgb fallback = qRgb(1, 2, 3);
    // A word of 0 names no colour, so the caller's fallback stands.
    EXPECT_EQ(painter.resolveColor(0, fallback), fallback);
    EXPECT_EQ(painter.resolveColor(CellColor::named | 1, fallback), t.red);
    EXPECT_EQ(painter.resolveColor(CellColor::palette | 196, fallback), qRgb(255, 0, 0));
    EXPECT_EQ(painter.resolveColor(CellColor::rgb | 0x123456, fallback), qRgb(0x12, 0x34, 0x56));
    // A word written by something other than the SGR parser may hold any value.
    EXPECT_EQ(painter.resolveColor(CellColor::palette | 256, fallback), fallback);
    EXPECT_EQ(painter.resolveColor(CellColor::named | 0xFFFFFF, fallback), fallback);
}

TEST(Palette, AnotherThemeRebuildsThePaletteAndTheSameThemeChangesNothing) {
    TerminalPainter painter(1.0, testing::testStyle(), defaultTheme());
    EXPECT_EQ(painter.colorPalette()[1], defaultTheme().red);
    QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
    // Only the first of the four cells has content, so painting the line leaves exactly one glyph
    // in the cache.
    BufferLine line(4);
    line.setCell(0, CursorStyle{CellColor::named | 1, 0, 0}, cellContent(U'x', 1));
    {
        QPainter p(&image);
        painter.paintLine(p, QPointF(0, 0), line, 4);
    }
    ASSERT_EQ(painter.cache().size(), 1u);

    // A copy has another address but equal values, so themes must be compared by value for the
    // cache to survive.
    painter.setTheme(theme::TerminalTheme(defaultTheme()));
    EXPECT_EQ(painter.cache().size(), 1u);

    const theme::TerminalTheme& other = theme::terminalThemeById(u"dracula").colors;
    painter.setTheme(other);
    EXPECT_EQ(painter.colorPalette()[1], other.red);
    // The cached x was laid out in the old theme's red, so keeping it would show a stale colour.
    EXPECT_EQ(painter.cache().size(), 0u);
}

}  // namespace
}  // namespace vk::terminal::view
