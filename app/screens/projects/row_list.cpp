/*
 * Shows a column of equally high rows, making row widgets as they come into view, and lets a row
 * be dragged to a new place. setRows takes a count and a factory; scrolling, resizing and showing
 * lead to updateShown, which makes the rows in view and drops the others. A row turns left button
 * events into a click or, once moved far enough, into beginDrag, dragTo and drop on its list,
 * which reports the move as row indexes through onDrop.
 */
#include "screens/projects/row_list.h"

#include <algorithm>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

QColor tint(QRgb color, float alpha) {
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(alpha);
    return c;
}

}  // namespace

RowView::RowView(const QString& key, int indent, bool draggable, QWidget* parent)
    : QWidget(parent), key_(key), draggable_(draggable) {
    setObjectName(QStringLiteral("row:") + key);
    setFixedHeight(kHeight);
    setContentsMargins(indent, 0, 4, 0);
    setAttribute(Qt::WA_Hover);
}

void RowView::setSelected(bool selected) {
    selected_ = selected;
    update();
}

// Null when the parent is not a RowList; such a row can still be clicked but not dragged.
RowList* RowView::list() const { return dynamic_cast<RowList*>(parentWidget()); }

void RowView::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter painter(this);
    if (selected_)
        painter.fillRect(rect(), tint(s.primary, 0.18f));
    else if (hovered_)
        painter.fillRect(rect(), tint(s.onSurface, 0.06f));
    // Laid over the selection or hover tint, so a dragged row keeps showing its state.
    if (dragging_) painter.fillRect(rect(), tint(s.primary, 0.10f));
}

void RowView::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RowView::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void RowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressPos_ = event->position().toPoint();
}

void RowView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !draggable_ || !(event->buttons() & Qt::LeftButton)) return;
    RowList* rows = list();
    if (!rows) return;
    const QPoint pos = event->position().toPoint();
    // A shorter movement stays a click, so a slightly unsteady press does not start a drag.
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        rows->beginDrag(this);
        update();
    }
    if (dragging_) rows->dragTo(mapTo(rows, pos));
}

void RowView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        update();
        // The drop may rebuild the rows, this one included.
        if (RowList* rows = list()) rows->drop(mapTo(rows, event->position().toPoint()));
        return;
    }
    // Releasing outside the row cancels the click.
    if (rect().contains(event->position().toPoint()) && onClick) onClick();
}

void RowView::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu) onContextMenu(event->globalPos());
}

namespace {

constexpr int kListMargin = 2;

}  // namespace

RowList::RowList(QWidget* parent) : QWidget(parent), indicator_(new QWidget(this)) {
    // The ParentChange event for the constructor's parent does not reach event() below, so the
    // filter is installed here.
    if (parent) parent->installEventFilter(this);
    indicator_->setObjectName(QStringLiteral("dropIndicator"));
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator_->setAutoFillBackground(true);
    QPalette p = indicator_->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(widgets::uiTheme().scheme.primary));
    indicator_->setPalette(p);
    indicator_->hide();
}

void RowList::setRows(int count, MakeRow make) {
    for (RowView* old : made_) {
        if (!old) continue;
        // Hidden at once but deleted later, because setRows can run inside a mouse handler of one
        // of these rows, as after a drop.
        old->hide();
        old->deleteLater();
    }
    count_ = count;
    make_ = std::move(make);
    // Must match count_ before the resize below, whose resizeEvent runs updateShown and indexes
    // made_ by row.
    made_ = QList<RowView*>(count, nullptr);
    updateGeometry();
    // A scroll area that resizes the list takes its new height at once.
    resize(width(), sizeHint().height());
    updateShown();
    indicator_->raise();
}

QList<RowView*> RowList::rows() const {
    QList<RowView*> out;
    for (RowView* row : made_)
        if (row) out << row;
    return out;
}

QSize RowList::sizeHint() const { return {0, 2 * kListMargin + count_ * RowView::kHeight}; }
QSize RowList::minimumSizeHint() const { return sizeHint(); }

int RowList::rowTop(int index) const { return kListMargin + index * RowView::kHeight; }

bool RowList::event(QEvent* event) {
    // The viewport around the list can grow without the list moving.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) parentWidget()->removeEventFilter(this);
    // ParentAboutToChange still sees the old parent and ParentChange the new one, so the filter
    // moves along with the list.
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

bool RowList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) updateShown();
    return QWidget::eventFilter(watched, event);
}

void RowList::moveEvent(QMoveEvent*) { updateShown(); }
void RowList::resizeEvent(QResizeEvent*) { updateShown(); }
void RowList::showEvent(QShowEvent*) { updateShown(); }

void RowList::updateShown() {
    // In a scroll area the list moves up inside its viewport as it scrolls.
    const QWidget* view = parentWidget();
    const int top = view ? std::max(0, -y()) : 0;
    const int height = view ? view->height() : this->height();
    // If rows were 20 high, top 50 and height 100 would give first 2 and last 8, so rows 2 to 7
    // are made, including those partly in view.
    const int first = std::max(0, (top - kListMargin) / RowView::kHeight);
    const int last = std::min(count_, (top + height - kListMargin) / RowView::kHeight + 1);
    for (int i = 0; i < count_; ++i) {
        RowView*& row = made_[i];
        const bool inView = i >= first && i < last;
        if (!inView) {
            // The dragged row stays even when scrolled out of view: it receives the mouse moves,
            // and drop looks up its index in made_.
            if (row && row != dragged_) {
                row->hide();
                row->deleteLater();
                row = nullptr;
            }
            continue;
        }
        if (!row && make_) {
            row = make_(i);
            row->setParent(this);
        }
        // The factory may return null; the slot stays empty and is asked for again on the next
        // pass.
        if (!row) continue;
        row->setGeometry(0, rowTop(i), width(), RowView::kHeight);
        // setParent leaves a widget hidden, so a new row needs this to appear.
        row->show();
    }
    indicator_->raise();
}

int RowList::dropIndexAt(int y) const {
    // The rows whose middle is above y.
    const int firstMiddle = rowTop(0) + RowView::kHeight / 2;
    if (y <= firstMiddle) return 0;
    // If rows were 20 high, the first middle would be 12: y 12 gives 0, 13 to 32 give 1, and 33
    // gives 2. Below the last middle the result is count_.
    return std::min(count_, (y - firstMiddle - 1) / RowView::kHeight + 1);
}

void RowList::beginDrag(RowView* row) { dragged_ = row; }

void RowList::dragTo(const QPoint& pos) {
    if (!dragged_) return;
    const int index = dropIndexAt(pos.y());
    // Two pixels high, centred on the edge between the rows it would drop between.
    indicator_->setGeometry(0, std::max(0, rowTop(index) - 1), width(), 2);
    indicator_->show();
    indicator_->raise();
}

void RowList::drop(const QPoint& pos) {
    if (!dragged_) return;
    // Looked up before endDrag, which clears dragged_ and may remove the row from made_ if it is
    // out of view.
    const int oldIndex = static_cast<int>(made_.indexOf(dragged_));
    const int newIndex = dropIndexAt(pos.y());
    endDrag();
    if (oldIndex >= 0 && onDrop) onDrop(oldIndex, newIndex);
    if (onDragEnded) onDragEnded();
}

void RowList::endDrag() {
    // Cleared before updateShown, so a row kept only for the drag can now be dropped.
    dragged_ = nullptr;
    indicator_->hide();
    updateShown();
}

}  // namespace vk::screens
