/*
 * Turns a font choice into the pixel size of one terminal cell, and an area into the grid that
 * fits it. The family is resolved by the same rule for the style that is measured and for the
 * QFont handed out. The result is a plain value that keeps no painter, so it must be measured
 * again when the font settings change.
 */
#include "grid/grid_cell_metrics.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFont>

#include "terminal/view/terminal_painter.h"
#include "theme/fonts.h"

namespace vk::grid {

QFont GridCellMetrics::fontFor(const std::optional<QString>& family, double fontSize, const QStringList& fallbacks) {
    // An empty family counts as none. The test must match the one in styleFor, or font and
    // measured cell would differ.
    const QString name = family && !family->isEmpty() ? *family : theme::defaultTerminalFamily();
    return theme::terminalFont(name, fontSize, fallbacks);
}

terminal::view::TerminalStyle GridCellMetrics::styleFor(const std::optional<QString>& family, double fontSize,
                                                        double lineHeight, const QStringList& fallbacks) {
    terminal::view::TerminalStyle style;
    style.fontSize = fontSize;
    style.height = lineHeight;
    style.fontFamily = family && !family->isEmpty() ? *family : theme::defaultTerminalFamily();
    style.fontFamilyFallback = fallbacks;
    return style;
}

GridCellMetrics GridCellMetrics::measure(const std::optional<QString>& family, double fontSize, double lineHeight,
                                         const QStringList& fallbacks) {
    terminal::view::TerminalPainter painter(1.0, styleFor(family, fontSize, lineHeight, fallbacks), {});
    const QSizeF cell = painter.cellSize();
    GridCellMetrics m;
    m.cellWidth = cell.width();
    m.cellHeight = cell.height();
    m.fontSize = fontSize;
    m.lineHeight = lineHeight;
    return m;
}

QSize GridCellMetrics::gridSizeFor(const QSizeF& area) const {
    const auto fit = [](double length, double cell) {
        // Negated so that a NaN cell size is caught along with zero and negative ones;
        // default-constructed metrics give a 1 by 1 grid.
        if (!(cell > 0)) return 1;
        // Clamped before the cast, so a huge quotient cannot overflow int. 805 over a cell of 8
        // gives 100; 5 over 8 floors to 0 and is raised to 1.
        return static_cast<int>(std::clamp(std::floor(length / cell), 1.0, 1000.0));
    };
    return {fit(area.width(), cellWidth), fit(area.height(), cellHeight)};
}

}  // namespace vk::grid
