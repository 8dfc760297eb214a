#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QPainter;
class QTimer;

namespace vk::widgets {

// The small progress indicator of the screens: an arc that turns while the
// ring is shown, in the theme's primary colour unless told otherwise.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(int size = 16, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    bool isTurning() const;

    // Draws the ring into rect at a phase of the turn (0 to 359 degrees), for
    // views that paint their own rows.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, int phaseDegrees);
    // The phase for the current time: every ring turns in step.
    static int currentPhase();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer* timer_;
};

}  // namespace vk::widgets
