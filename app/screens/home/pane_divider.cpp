/*
 * Turns a left-button drag into a series of horizontal steps for the callback, which does the
 * resizing. A press sets the starting point, each move reports the distance since the previous
 * one, and the release ends the drag.
 */
#include "screens/home/pane_divider.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "screens/home/side_panes.h"
#include "widgets/ui_theme.h"

namespace vk::screens {

PaneDivider::PaneDivider(std::function<void(double)> dragged, QWidget* parent)
    : QWidget(parent), dragged_(std::move(dragged)) {
    setObjectName(QStringLiteral("paneDivider"));
    setFixedWidth(int(kPaneDividerWidth));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
}

void PaneDivider::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PaneDivider::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void PaneDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    // Global coordinates, because the strip itself moves as the panes are resized, which would
    // distort a position measured within it.
    lastX_ = event->globalPosition().x();
}

void PaneDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const double x = event->globalPosition().x();
    const double delta = x - lastX_;
    // Steps, not a total: a press at 100 followed by moves to 104 and 103 reports 4 and then -1.
    lastX_ = x;
    if (delta != 0) dragged_(delta);
}

void PaneDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void PaneDivider::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter p(this);
    p.fillRect(QRect(width() / 2, 0, 1, height()), QColor::fromRgba(hovered_ || dragging_ ? s.primary : s.outlineVariant));
}

}  // namespace vk::screens
