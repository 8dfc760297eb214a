/*
 * Shapes cell texts with Qt's text layout and caches the glyphs with their offsets. shape()
 * shortens overlong text, looks in the ASCII table or a hash map, and calls layOut() on a miss.
 * layOut() registers the fonts Qt picked in a list that only grows, so font indexes in cached
 * shapes stay valid. Cached offsets depend on the constructor's font and cell width, so a change
 * of either needs a new object.
 */
#include "grid/grid_glyphs.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>

namespace vk::grid {
namespace {

// Distinct texts kept before the cache starts over.
constexpr std::size_t kMaxShapes = 4096;
constexpr std::size_t kMaxCellBytes = 64;

}  // namespace

GridGlyphs::GridGlyphs(const QFont& base, double cellWidth, double cellHeight) : cellWidth_(cellWidth) {
    // The style bits are the array index: 3 is bold and italic.
    for (int style = 0; style < 4; ++style) {
        QFont f = base;
        f.setWeight(style & Bold ? QFont::Bold : QFont::Normal);
        f.setItalic(style & Italic);
        variants_[static_cast<std::size_t>(style)] = f;
    }
    const QFontMetricsF fm(base);
    // The font's line centred in the cell.
    baseline_ = std::round((cellHeight - fm.height()) / 2 + fm.ascent());
    lineWidth_ = std::max(1.0, std::round(fm.lineWidth()));
    // Keeps the underline inside the cell: height 20, baseline 15 and line width 1 allow at most
    // 4. The inner max keeps the upper bound from dropping below the lower one, which std::clamp
    // requires.
    underline_ = std::clamp(std::round(fm.underlinePos()), 1.0, std::max(1.0, cellHeight - baseline_ - lineWidth_));
    strike_ = std::max(1.0, std::round(fm.strikeOutPos()));
}

int GridGlyphs::fontIndex(const QRawFont& font) {
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == font) return static_cast<int>(i);
    fonts_.push_back(font);
    return static_cast<int>(fonts_.size() - 1);
}

GridGlyphs::Shape GridGlyphs::layOut(std::string_view text, int style, int cells) {
    QTextLayout layout(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       variants_[static_cast<std::size_t>(style & 3)]);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    // Wide enough that the text does not wrap, since only this one line is created.
    line.setLineWidth(1e6);
    layout.endLayout();
    const double advance = line.naturalTextWidth();
    // An advance of 14 over two cells of 8 shifts by 1. A glyph wider than its cells gets a
    // negative shift and overhangs both sides equally.
    const double shift = (cells * cellWidth_ - advance) / 2;
    Shape shape;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const int font = fontIndex(run.rawFont());
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // Qt measures y from the top of the layout; taking off the ascent makes it relative to the
        // baseline.
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
            shape.push_back({font, indexes[i], QPointF(positions[i].x() + shift, positions[i].y() - line.ascent())});
    }
    return shape;
}

const GridGlyphs::Shape& GridGlyphs::shape(std::string_view text, int style, int cells) {
    style &= 3;
    // A cell's character and the few marks drawn on it; a server could join
    // any number of characters to one cell.
    if (text.size() > kMaxCellBytes) {
        // Steps back over UTF-8 continuation bytes so no character is split: a three-byte one
        // starting at byte 63 is dropped whole.
        std::size_t end = kMaxCellBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
        text = text.substr(0, end);
    }
    if (cells == 1 && text.size() == 1 && text[0] >= 0x20 && text[0] < 0x7f) {
        const std::size_t i = static_cast<std::size_t>(text[0] - 0x20);
        auto& ready = asciiReady_[static_cast<std::size_t>(style)][i];
        Shape& s = ascii_[static_cast<std::size_t>(style)][i];
        // A separate flag, because an empty shape is a valid result too.
        if (!ready) {
            s = layOut(text, style, 1);
            ready = true;
        }
        return s;
    }
    // Centring depends on the width, so wide texts have their own maps: bold over two cells uses 1
    // + 4 = 5.
    auto& cache = others_[static_cast<std::size_t>(style + (cells > 1 ? 4 : 0))];
    if (const auto it = cache.find(std::string(text)); it != cache.end()) return it->second;
    // Clearing ends the life of shapes returned from this map, so a caller must be done with one
    // before asking for the next.
    if (cache.size() >= kMaxShapes) cache.clear();
    return cache.emplace(std::string(text), layOut(text, style, std::max(1, cells))).first->second;
}

}  // namespace vk::grid
