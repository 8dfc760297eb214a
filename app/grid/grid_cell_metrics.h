#pragma once

#include <optional>

#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QFont;

namespace vk::grid {

// The cell size of a terminal font, on whole device pixels.
struct GridCellMetrics {
    double cellWidth = 0;   // logical pixels
    double cellHeight = 0;  // logical pixels
    double fontSize = 0;    // pixels
    double lineHeight = 1;  // a factor of the font size

    // The family (none: "Menlo") with the fall-back families and the
    // platform's own, at `fontSize`, measured over twenty letters M; a
    // device pixel ratio of 0 or less counts as 1.
    static GridCellMetrics measure(const std::optional<QString>& family, double devicePixelRatio, double fontSize,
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
