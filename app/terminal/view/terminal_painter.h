#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/qrgb.h>

#include "terminal/core/cell.h"
#include "terminal/view/palette_builder.h"
#include "terminal/view/paragraph_cache.h"
#include "terminal/view/terminal_style.h"
#include "theme/terminal_themes.h"

class QPainter;

namespace vk::terminal {
class BufferLine;
}

namespace vk::terminal::view {

// The lines under or through a run of cells.
enum class UnderlineStyle { None, Single, Double, Curly, Dotted, Dashed };
enum class CursorShape { Block, Underline, Beam, HollowBlock };

// Turns cells into pixels: cell backgrounds, glyphs from the cache, block
// elements and the pause symbol as exact rectangles, underlines and the
// cursor. Both terminal panes draw their cells with it: the raw pane from
// buffer lines, the grid pane cell by cell.
class TerminalPainter {
public:
    TerminalPainter(double textScaler, TerminalStyle style, theme::TerminalTheme theme);

    const theme::TerminalTheme& theme() const { return theme_; }
    // A different theme rebuilds the palette and empties the cache; an equal
    // one changes nothing.
    void setTheme(const theme::TerminalTheme& theme);
    double textScaler() const { return textScaler_; }
    void setTextScaler(double scaler);
    const TerminalStyle& textStyle() const { return style_; }
    void setTextStyle(const TerminalStyle& style);
    // The screen shown inverted: every cell is drawn as if its inverse flag
    // were toggled, and the screen's own background is the theme's
    // foreground.
    bool reverseVideo() const { return reverseVideo_; }
    void setReverseVideo(bool on) { reverseVideo_ = on; }
    QRgb screenBackground() const { return reverseVideo_ ? theme_.foreground : theme_.background; }
    // The installed fonts changed: measure again, lay every glyph out anew.
    void clearFontCache();

    // Width as the font advances; height the font size times the line-height
    // multiplier, rounded up to whole pixels so that rows tile without seams
    // and scrolling by lines moves whole pixels.
    QSizeF cellSize();
    // Distance of the baseline from the top of a cell.
    double baseline();
    const ColorPalette& colorPalette();
    // A colour word of a cell: default, named and palette entries, RGB.
    // Palette values past the last entry take the default.
    QRgb resolveColor(std::uint32_t word, QRgb defaultColor);

    // One buffer line with its first cell's top-left corner at `offset`;
    // cells at or past `maxCells` are left out. paintLine is the background
    // pass followed by the glyph pass, so that what goes between them (the
    // selection) lies under the text.
    void paintLine(QPainter& p, QPointF offset, const BufferLine& line, int maxCells);
    void paintLineBackground(QPainter& p, QPointF offset, const BufferLine& line, int maxCells);
    void paintLineGlyphs(QPainter& p, QPointF offset, const BufferLine& line, int maxCells);
    // The glyph of one cell in the given colour (the text under a solid cursor).
    void paintCellGlyph(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined, QRgb color);
    // The block cursor: filled when the view has focus, outlined otherwise.
    void paintCursor(QPainter& p, QPointF offset, bool focused);
    // A cursor of any shape over `cells` cells in `color`; a block is
    // outlined while the view has no focus.
    void paintCursor(QPainter& p, QPointF offset, bool focused, CursorShape shape, int cells, QRgb color);
    // The underline and, with `strike`, the line through the text, over the
    // cells from x0 to x1 of the row whose top is at `top`.
    void paintDecorations(QPainter& p, double x0, double x1, double top, UnderlineStyle underline, bool strike,
                          QRgb underlineColor, QRgb textColor);
    // The colour of faint text.
    static QRgb faint(QRgb color) { return qRgba(qRed(color), qGreen(color), qBlue(color), 128); }

    // Laid-out glyphs; exposed for inspection.
    const ParagraphCache& cache() const { return cache_; }

private:
    bool inverted(const CellData& cell) const { return ((cell.flags & CellFlags::inverse) != 0) != reverseVideo_; }
    QRgb glyphColor(const CellData& cell);
    // `dpr` is the device pixel ratio of the painter's device, read once for
    // many cells: asking the device is a virtual call.
    void paintGlyph(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined, QRgb color,
                    double dpr);
    void paintText(QPainter& p, QPointF origin, const CellData& cell, std::u32string_view joined, QRgb color,
                   double dpr);
    // Lays the glyph of `key` out and caches it; kept apart so that drawing
    // a cached glyph stays short.
    const GlyphLayout& layOutGlyph(const GlyphKey& key);
    void ensureMeasured();

    TerminalStyle style_;
    double textScaler_;
    theme::TerminalTheme theme_;
    bool reverseVideo_ = false;
    ParagraphCache cache_;
    std::optional<ColorPalette> colorPalette_;
    std::optional<QSizeF> cellSize_;
    double baseline_ = 0;
    // Of the font, in pixels: the underline below the baseline, the
    // strike-through above it, and their width.
    double underlinePos_ = 1, strikePos_ = 3, lineWidth_ = 1;
    // The text styles of the eight bold/italic/underline combinations, at
    // the current size, made on first use.
    std::optional<TextStyle> textStyles_[8];
};

// Block elements drawn as rectangles rather than font glyphs.
bool isBlockElement(char32_t cp);
inline constexpr char32_t kPauseSymbol = 0x23F8;

// Draws the block element `cp` (see isBlockElement) into the cell at
// `origin` of `cellSize`; pixel edges are the rectangles' edges rounded
// outwards.
void paintBlockElement(QPainter& p, char32_t cp, QPointF origin, QSizeF cellSize, QRgb color);
void paintPause(QPainter& p, QPointF origin, QSizeF cellSize, QRgb color);
// Draws the box-drawing line or rounded corner `cp` (U+2500 to U+257F, the
// straight lines and corners of light and heavy weight and the four arcs) so
// that it meets its neighbours' at the middle of the cell's edges; false for
// every other character, which is left to the font.
bool paintBoxDrawing(QPainter& p, char32_t cp, QPointF origin, QSizeF cellSize, QRgb color, double lineWidth);

}  // namespace vk::terminal::view
