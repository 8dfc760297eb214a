/*
 * Draws one picture of the grid in layers: the screen colour, then backgrounds and search hits for
 * each visible row, then the glyphs, the selection, and last the composed text or the cursor.
 * paint() sets up a pass object that refers to the picture and lives only for that call. Lines are
 * drawn in runs of cells with equal attributes, so colours and decorations are worked out once per
 * run, while glyphs go cell by cell through the shared terminal painter. shouldRepaint() compares
 * two pictures, so that a view can skip a paint that would change nothing.
 */
#include "grid/grid_painter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QtGui/QPainter>

#include "grid/grid_colors.h"
#include "grid/grid_model.h"
#include "terminal/core/cell.h"
#include "terminal/view/terminal_painter.h"
#include "unicode/char_width.h"
#include "wire/cell_flags.h"
#include "wire/terminal_modes.h"
#include "wire/utf8.h"

namespace vk::grid {
namespace {

namespace CF = wire::CellFlags;
using terminal::CellData;
using terminal::view::CursorShape;
using terminal::view::TerminalPainter;
using terminal::view::UnderlineStyle;

constexpr double kSelectionOpacity = 0.45;
constexpr double kHitOpacity = 0.45;
// The current hit is denser than the others, so it stands out among them.
constexpr double kCurrentHitOpacity = 0.75;
// A cell's character and the few marks drawn on it; a server could join any
// number of characters to one cell.
constexpr std::size_t kMaxCellBytes = 64;

// Scales the alpha the colour already has rather than replacing it: a half-transparent colour at
// 0.45 ends near 0.22.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

struct Colors {
    QRgb fg, bg;
};

// Under reverse video every cell is drawn as if its inverse flag were
// toggled.
Colors colorsOf(const theme::GridTheme& theme, const wire::AttrDef& attr, bool reverseVideo) {
    QRgb fg = colorOf(theme, attr.fg, false).rgba();
    QRgb bg = colorOf(theme, attr.bg, true).rgba();
    // An inverse cell under reverse video is not swapped, as the two cancel out. The swap comes
    // before the dimming, so that what is dimmed is the colour the text is really drawn in.
    if (((attr.flags & CF::Inverse) != 0) != reverseVideo) std::swap(fg, bg);
    if (attr.flags & CF::Dim) fg = TerminalPainter::faint(fg);
    return {fg, bg};
}

// A cell has one underline at most: with several flags set, the first one tested here wins, and
// the plain underline comes last.
UnderlineStyle underlineOf(std::uint32_t flags) {
    if (flags & CF::Undercurl) return UnderlineStyle::Curly;
    if (flags & CF::DoubleUnderline) return UnderlineStyle::Double;
    if (flags & CF::DottedUnderline) return UnderlineStyle::Dotted;
    if (flags & CF::DashedUnderline) return UnderlineStyle::Dashed;
    if (flags & CF::Underline) return UnderlineStyle::Single;
    return UnderlineStyle::None;
}

// A grid cell as the terminal painter reads one: its first character over
// one or two cells, bold and italic; the characters joined to it go into
// `joined`.
CellData cellDataOf(const GridCell& cell, std::u32string& joined) {
    std::string_view text(cell.text);
    if (text.size() > kMaxCellBytes) {
        // The cut must not split a UTF-8 character, so it moves back over continuation bytes. With
        // a three-byte character starting at byte 63, byte 64 is a continuation byte and the text
        // ends at 63. Reading text[end] is in range because the text is longer than the limit.
        std::size_t end = kMaxCellBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
        text = text.substr(0, end);
    }
    joined.clear();
    std::size_t at = 0;
    // An empty cell reads as a space; `at` then stays 0 and nothing is joined.
    const char32_t first = text.empty() ? U' ' : wire::next_char(text, at);
    while (at < text.size()) joined.push_back(wire::next_char(text, at));
    CellData data;
    data.flags = (cell.attr.flags & CF::Bold ? terminal::CellFlags::bold : 0) |
                 (cell.attr.flags & CF::Italic ? terminal::CellFlags::italic : 0);
    data.content = terminal::cellContent(first, cell.attr.flags & CF::WideChar ? 2 : 1);
    return data;
}

// Shape 4 does not get here, as cursor() returns before asking; other numbers not listed give a
// block.
CursorShape cursorShapeOf(int shape) {
    switch (shape) {
        case 1: return CursorShape::Underline;
        case 2: return CursorShape::Beam;
        case 3: return CursorShape::HollowBlock;
        default: return CursorShape::Block;
    }
}

}  // namespace

// One paint of a picture: the pieces it draws, in order.
struct GridPainterPass {
    const GridPainter& g;
    QPainter& p;
    TerminalPainter& cells;
    double w, h;
    bool reverseVideo;
    QRgb screen;  // the colour under cells that fill nothing of their own

    // Rows count from the top of the view, not in the model's line numbers.
    QPointF cellAt(int row, double column) const { return g.origin + QPointF(column * w, row * h); }
    // Left and right pixel edges of columns [a, b), as the raw pane's
    // backgrounds fall.
    QRect cellsRect(int row, int a, int b) const {
        const QPointF from = cellAt(row, a);
        // Both edges are rounded down from their exact positions, so neighbouring runs share an
        // edge with no gap or overlap. With cells 8.4 wide from x = 0, columns 0, 1 and 2 cover
        // pixels 0-8, 8-16 and 16-25; a rounded width added up per cell would drift from the
        // glyphs.
        const int left = static_cast<int>(std::floor(from.x()));
        const int right = static_cast<int>(std::floor(cellAt(row, b).x()));
        return QRect(left, static_cast<int>(std::floor(from.y())), right - left, static_cast<int>(h));
    }
    template <typename Fn>
    static void forEachGroup(const GridLine& line, Fn&& fn) {
        const auto& c = line.cells;
        for (std::size_t a = 0; a < c.size();) {
            // A run has at least one cell, so the loop moves on each time; a line without cells
            // calls `fn` not at all.
            std::size_t b = a + 1;
            while (b < c.size() && c[b].attr == c[a].attr) ++b;
            fn(static_cast<int>(a), static_cast<int>(b));
            a = b;
        }
    }

    void backgrounds(int row, const GridLine& line) {
        forEachGroup(line, [&](int a, int b) {
            const QRgb bg = colorsOf(g.theme, line.cells[static_cast<std::size_t>(a)].attr, reverseVideo).bg;
            // paint() has already filled the view with the screen colour, so only runs that differ
            // from it need a fill.
            if (bg != screen) p.fillRect(cellsRect(row, a, b), QColor::fromRgba(bg));
        });
    }

    void highlights(int row) {
        for (std::size_t k = 0; k < g.highlights.size(); ++k) {
            const GridHighlight& hit = g.highlights[k];
            // Empty ranges are skipped; cellsOf() returns one when a match lies outside its line.
            if (hit.line != g.topLine + row || hit.endColumn <= hit.startColumn) continue;
            // The index counts in this picture's list of hits, and -1 marks none as current.
            const bool current = static_cast<int>(k) == g.currentHighlight;
            const QRect r = cellsRect(row, hit.startColumn, hit.endColumn);
            const QColor hitColor = QColor::fromRgb(g.theme.ansi[current ? 11 : 3]);
            p.fillRect(r, withOpacity(hitColor, current ? kCurrentHitOpacity : kHitOpacity));
            if (current) {
                p.setPen(QPen(QColor::fromRgb(g.theme.ansi[11]), 1));
                p.setBrush(Qt::NoBrush);
                // The inset of half a pixel keeps the one-pixel outline inside the cells of the
                // hit.
                p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }

    void glyphs(int row, const GridLine& line) {
        std::u32string joined;
        forEachGroup(line, [&](int a, int b) {
            const wire::AttrDef& attr = line.cells[static_cast<std::size_t>(a)].attr;
            // Leaves out the whole run, its underline and strike included; the background has been
            // drawn already.
            if (attr.flags & CF::Hidden) return;
            const Colors colors = colorsOf(g.theme, attr, reverseVideo);
            for (int c = a; c < b; ++c) {
                const GridCell& cell = line.cells[static_cast<std::size_t>(c)];
                // A blank draws nothing: its background and lines are drawn by the run.
                if (cell.attr.flags & CF::WideCharSpacer || cell.text == " ") continue;
                const CellData data = cellDataOf(cell, joined);
                cells.paintCellGlyph(p, cellAt(row, c), data, joined, colors.fg);
            }
            const UnderlineStyle underline = underlineOf(attr.flags);
            const bool strike = attr.flags & CF::Strikeout;
            if (underline == UnderlineStyle::None && !strike) return;
            // An underline without a colour of its own takes the text colour, which colorsOf() has
            // already dimmed. Only a separate colour still needs dimming here, and the strike
            // keeps the text colour either way.
            QRgb color = attr.underline ? colorOf(g.theme, *attr.underline, false).rgba() : colors.fg;
            if (attr.underline && (attr.flags & CF::Dim)) color = TerminalPainter::faint(color);
            cells.paintDecorations(p, cellAt(row, a).x(), cellAt(row, b).x(), cellAt(row, 0).y(), underline, strike,
                                   color, colors.fg);
        });
    }

    void selection() {
        if (!g.selectionAnchor || !g.selectionEnd || g.model->columns() <= 0) return;
        // Points compare by line and then by column, so this gives reading order whichever way the
        // selection was dragged.
        const GridPoint start = std::min(*g.selectionAnchor, *g.selectionEnd);
        const GridPoint end = std::max(*g.selectionAnchor, *g.selectionEnd);
        const QColor fill = withOpacity(QColor::fromRgb(g.theme.selection), kSelectionOpacity);
        for (int i = 0; i < g.visibleRows; ++i) {
            const std::int32_t L = g.topLine + i;
            if (L < start.line || L > end.line) continue;
            const int from = L == start.line ? start.column : 0;
            const int to = L == end.line ? end.column : g.model->columns() - 1;
            if (to >= from) p.fillRect(cellsRect(i, from, to + 1), fill);
        }
    }

    // The composition replaces what is under it until it is committed.
    void preedit() {
        // The cursor's line serves as the view row, which holds only while topLine is 0; paint()
        // calls this in no other case.
        const int row = g.model->cursorLine();
        const int column = g.model->cursorColumn();
        const QByteArray utf8 = g.preedit.toUtf8();
        const std::string_view s(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        std::u32string none;
        int x = column;
        for (std::size_t at = 0; at < s.size();) {
            const char32_t ch = wire::next_char(s, at);
            // A character that is not two columns wide takes one, so `x` moves on with each
            // character.
            const int span = unicode::wcwidth(ch) == 2 ? 2 : 1;
            p.fillRect(cellsRect(row, x, x + span), QColor::fromRgb(g.theme.background));
            CellData data;
            data.content = terminal::cellContent(ch, span);
            cells.paintCellGlyph(p, cellAt(row, x), data, none, g.theme.foreground);
            x += span;
        }
        // One underline runs beneath the whole composition, from the cursor's column to where the
        // last character ended.
        cells.paintDecorations(p, cellAt(row, column).x(), cellAt(row, x).x(), cellAt(row, 0).y(),
                               UnderlineStyle::Single, false, g.theme.foreground, g.theme.foreground);
    }

    void cursor(const QSizeF& size) {
        const int row = g.model->cursorLine();
        const int column = g.model->cursorColumn();
        const QPointF at = cellAt(row, column);
        if (!g.model->cursorVisible() || g.model->cursorShape() == 4 || at.y() < -h || at.y() > size.height()) return;
        const GridLine* line = g.model->line(row);
        // The cursor may stand past the cells its line has, or on a line the model does not give.
        // It is then drawn one cell wide with no character in it.
        const GridCell* cell = line && column < static_cast<int>(line->cells.size())
                                   ? &line->cells[static_cast<std::size_t>(column)]
                                   : nullptr;
        const int span = cell && (cell->attr.flags & CF::WideChar) ? 2 : 1;
        const CursorShape shape = cursorShapeOf(g.model->cursorShape());
        cells.paintCursor(p, at, g.focused, shape, span, g.theme.cursor);
        // Under a solid block the character shows in the background colour.
        if (shape != CursorShape::Block || !g.focused || !cell || (cell->attr.flags & CF::Hidden)) return;
        std::u32string joined;
        // The block has just covered the character, so it is painted again on top.
        const CellData data = cellDataOf(*cell, joined);
        cells.paintCellGlyph(p, at, data, joined, g.theme.background);
    }
};

void GridPainter::paint(QPainter& p, const QSizeF& size) const {
    const bool reverseVideo = model && (model->mode() & wire::TerminalModeBits::ReverseVideo);
    const QRgb screen = reverseVideo ? theme.foreground : theme.background;
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgb(screen));
    if (!model || !cells) return;
    const double w = metrics.cellWidth;
    const double h = metrics.cellHeight;
    // Written as negations so that a NaN size is turned away along with zero and negative ones.
    if (!(w > 0) || !(h > 0)) return;
    GridPainterPass pass{*this, p, *cells, w, h, reverseVideo, screen};
    // Backgrounds of every row first, so no row's fill covers the glyphs of
    // the row above.
    for (int i = 0; i < visibleRows; ++i) {
        if (const GridLine* line = model->line(topLine + i)) pass.backgrounds(i, *line);
        pass.highlights(i);
    }
    for (int i = 0; i < visibleRows; ++i)
        if (const GridLine* line = model->line(topLine + i)) pass.glyphs(i, *line);
    // The fill is translucent and goes over the glyphs, so selected text shows through it.
    pass.selection();
    // Above the bottom position the view shows history, and neither cursor nor composition is
    // drawn.
    if (topLine != 0) return;
    if (!preedit.isEmpty())
        pass.preedit();
    else
        pass.cursor(size);
}

bool GridPainter::shouldRepaint(const GridPainter& old) const {
    const auto sameTheme = [](const theme::GridTheme& a, const theme::GridTheme& b) {
        return a.background == b.background && a.foreground == b.foreground && a.cursor == b.cursor &&
               a.fontFamily == b.fontFamily;
    };
    // The revision stands for the model's content, which is not compared line by line.
    return model != old.model || revision != old.revision || topLine != old.topLine || visibleRows != old.visibleRows ||
           selectionAnchor != old.selectionAnchor || selectionEnd != old.selectionEnd || !sameTheme(theme, old.theme) ||
           !(metrics == old.metrics) || highlights != old.highlights || currentHighlight != old.currentHighlight ||
           preedit != old.preedit || focused != old.focused || origin != old.origin || cells != old.cells;
}

}  // namespace vk::grid
