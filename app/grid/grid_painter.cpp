#include "grid/grid_painter.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QGlyphRun>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "grid/grid_colors.h"
#include "grid/grid_glyphs.h"
#include "grid/grid_model.h"
#include "unicode/char_width.h"
#include "wire/cell_flags.h"
#include "wire/utf8.h"

namespace vk::grid {
namespace {

namespace CF = wire::CellFlags;

constexpr double kSelectionOpacity = 0.45;
constexpr double kDimOpacity = 0.6;
constexpr double kCursorOpacity = 0.7;
constexpr double kHitOpacity = 0.45;
constexpr double kCurrentHitOpacity = 0.75;

enum class CursorShape { Block = 0, Underline = 1, Beam = 2, HollowBlock = 3, Hidden = 4 };

bool blankText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// Glyphs of one colour and font, drawn with one call.
struct Batch {
    QRgb color;
    int font;
    QList<quint32> indexes;
    QList<QPointF> positions;
};

class Batches {
public:
    void add(QRgb color, int font, quint32 index, QPointF at) {
        Batch* b = nullptr;
        for (Batch& x : batches_)
            if (x.color == color && x.font == font) b = &x;
        if (!b) b = &batches_.emplace_back(Batch{color, font, {}, {}});
        b->indexes.push_back(index);
        b->positions.push_back(at);
    }
    void draw(QPainter& p, const GridGlyphs& glyphs) {
        for (const Batch& b : batches_) {
            QGlyphRun run;
            run.setRawFont(glyphs.font(b.font));
            run.setGlyphIndexes(b.indexes);
            run.setPositions(b.positions);
            p.setPen(QColor::fromRgba(b.color));
            p.drawGlyphRun(QPointF(0, 0), run);
        }
    }

private:
    std::vector<Batch> batches_;
};

struct Colors {
    QColor fg, bg;
};

Colors colorsOf(const theme::GridTheme& theme, const wire::AttrDef& attr) {
    QColor fg = colorOf(theme, attr.fg, false);
    QColor bg = colorOf(theme, attr.bg, true);
    if (attr.flags & CF::Inverse) std::swap(fg, bg);
    if (attr.flags & CF::Dim) fg = withOpacity(fg, kDimOpacity);
    return {fg, bg};
}

// Underlines of every kind and the strike-through line over x0..x1.
void drawDecorations(QPainter& p, const GridGlyphs& glyphs, const wire::AttrDef& attr, const QColor& text,
                     const QColor& underline, double x0, double x1, double rowTop, double cellHeight) {
    const std::uint32_t f = attr.flags;
    const double lw = glyphs.lineWidth();
    const double baseline = rowTop + glyphs.baseline();
    const double bottom = rowTop + cellHeight - lw / 2;
    const double y = std::min(baseline + glyphs.underlineOffset() + lw / 2, bottom);
    const auto line = [&](double at, Qt::PenStyle style, QList<qreal> dashes = {}) {
        QPen pen(underline, lw, style, Qt::FlatCap);
        if (!dashes.isEmpty()) {
            pen.setDashPattern(dashes);
            double period = 0;
            for (qreal d : dashes) period += d * lw;
            // Patterns start on the grid, so neighbouring groups line up.
            pen.setDashOffset(std::fmod(x0, period) / lw);
        }
        p.setPen(pen);
        p.drawLine(QPointF(x0, at), QPointF(x1, at));
    };
    if (f & CF::Undercurl) {
        QPainterPath wave;
        const double amplitude = 1.5 * lw;
        const double mid = std::min(y, bottom - amplitude);
        const double half = 3 * lw;
        wave.moveTo(x0, mid);
        int k = 0;
        for (double x = x0; x < x1; x += half, ++k)
            wave.quadTo(x + half / 2, mid + (k % 2 ? amplitude : -amplitude) * 2, std::min(x + half, x1), mid);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(underline, lw));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        p.restore();
    } else if (f & CF::DoubleUnderline) {
        // Two lines with a line's width between them, moved up as far as
        // the cell's bottom needs.
        const double second = std::min(y + 2 * lw, bottom);
        line(second - 2 * lw, Qt::SolidLine);
        line(second, Qt::SolidLine);
    } else if (f & CF::DottedUnderline) {
        line(y, Qt::CustomDashLine, {1, 1});
    } else if (f & CF::DashedUnderline) {
        line(y, Qt::CustomDashLine, {3, 2});
    } else if (f & CF::Underline) {
        line(y, Qt::SolidLine);
    }
    if (f & CF::Strikeout) {
        p.setPen(QPen(text, lw));
        const double at = baseline - glyphs.strikeOffset() + lw / 2;
        p.drawLine(QPointF(x0, at), QPointF(x1, at));
    }
}

}  // namespace

void GridPainter::paint(QPainter& p, const QSizeF& size) const {
    const QColor background = QColor::fromRgb(theme.background);
    p.fillRect(QRectF(QPointF(0, 0), size), background);
    if (!model || !glyphs) return;
    const double w = metrics.cellWidth;
    const double h = metrics.cellHeight;
    if (!(w > 0) || !(h > 0)) return;

    const auto forEachGroup = [&](const GridLine& line, auto&& fn) {
        const auto& cells = line.cells;
        for (std::size_t a = 0; a < cells.size();) {
            std::size_t b = a + 1;
            while (b < cells.size() && cells[b].attr == cells[a].attr) ++b;
            fn(a, b);
            a = b;
        }
    };

    // Backgrounds of every row first, so no row's fill covers the glyphs of
    // the row above.
    for (int i = 0; i < visibleRows; ++i) {
        const GridLine* line = model->line(topLine + i);
        if (!line) continue;
        const double top = i * h;
        forEachGroup(*line, [&](std::size_t a, std::size_t b) {
            const QColor bg = colorsOf(theme, line->cells[a].attr).bg;
            if (bg != background) p.fillRect(QRectF(a * w, top, (b - a) * w, h), bg);
        });
        for (std::size_t k = 0; k < highlights.size(); ++k) {
            const GridHighlight& hit = highlights[k];
            if (hit.line != topLine + i || hit.endColumn <= hit.startColumn) continue;
            const bool current = static_cast<int>(k) == currentHighlight;
            const QRectF r(hit.startColumn * w, top, (hit.endColumn - hit.startColumn) * w, h);
            p.fillRect(r, withOpacity(QColor::fromRgb(theme.ansi[current ? 11 : 3]), current ? kCurrentHitOpacity
                                                                                                 : kHitOpacity));
            if (current) {
                p.setPen(QPen(QColor::fromRgb(theme.ansi[11]), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }

    Batches batches;
    for (int i = 0; i < visibleRows; ++i) {
        const GridLine* line = model->line(topLine + i);
        if (!line) continue;
        const double top = i * h;
        const double baseline = top + glyphs->baseline();
        forEachGroup(*line, [&](std::size_t a, std::size_t b) {
            const wire::AttrDef& attr = line->cells[a].attr;
            if (attr.flags & CF::Hidden) return;
            const Colors colors = colorsOf(theme, attr);
            const int style = (attr.flags & CF::Bold ? GridGlyphs::Bold : 0) |
                              (attr.flags & CF::Italic ? GridGlyphs::Italic : 0);
            const QRgb rgba = colors.fg.rgba();
            for (std::size_t c = a; c < b; ++c) {
                const GridCell& cell = line->cells[c];
                if (cell.text.empty() || blankText(cell.text)) continue;
                const int span = attr.flags & CF::WideChar ? 2 : 1;
                const double x = c * w;
                for (const GridGlyphs::Glyph& g : glyphs->shape(cell.text, style, span))
                    batches.add(rgba, g.font, g.index, QPointF(x + g.offset.x(), baseline + g.offset.y()));
            }
            if (attr.flags & (CF::Underline | CF::DoubleUnderline | CF::Undercurl | CF::DottedUnderline |
                              CF::DashedUnderline | CF::Strikeout)) {
                QColor underline = attr.underline ? colorOf(theme, *attr.underline, false) : colors.fg;
                if (attr.underline && (attr.flags & CF::Dim)) underline = withOpacity(underline, kDimOpacity);
                drawDecorations(p, *glyphs, attr, colors.fg, underline, a * w, b * w, top, h);
            }
        });
    }
    batches.draw(p, *glyphs);

    if (selectionAnchor && selectionEnd && model->columns() > 0) {
        const GridPoint start = std::min(*selectionAnchor, *selectionEnd);
        const GridPoint end = std::max(*selectionAnchor, *selectionEnd);
        const QColor fill = withOpacity(QColor::fromRgb(theme.selection), kSelectionOpacity);
        for (int i = 0; i < visibleRows; ++i) {
            const std::int32_t L = topLine + i;
            if (L < start.line || L > end.line) continue;
            const int from = L == start.line ? start.column : 0;
            const int to = L == end.line ? end.column : model->columns() - 1;
            if (to >= from) p.fillRect(QRectF(from * w, i * h, (to - from + 1) * w, h), fill);
        }
    }

    if (topLine != 0) return;
    const double cx = model->cursorColumn() * w;
    const double cy = model->cursorLine() * h;
    if (!preedit.isEmpty()) {
        // The composition replaces what is under it until it is committed.
        Batches text;
        const QColor fg = QColor::fromRgb(theme.foreground);
        double x = cx;
        const QByteArray utf8 = preedit.toUtf8();
        const std::string_view s(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        for (std::size_t at = 0; at < s.size();) {
            const std::size_t start = at;
            const char32_t ch = wire::next_char(s, at);
            const int span = unicode::wcwidth(ch) == 2 ? 2 : 1;
            p.fillRect(QRectF(x, cy, span * w, h), background);
            for (const GridGlyphs::Glyph& g : glyphs->shape(s.substr(start, at - start), 0, span))
                text.add(fg.rgba(), g.font, g.index, QPointF(x + g.offset.x(), cy + glyphs->baseline() + g.offset.y()));
            x += span * w;
        }
        text.draw(p, *glyphs);
        p.setPen(QPen(fg, glyphs->lineWidth()));
        const double y = cy + std::min(glyphs->baseline() + glyphs->underlineOffset(), h - 1.0);
        p.drawLine(QPointF(cx, y), QPointF(x, y));
        return;
    }
    if (!model->cursorVisible() || cy < -h || cy > size.height()) return;
    const QColor cursor = QColor::fromRgb(theme.cursor);
    switch (static_cast<CursorShape>(model->cursorShape())) {
    case CursorShape::Underline: p.fillRect(QRectF(cx, cy + h - 2, w, 2), cursor); break;
    case CursorShape::Beam: p.fillRect(QRectF(cx, cy, 2, h), cursor); break;
    case CursorShape::HollowBlock:
        p.setPen(QPen(cursor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(cx + 0.5, cy + 0.5, w - 1, h - 1));
        break;
    case CursorShape::Hidden: break;
    default: p.fillRect(QRectF(cx, cy, w, h), withOpacity(cursor, kCursorOpacity)); break;
    }
}

bool GridPainter::shouldRepaint(const GridPainter& old) const {
    const auto sameTheme = [](const theme::GridTheme& a, const theme::GridTheme& b) {
        return a.background == b.background && a.foreground == b.foreground && a.cursor == b.cursor &&
               a.fontFamily == b.fontFamily;
    };
    return model != old.model || revision != old.revision || topLine != old.topLine ||
           visibleRows != old.visibleRows || selectionAnchor != old.selectionAnchor ||
           selectionEnd != old.selectionEnd || !sameTheme(theme, old.theme) || !(metrics == old.metrics) ||
           highlights != old.highlights || currentHighlight != old.currentHighlight || preedit != old.preedit;
}

}  // namespace vk::grid
