#pragma once

#include <QtWidgets/QWidget>

namespace vk::screens {

// One line of text cut with an ellipsis when it does not fit; it shrinks
// below its text's width, unlike a QLabel.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The text as painted at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace vk::screens
