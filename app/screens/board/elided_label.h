#pragma once

#include <QtWidgets/QWidget>

namespace vk::screens {

// One line of text cut with an ellipsis where it does not fit, in the
// theme's text colour or its muted one (read when painting, so a new theme
// shows at once).
class ElidedLabel : public QWidget {
public:
    enum class Tone { Normal, Muted };

    explicit ElidedLabel(Tone tone = Tone::Normal, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);
    const QString& text() const { return text_; }
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tone tone_;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace vk::screens
