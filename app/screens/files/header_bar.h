#pragma once

#include <QtWidgets/QWidget>

#include "widgets/glyphs.h"

class QHBoxLayout;
class QToolButton;

// The pieces of the explorer's and the file viewer's header bars.
namespace vk::screens {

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
