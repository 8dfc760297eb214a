#include "screens/projects/row_list.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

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

RowList* RowView::list() const { return dynamic_cast<RowList*>(parentWidget()); }

void RowView::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter painter(this);
    if (selected_)
        painter.fillRect(rect(), tint(s.primary, 0.18f));
    else if (hovered_)
        painter.fillRect(rect(), tint(s.onSurface, 0.06f));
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
    if (rect().contains(event->position().toPoint()) && onClick) onClick();
}

void RowView::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu) onContextMenu(event->globalPos());
}

RowList::RowList(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)), indicator_(new QWidget(this)) {
    layout_->setContentsMargins(0, 2, 0, 2);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    indicator_->setObjectName(QStringLiteral("dropIndicator"));
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator_->setAutoFillBackground(true);
    QPalette p = indicator_->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(widgets::uiTheme().scheme.primary));
    indicator_->setPalette(p);
    indicator_->hide();
}

void RowList::setRows(const QList<RowView*>& rows) {
    for (RowView* old : rows_) {
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    rows_ = rows;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        rows_[i]->setParent(this);
        layout_->insertWidget(static_cast<int>(i), rows_[i]);
        rows_[i]->show();
    }
    indicator_->raise();
}

int RowList::dropIndexAt(int y) const {
    int index = 0;
    for (RowView* row : rows_)
        if (row->geometry().center().y() < y) ++index;
    return index;
}

void RowList::beginDrag(RowView* row) { dragged_ = row; }

void RowList::dragTo(const QPoint& pos) {
    if (!dragged_) return;
    const int index = dropIndexAt(pos.y());
    const int y = index < rows_.size() ? rows_[index]->geometry().top()
                                       : (rows_.isEmpty() ? 0 : rows_.last()->geometry().bottom() + 1);
    indicator_->setGeometry(0, std::max(0, y - 1), width(), 2);
    indicator_->show();
    indicator_->raise();
}

void RowList::drop(const QPoint& pos) {
    if (!dragged_) return;
    const int oldIndex = static_cast<int>(rows_.indexOf(dragged_));
    const int newIndex = dropIndexAt(pos.y());
    endDrag();
    if (oldIndex >= 0 && onDrop) onDrop(oldIndex, newIndex);
    if (onDragEnded) onDragEnded();
}

void RowList::endDrag() {
    dragged_ = nullptr;
    indicator_->hide();
}

}  // namespace vk::screens
