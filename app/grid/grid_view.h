#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "grid/grid_cell_metrics.h"
#include "grid/grid_model.h"
#include "grid/grid_painter.h"
#include "grid/grid_search.h"
#include "theme/terminal_themes.h"

namespace vk::terminal::view {
class TerminalPainter;
}

namespace vk::grid {

// The grid on screen: draws the model, scrolls into the history (asking the
// pane for the lines it is about to show), selects cells with the mouse,
// takes the keyboard and the input method for its pane, and tells the pane
// the grid size that fits it.
class GridView : public QWidget {
    Q_OBJECT
public:
    GridView(GridModel* model, GridCellMetrics metrics, theme::GridTheme theme, QWidget* parent = nullptr);
    ~GridView() override;

    // Line 0 is the top of the screen, negative lines are history.
    std::int32_t topLine() const { return topLine_; }
    int visibleRows() const { return gridSize().height(); }
    // Columns and rows that fit the view within its padding.
    QSize gridSize() const;
    // Room left free around the cells, as the raw pane leaves it.
    static constexpr int kPadding = 8;
    const GridCellMetrics& metrics() const { return metrics_; }
    const theme::GridTheme& theme() const { return theme_; }
    // New cells and colours (a settings change): drawn at once, and the grid
    // size that now fits is reported.
    void setLook(GridCellMetrics metrics, theme::GridTheme theme);

    // Scrolls by a number of lines, positive towards the history.
    void scrollLines(int lines);
    void scrollToBottom();
    // Scrolls so that the line shows, in the middle where it can.
    void revealLine(std::int32_t line);

    std::optional<GridPoint> selectionStart() const;
    std::optional<GridPoint> selectionEnd() const;
    void setSelection(GridPoint anchor, GridPoint end);
    void clearSelection();

    // The least time between two paints: a window thread starved of a core
    // paints a flood less often, so that it turns sooner. 0: every change
    // is painted at the next turn.
    void setPaintGapMs(int ms);

    // Search hits to draw, and the one that is current (-1: none).
    void setMatches(std::vector<GridMatch> matches, int current);
    const std::vector<GridMatch>& matches() const { return matches_; }
    int currentMatch() const { return currentMatch_; }
    const QString& preedit() const { return preedit_; }

    // The cell under a point of the view.
    GridPoint cellAt(const QPointF& point) const;
    // The picture the next paint draws.
    GridPainter painter() const;

signals:
    // The grid size that now fits the view: the first once shown, then each change.
    void gridResized(int columns, int rows);
    // History lines the view is about to show and the model lacks.
    void historyWanted(std::int32_t fromLine, int lines);
    // The selection, start first; emitted as it grows and when the drag ends.
    void selectionChanged(vk::grid::GridPoint start, vk::grid::GridPoint end);
    void tapped(vk::grid::GridPoint cell, Qt::KeyboardModifiers modifiers);
    // A key press for the pane, which arrives ignored: a receiver that takes
    // the key accepts it, and a key nobody accepts goes on as any unused key.
    // Receivers must be connected directly (the event lives only as long as
    // the emission).
    void keyPressed(QKeyEvent* event);
    // Text the input method committed.
    void textCommitted(const QString& text);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void makeCellPainter();
    // The cells' area: the view less its padding.
    QSizeF cellArea() const;
    void modelChanged();
    void reportSizeLater();
    void ensureHistory();
    // Pins the model while the view looks at the history.
    void syncPin();
    // Whether the model holds every history line from one to another (those
    // past the oldest the server has count as held), or that the view shows.
    bool holds(std::int64_t from, std::int64_t to) const;
    bool holdsShownLines() const;
    // Before a stale picture is released: some of its lines near the view.
    void rememberSeenLines();
    // After the release: finds those lines at their new numbers once they
    // are held again, and moves the view and the selection with them.
    void followSeenLines();
    // Releases a stale picture without following the reader's lines (the
    // view leaves them), and the selection made on it.
    void dropPicture();
    std::int32_t floorLine() const;
    void clampTop();
    void updateIfChanged();

    GridModel* model_;
    GridCellMetrics metrics_;
    theme::GridTheme theme_;
    // Draws the cells, as it does in the raw pane.
    std::unique_ptr<terminal::view::TerminalPainter> cells_;
    std::int32_t topLine_ = 0;
    double wheelRemainder_ = 0;
    // Lines the user scrolled up past what was known to exist; taken once
    // the history's length is learnt.
    int pendingScroll_ = 0;
    std::optional<GridPoint> anchor_, end_;
    // Lines of a released picture by their numbers in it, in order; matched
    // against the lines fetched anew, at most kSeenShift lines higher.
    static constexpr std::size_t kSeenLines = 8;
    static constexpr std::int64_t kSeenShift = 2 * GridModel::kHistoryBlock;
    std::optional<std::vector<std::pair<std::int32_t, GridLine>>> seen_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    std::vector<GridMatch> matches_;
    int currentMatch_ = -1;
    QString preedit_;
    bool sizeReportQueued_ = false;
    bool sizeReported_ = false;  // the first size is reported even when it is the model's
    GridPainter last_;
    int paintGapMs_ = 0;
    QElapsedTimer sincePaint_;
    QTimer* paintLater_;
};

}  // namespace vk::grid
