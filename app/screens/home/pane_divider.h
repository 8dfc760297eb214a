#pragma once

#include <functional>

#include <QtWidgets/QWidget>

namespace vk::screens {

// The 5-pixel strip between a side pane and the centre: a 1-pixel line in
// its middle, in the primary colour while the pointer is over it, and the
// column-resize pointer. A sideways drag reports each move's horizontal
// delta.
class PaneDivider : public QWidget {
public:
    explicit PaneDivider(std::function<void(double delta)> dragged, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(double)> dragged_;
    bool hovered_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
};

}  // namespace vk::screens
