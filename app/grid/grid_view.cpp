#include "grid/grid_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QTimer>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include "grid/grid_model.h"
#include "terminal/view/terminal_painter.h"

namespace vk::grid {
namespace {

// Lines a wheel notch (120 eighths of a degree) scrolls.
constexpr double kLinesPerNotch = 3;
// How far the pointer moves before a press becomes a drag.
constexpr double kDragDistance = 4;

std::optional<QString> familyOf(const theme::GridTheme& theme) {
    if (theme.fontFamily.isEmpty()) return std::nullopt;
    return theme.fontFamily;
}

}  // namespace

GridView::GridView(GridModel* model, GridCellMetrics metrics, theme::GridTheme theme, QWidget* parent)
    : QWidget(parent), model_(model), metrics_(metrics), theme_(std::move(theme)), paintLater_(new QTimer(this)) {
    paintLater_->setSingleShot(true);
    connect(paintLater_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    makeCellPainter();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    connect(model_, &GridModel::changed, this, &GridView::modelChanged);
}

GridView::~GridView() = default;

void GridView::makeCellPainter() {
    // Colours are the grid's own, given per cell; the terminal theme only
    // fills what the painter needs of one.
    theme::TerminalTheme colors;
    colors.background = theme_.background;
    colors.foreground = theme_.foreground;
    colors.cursor = theme_.cursor;
    colors.selection = theme_.selection;
    cells_ = std::make_unique<terminal::view::TerminalPainter>(
        1.0,
        GridCellMetrics::styleFor(familyOf(theme_), metrics_.fontSize, metrics_.lineHeight, theme_.fallbackFamilies),
        colors);
}

QSizeF GridView::cellArea() const {
    return QSizeF(std::max(0, width() - 2 * kPadding), std::max(0, height() - 2 * kPadding));
}

void GridView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    updateIfChanged();
}

void GridView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateIfChanged();
}

void GridView::setLook(GridCellMetrics metrics, theme::GridTheme theme) {
    metrics_ = metrics;
    theme_ = std::move(theme);
    makeCellPainter();
    clampTop();
    ensureHistory();
    update();
    reportSizeLater();
}

QSize GridView::gridSize() const { return metrics_.gridSizeFor(cellArea()); }

GridPainter GridView::painter() const {
    GridPainter p;
    p.model = model_;
    p.metrics = metrics_;
    p.theme = theme_;
    p.cells = cells_.get();
    p.origin = QPointF(kPadding, kPadding);
    p.focused = hasFocus();
    p.revision = model_->revision();
    p.topLine = topLine_;
    p.visibleRows = visibleRows();
    p.selectionAnchor = anchor_;
    p.selectionEnd = end_;
    const std::int64_t bottom = static_cast<std::int64_t>(topLine_) + p.visibleRows;
    // Hits carry the server's line numbers of now, which a stale picture's
    // are not: none is drawn on it.
    for (std::size_t k = 0; k < (model_->stale() ? 0 : matches_.size()); ++k) {
        const GridMatch& m = matches_[k];
        if (m.line < topLine_ || m.line >= bottom) continue;
        const GridLine* line = model_->line(m.line);
        if (!line) continue;
        if (static_cast<int>(k) == currentMatch_) p.currentHighlight = static_cast<int>(p.highlights.size());
        p.highlights.push_back(cellsOf(*line, m));
    }
    p.preedit = preedit_;
    return p;
}

void GridView::updateIfChanged() {
    if (!painter().shouldRepaint(last_)) return;
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : paintGapMs_;
    if (since >= paintGapMs_) {
        update();
    } else if (!paintLater_->isActive()) {
        paintLater_->start(static_cast<int>(paintGapMs_ - since));
    }
}

void GridView::setPaintGapMs(int ms) {
    if (ms == paintGapMs_) return;
    paintGapMs_ = ms;
    // A paint held back for the old gap is not held longer than the new one.
    if (paintLater_->isActive()) {
        paintLater_->stop();
        updateIfChanged();
    }
}

std::int32_t GridView::floorLine() const {
    if (const auto lines = model_->historyLines()) return -*lines;
    return std::min<std::int32_t>(model_->oldestHistory().value_or(0), 0);
}

void GridView::clampTop() {
    // Only a known length can say that the view is past the oldest line:
    // the lines held are dropped whenever the screen changes, unless the
    // model keeps the reader's picture.
    if (const auto lines = model_->historyLines()) topLine_ = std::max(topLine_, -*lines);
    topLine_ = std::min(topLine_, 0);
}

void GridView::modelChanged() {
    clampTop();
    followSeenLines();
    // The scroll waits for the history's length, or goes as far as the
    // picture holds.
    if (pendingScroll_ > 0 && (model_->historyLines() ||
                               (model_->stale() && model_->oldestHistory() && *model_->oldestHistory() < topLine_))) {
        const int lines = pendingScroll_;
        pendingScroll_ = 0;
        scrollLines(lines);
        return;
    }
    ensureHistory();
    updateIfChanged();
    const QSize fit = gridSize();
    if (fit.width() != model_->columns() || fit.height() != model_->rows()) reportSizeLater();
}

void GridView::scrollLines(int lines) {
    if (lines < 0) pendingScroll_ = 0;
    std::int64_t target = static_cast<std::int64_t>(topLine_) - lines;
    const std::int32_t floor = floorLine();
    if (lines > 0 && target < floor) {
        if (!model_->historyLines()) {
            // How far the history goes is asked for; the scroll goes on then.
            pendingScroll_ += static_cast<int>(floor - target);
        }
        target = std::min<std::int64_t>(topLine_, floor);
    }
    topLine_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, INT32_MIN, 0));
    syncPin();
    ensureHistory();
    updateIfChanged();
}

void GridView::scrollToBottom() {
    pendingScroll_ = 0;
    wheelRemainder_ = 0;
    if (topLine_ == 0) return;
    topLine_ = 0;
    syncPin();
    updateIfChanged();
}

void GridView::dropPicture() {
    seen_.reset();
    if (!model_->stale()) return;
    // A selection on the picture names its lines by the picture's numbers.
    anchor_.reset();
    end_.reset();
    model_->release();
}

void GridView::revealLine(std::int32_t line) {
    // The line is numbered as the server numbers it now: a stale picture
    // goes first.
    dropPicture();
    const int rows = visibleRows();
    if (line >= topLine_ && line < topLine_ + rows) return;
    const std::int64_t lower = model_->historyLines() ? -*model_->historyLines() : std::min<std::int64_t>(line, 0);
    topLine_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(line - rows / 2, std::min<std::int64_t>(lower, line), 0));
    pendingScroll_ = 0;
    syncPin();
    ensureHistory();
    updateIfChanged();
}

void GridView::syncPin() {
    const bool pinned = topLine_ < 0 || pendingScroll_ > 0;
    if (!pinned) dropPicture();
    model_->setPinned(pinned);
}

bool GridView::holds(std::int64_t from, std::int64_t to) const {
    if (const auto lines = model_->historyLines()) from = std::max<std::int64_t>(from, -*lines);
    for (std::int64_t n = from; n <= std::min<std::int64_t>(to, -1); ++n)
        if (!model_->historyLine(static_cast<std::int32_t>(n))) return false;
    return true;
}

bool GridView::holdsShownLines() const {
    return holds(static_cast<std::int64_t>(topLine_) - pendingScroll_,
                 static_cast<std::int64_t>(topLine_) + visibleRows() - 1);
}

void GridView::rememberSeenLines() {
    // The picture's lines nearest the view that say something: after the
    // release they are looked for where the server numbers them now.
    const auto& held = model_->history();
    std::vector<std::pair<std::int32_t, GridLine>> lines;
    const auto add = [&](std::int32_t n, const GridLine& line) {
        if (line.text().find_first_not_of(' ') != std::string::npos) lines.emplace_back(n, line);
    };
    for (auto it = held.lower_bound(topLine_); it != held.end() && lines.size() < kSeenLines; ++it)
        add(it->first, it->second);
    for (auto it = held.lower_bound(topLine_); it != held.begin() && lines.size() < kSeenLines;) {
        --it;
        add(it->first, it->second);
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    seen_.reset();
    if (!lines.empty()) seen_ = std::move(lines);
}

void GridView::followSeenLines() {
    if (!seen_ || model_->stale()) return;
    const auto oldest = model_->oldestHistory();
    if (!oldest) return;
    // Output only pushes lines up: they are now `shift` lines higher, the
    // smallest shift at which all of them are held and equal.
    const std::int32_t first = seen_->front().first;
    const std::int32_t last = seen_->back().first;
    for (std::int64_t shift = 0; shift <= kSeenShift && first - shift >= *oldest; ++shift) {
        const bool same = std::all_of(seen_->begin(), seen_->end(), [&](const auto& seen) {
            const GridLine* now = model_->historyLine(static_cast<std::int32_t>(seen.first - shift));
            return now && *now == seen.second;
        });
        if (!same) continue;
        const auto moved = [&](std::optional<GridPoint>& p) {
            if (p && p->line != INT32_MIN)
                p->line = static_cast<std::int32_t>(std::max<std::int64_t>(p->line - shift, INT32_MIN));
        };
        topLine_ = static_cast<std::int32_t>(std::max<std::int64_t>(topLine_ - shift, INT32_MIN));
        moved(anchor_);
        moved(end_);
        if (shift != 0 && anchor_ && end_) emit selectionChanged(*selectionStart(), *selectionEnd());
        seen_.reset();
        return;
    }
    // Every place they could be is held and they are in none (gone past the
    // server's oldest line, or moved farther than is looked): the
    // selection's numbers no longer name what it marked.
    if (holds(static_cast<std::int64_t>(first) - kSeenShift, last)) {
        seen_.reset();
        clearSelection();
    }
}

void GridView::ensureHistory() {
    if (topLine_ >= 0 && pendingScroll_ == 0) return;
    if (model_->stale()) {
        // The reader's picture stays while it has every line shown; a line
        // it lacks can only be asked for in the server's numbers of now.
        if (holdsShownLines()) return;
        if (!seen_) rememberSeenLines();
        model_->release();  // notifies: the view asks again from modelChanged
        return;
    }
    if (seen_) {
        const auto requests =
            model_->requestHistory(static_cast<std::int32_t>(std::max<std::int64_t>(
                                       static_cast<std::int64_t>(seen_->front().first) - kSeenShift, INT32_MIN)),
                                   seen_->back().first);
        for (const HistoryRequest& r : requests) emit historyWanted(r.fromLine, r.lines);
    }
    const int rows = std::max(1, visibleRows());
    // The page above is asked for too, so that scrolling on finds it held.
    const std::int64_t first = static_cast<std::int64_t>(topLine_) - pendingScroll_ - rows;
    const std::int64_t last = static_cast<std::int64_t>(topLine_) + rows - 1;
    const auto requests =
        model_->requestHistory(static_cast<std::int32_t>(std::max<std::int64_t>(first, INT32_MIN)),
                               static_cast<std::int32_t>(std::min<std::int64_t>(last, -1)));
    for (const HistoryRequest& r : requests) emit historyWanted(r.fromLine, r.lines);
}

std::optional<GridPoint> GridView::selectionStart() const {
    if (!anchor_ || !end_) return std::nullopt;
    return std::min(*anchor_, *end_);
}

std::optional<GridPoint> GridView::selectionEnd() const {
    if (!anchor_ || !end_) return std::nullopt;
    return std::max(*anchor_, *end_);
}

void GridView::setSelection(GridPoint anchor, GridPoint end) {
    anchor_ = anchor;
    end_ = end;
    updateIfChanged();
}

void GridView::clearSelection() {
    anchor_.reset();
    end_.reset();
    updateIfChanged();
}

void GridView::setMatches(std::vector<GridMatch> matches, int current) {
    matches_ = std::move(matches);
    currentMatch_ = current;
    updateIfChanged();
}

GridPoint GridView::cellAt(const QPointF& point) const {
    const double w = metrics_.cellWidth > 0 ? metrics_.cellWidth : 1;
    const double h = metrics_.cellHeight > 0 ? metrics_.cellHeight : 1;
    const auto row = static_cast<std::int64_t>(std::floor((point.y() - kPadding) / h));
    const int column = static_cast<int>(
        std::clamp(std::floor((point.x() - kPadding) / w), 0.0, std::max(0, model_->columns() - 1) * 1.0));
    return {static_cast<std::int32_t>(std::clamp<std::int64_t>(topLine_ + row, INT32_MIN, INT32_MAX)), column};
}

void GridView::reportSizeLater() {
    if (sizeReportQueued_) return;
    sizeReportQueued_ = true;
    // After the current layout pass, when the size has settled.
    QTimer::singleShot(0, this, [this] {
        sizeReportQueued_ = false;
        if (!isVisible()) return;
        const QSize fit = gridSize();
        if (fit.width() == model_->columns() && fit.height() == model_->rows() && sizeReported_) return;
        sizeReported_ = true;
        emit gridResized(fit.width(), fit.height());
    });
}

bool GridView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key goes to the program or the pane's own shortcuts first.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        // Tab and Backtab too: they are keys of the program, not focus moves.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void GridView::paintEvent(QPaintEvent*) {
    sincePaint_.start();
    QPainter p(this);
    last_ = painter();
    last_.paint(p, QSizeF(size()));
}

void GridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    clampTop();
    ensureHistory();
    reportSizeLater();
}

void GridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressAt_ = event->position();
    dragging_ = false;
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if (!dragging_) {
        const QPointF moved = event->position() - *pressAt_;
        if (std::hypot(moved.x(), moved.y()) < kDragDistance) return;
        dragging_ = true;
        anchor_ = cellAt(*pressAt_);
    }
    end_ = cellAt(event->position());
    updateIfChanged();
    emit selectionChanged(*selectionStart(), *selectionEnd());
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPointF at = *pressAt_;
    pressAt_.reset();
    if (dragging_) {
        dragging_ = false;
        if (anchor_ && end_) emit selectionChanged(*selectionStart(), *selectionEnd());
        return;
    }
    clearSelection();
    emit tapped(cellAt(at), event->modifiers());
}

void GridView::wheelEvent(QWheelEvent* event) {
    double lines = 0;
    if (!event->pixelDelta().isNull() && metrics_.cellHeight > 0)
        lines = event->pixelDelta().y() / metrics_.cellHeight;
    else
        lines = event->angleDelta().y() / 120.0 * kLinesPerNotch;
    wheelRemainder_ += lines;
    const double whole = std::trunc(wheelRemainder_);
    wheelRemainder_ -= whole;
    if (whole != 0) scrollLines(static_cast<int>(whole));
    event->accept();
}

void GridView::keyPressEvent(QKeyEvent* event) {
    // Qt delivers a key accepted; here it is the pane's to accept.
    event->ignore();
    emit keyPressed(event);
    if (!event->isAccepted()) QWidget::keyPressEvent(event);
}

void GridView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) emit textCommitted(event->commitString());
    preedit_ = event->preeditString();
    updateIfChanged();
    event->accept();
}

QVariant GridView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const double w = metrics_.cellWidth, h = metrics_.cellHeight;
        const int row = model_->cursorLine() - topLine_;
        return QRectF(kPadding + model_->cursorColumn() * w, kPadding + row * h, w, h).toRect();
    }
    case Qt::ImFont:
        return GridCellMetrics::fontFor(familyOf(theme_), metrics_.fontSize, theme_.fallbackFamilies);
    case Qt::ImSurroundingText:
        return QString();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

}  // namespace vk::grid
