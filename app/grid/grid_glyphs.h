#pragma once

// Glyphs of cell texts, each placed on its own cells: a text is laid out once
// (Qt picks a fall-back font for characters the terminal font lacks) and its
// glyphs are centred on the cells the character covers, so a glyph whose
// advance is not the cell width never pushes the rest of the row off the
// grid.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QtCore/QPointF>
#include <QtGui/QFont>
#include <QtGui/QRawFont>

namespace vk::grid {

class GridGlyphs {
public:
    enum Style { Regular = 0, Bold = 1, Italic = 2 };  // bits

    struct Glyph {
        int font;        // index into font()
        quint32 index;   // glyph index in that font
        QPointF offset;  // from the cell's left edge on the baseline
    };
    using Shape = std::vector<Glyph>;

    // `base`: the terminal font at the metrics' size; `cellWidth`,
    // `cellHeight`: the cell size the glyphs are placed in.
    GridGlyphs(const QFont& base, double cellWidth, double cellHeight);

    // The glyphs of one cell's text (its character and the zero-width
    // characters joined to it, UTF-8) over `cells` cells.
    const Shape& shape(std::string_view text, int style, int cells);
    const QRawFont& font(int index) const { return fonts_[static_cast<std::size_t>(index)]; }

    // From the cell's top.
    double baseline() const { return baseline_; }
    double underlineOffset() const { return underline_; }  // below the baseline
    double strikeOffset() const { return strike_; }        // above the baseline
    double lineWidth() const { return lineWidth_; }

private:
    Shape layOut(std::string_view text, int style, int cells);
    int fontIndex(const QRawFont& font);

    std::array<QFont, 4> variants_;
    double cellWidth_;
    double baseline_ = 0, underline_ = 1, strike_ = 3, lineWidth_ = 1;
    std::vector<QRawFont> fonts_;
    // Printable ASCII in one cell, the usual case, without hashing.
    std::array<std::array<Shape, 95>, 4> ascii_;
    std::array<std::array<bool, 95>, 4> asciiReady_{};
    std::array<std::unordered_map<std::string, Shape>, 8> others_;  // by style and width
};

}  // namespace vk::grid
