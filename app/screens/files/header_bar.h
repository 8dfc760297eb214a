#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "widgets/glyphs.h"

class QHBoxLayout;
class QToolButton;

// The pieces of the explorer's and the file viewer's header bars.
namespace vk::screens {

// One line of text cut with an ellipsis at its end when it does not fit;
// the whole text is its tooltip then.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(const QColor& color);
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
    QColor color_;
};

// A bar of the app bar's height with a line along its bottom edge; its
// layout takes the bar's pieces.
class HeaderBar : public QWidget {
public:
    explicit HeaderBar(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

// An icon button of a header bar: the glyph in the secondary text colour,
// the label as its tooltip and accessible name.
QToolButton* headerButton(widgets::Glyph glyph, const QString& label, QWidget* parent);
void setHeaderButtonGlyph(QToolButton* button, widgets::Glyph glyph, const QString& label);

}  // namespace vk::screens
