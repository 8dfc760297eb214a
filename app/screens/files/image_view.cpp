/*
 * Shows one image scaled to the view, with a zoom on top. fit() sets the whole transform to the
 * fitted scale times zoom_, while wheelEvent() multiplies the present transform, so both must keep
 * zoom_ in step with it.
 */
#include "screens/files/image_view.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsPixmapItem>
#include <QtWidgets/QGraphicsScene>

namespace vk::screens {
namespace {

constexpr double kMinZoom = 0.8;
constexpr double kMaxZoom = 2.5;
constexpr double kZoomPerNotch = 1.1;

}  // namespace

ImageView::ImageView(QWidget* parent) : QGraphicsView(parent) {
    setScene(new QGraphicsScene(this));
    item_ = scene()->addPixmap(QPixmap());
    item_->setTransformationMode(Qt::SmoothTransformation);
    setFrameShape(QFrame::NoFrame);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setAlignment(Qt::AlignCenter);
    setBackgroundBrush(Qt::NoBrush);
}

void ImageView::setImage(const QImage& image) {
    item_->setPixmap(QPixmap::fromImage(image));
    scene()->setSceneRect(item_->boundingRect());
    zoom_ = 1.0;
    fit();
}

void ImageView::fit() {
    const QRectF bounds = item_->boundingRect();
    // Before the first setImage() the pixmap is empty, and the divisions below would be by zero.
    if (bounds.isEmpty()) return;
    const QSizeF area = viewport()->size();
    // The smaller ratio fits both sides: a 200 by 100 image in a 100 by 100 view gets 0.5, not 1.
    const double fitted = std::min(area.width() / bounds.width(), area.height() / bounds.height());
    setTransform(QTransform::fromScale(fitted * zoom_, fitted * zoom_));
    if (zoom_ == 1.0) centerOn(item_);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fit();
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120; finer devices give fractions.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    const double next = std::clamp(zoom_ * std::pow(kZoomPerNotch, notches), kMinZoom, kMaxZoom);
    // Taken from the clamped value: from 2.4 a notch would give 2.64, so zoom_ stops at 2.5 and
    // the view scales by about 1.04.
    const double factor = next / zoom_;
    zoom_ = next;
    scale(factor, factor);
    event->accept();
}

}  // namespace vk::screens
