/*
 * Draws an arc that turns with the clock. A timer does no more than ask for repaints; the angle
 * comes from the current time at each paint, so late or lost ticks never slow the turn. The timer
 * runs between the show and hide events, and views without a ring widget can call the static
 * drawing functions themselves.
 */
#include "widgets/progress_ring.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

constexpr int kFrameMs = 33;
constexpr int kTurnMs = 1000;
constexpr int kArcDegrees = 270;

}  // namespace

ProgressRing::ProgressRing(int size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool ProgressRing::isTurning() const { return timer_->isActive(); }

void ProgressRing::paint(QPainter& painter, const QRectF& rect, const QColor& color, int phaseDegrees) {
    // An eighth of the width, but at least 1.5: a 16 pixel ring gets a pen of 2, an 8 pixel one
    // 1.5.
    const qreal pen = qMax<qreal>(1.5, rect.width() / 8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The stroke lies half on each side of the arc, so the inset of half a pen keeps it inside
    // rect.
    const QRectF arc = rect.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    // Qt counts sixteenths of a degree, counter-clockwise; the ring turns
    // clockwise.
    painter.drawArc(arc, -phaseDegrees * 16, kArcDegrees * 16);
    painter.restore();
}

int ProgressRing::currentPhase() {
    // At 250 ms into the second this gives 250 * 360 / 1000 = 90 degrees, and at 999 ms 359, so
    // 360 is never reached.
    return static_cast<int>((QDateTime::currentMSecsSinceEpoch() % kTurnMs) * 360 / kTurnMs);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), color_.isValid() ? color_ : QColor::fromRgba(uiTheme().scheme.primary),
          currentPhase());
}

void ProgressRing::showEvent(QShowEvent*) { timer_->start(); }

void ProgressRing::hideEvent(QHideEvent*) { timer_->stop(); }

}  // namespace vk::widgets
