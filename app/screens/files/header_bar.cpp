/*
 * Builds the header bars: a fixed-height row for widgets with a line under it, and flat icon
 * buttons to put in it. headerButton() makes a button and leaves its look to
 * setHeaderButtonGlyph(), which owners call again to change the icon, label or colour.
 */
#include "screens/files/header_bar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kGlyphSize = 16;

}  // namespace

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    setFixedHeight(theme::AppTheme::kAppBarHeight);
    // The bottom margin of 1 keeps the pieces off the pixel row where paintEvent() draws the line.
    row_->setContentsMargins(8, 0, 4, 1);
    row_->setSpacing(4);
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(widgets::uiTheme().scheme.outlineVariant));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

QToolButton* headerButton(widgets::Glyph glyph, const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kGlyphSize, kGlyphSize));
    button->setCursor(Qt::PointingHandCursor);
    setHeaderButtonGlyph(button, glyph, label);
    return button;
}

void setHeaderButtonGlyph(QToolButton* button, widgets::Glyph glyph, const QString& label) {
    // The pixmap keeps this colour, so a theme change reaches the button only through another
    // call.
    const QColor color = QColor::fromRgba(widgets::uiTheme().scheme.onSurfaceVariant);
    button->setIcon(QIcon(widgets::glyphPixmap(glyph, kGlyphSize, color, button->devicePixelRatioF())));
    button->setToolTip(label);
    button->setAccessibleName(label);
}

}  // namespace vk::screens
