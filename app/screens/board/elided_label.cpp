/*
 * Paints a single line of text, cut to whatever width the widget has at that moment. The hint asks
 * for the full text, yet the Ignored policy lets a layout give less.
 */
#include "screens/board/elided_label.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "widgets/ui_theme.h"

namespace vk::screens {

ElidedLabel::ElidedLabel(Tone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }

// Zero width lets a layout squeeze the label away completely, while the height still keeps room
// for one line.
QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(tone_ == Tone::Muted ? s.onSurfaceVariant : s.onSurface));
    painter.drawText(rect(), alignment_, shownText());
}

}  // namespace vk::screens
