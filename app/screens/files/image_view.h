#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QGraphicsView>

class QGraphicsPixmapItem;

namespace vk::screens {

// An image fitted into the view without cropping and centred; the wheel
// zooms (from 0.8 to 2.5 times the fitted size) around the pointer and a
// drag pans.
class ImageView : public QGraphicsView {
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // The current scale relative to the fitted one.
    double zoom() const { return zoom_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fit();

    QGraphicsPixmapItem* item_;
    double zoom_ = 1.0;
};

}  // namespace vk::screens
