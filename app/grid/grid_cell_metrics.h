#pragma once

#include <optional>

#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "terminal/view/terminal_style.h"

class QFont;

namespace vk::grid {

// The cell size of a terminal font, on whole device pixels.
struct GridCellMetrics {
    double cellWidth = 0;   // logical pixels
    double cellHeight = 0;  // logical pixels
    double fontSize = 0;    // pixels
    double lineHeight = 1;  // a factor of the font size

    // The cell of the family (none: "Menlo") with the fall-back families and
    // the platform's own, at `fontSize`: the cell the raw pane's painter
    // measures, so that both panes lay out the same columns and rows.
    static GridCellMetrics measure(const std::optional<QString>& family, double fontSize, double lineHeight,
                                   const QStringList& fallbacks = {});
    // The font style the metrics were measured with.
    static terminal::view::TerminalStyle styleFor(const std::optional<QString>& family, double fontSize,
                                                  double lineHeight, const QStringList& fallbacks = {});
    // The font the metrics were measured with.
    static QFont fontFor(const std::optional<QString>& family, double fontSize, const QStringList& fallbacks = {});

    // The columns (width) and rows (height) of cells that fit the area, each
    // held to 1..1000.
    QSize gridSizeFor(const QSizeF& area) const;

    friend bool operator==(const GridCellMetrics& a, const GridCellMetrics& b) {
        return a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight && a.fontSize == b.fontSize;
    }
};

}  // namespace vk::grid
