#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace vk::widgets {

// One line of text cut with an ellipsis where it does not fit; unlike a
// QLabel it shrinks below its text's width.
class ElidedLabel : public QWidget {
public:
    // Where the text's colour comes from: the widget's palette, or the UI
    // theme's text or muted text colour (read when painting, so a new theme
    // shows at once).
    enum class Tone { Palette, Text, Muted };

    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setAlignment(Qt::Alignment alignment);
    void setTone(Tone tone);
    // A tooltip with the whole text while it is cut.
    void setToolTipWhenCut(bool on);
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Tone tone_ = Tone::Palette;
    bool toolTipWhenCut_ = false;
};

}  // namespace vk::widgets
