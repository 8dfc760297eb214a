#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include "grid/grid_cell_metrics.h"
#include "theme/terminal_themes.h"

class QPainter;

namespace vk::terminal::view {
class TerminalPainter;
}

namespace vk::grid {

class GridModel;
struct GridPainterPass;

// A cell of the view: its line (negative in the history) and column.
struct GridPoint {
    std::int32_t line = 0;
    int column = 0;
    friend auto operator<=>(const GridPoint&, const GridPoint&) = default;
};

// Cells of one line drawn as a search hit: columns [startColumn, endColumn).
struct GridHighlight {
    std::int32_t line = 0;
    int startColumn = 0;
    int endColumn = 0;
    friend bool operator==(const GridHighlight&, const GridHighlight&) = default;
};

// One picture of the grid, made for each paint: the model's lines from
// `topLine` on, with the selection, the search hits and the cursor. Its
// cells are drawn by the raw pane's painter, so that both panes draw a cell
// alike.
struct GridPainter {
    const GridModel* model = nullptr;
    GridCellMetrics metrics;
    theme::GridTheme theme;
    terminal::view::TerminalPainter* cells = nullptr;  // the view's; it outlives the picture
    // Where the top-left cell goes: the view's padding.
    QPointF origin;
    bool focused = true;
    std::uint64_t revision = 0;
    std::int32_t topLine = 0;
    int visibleRows = 0;
    std::optional<GridPoint> selectionAnchor;
    std::optional<GridPoint> selectionEnd;
    std::vector<GridHighlight> highlights;
    int currentHighlight = -1;
    // Text being composed in the input method, drawn at the cursor.
    QString preedit;

    void paint(QPainter& painter, const QSizeF& size) const;
    // Whether this picture differs from `old`.
    bool shouldRepaint(const GridPainter& old) const;
};

}  // namespace vk::grid
