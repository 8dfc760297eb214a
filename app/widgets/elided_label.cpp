/*
 * Paints a single line of text, shortened at the right to the widget's current width. The
 * shortened string is not stored: painting and the tooltip each work it out from the full text,
 * the font and the width. That is why a new text or a new size refreshes the tooltip too.
 */
#include "widgets/elided_label.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "widgets/ui_theme.h"

namespace vk::widgets {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    updateToolTip();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void ElidedLabel::setTone(Tone tone) {
    tone_ = tone;
    update();
}

void ElidedLabel::setToolTipWhenCut(bool on) {
    toolTipWhenCut_ = on;
    updateToolTip();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics m = fontMetrics();
    // A pixel of slack: the eliding measures a little differently.
    return {m.horizontalAdvance(text_) + 2, m.height()};
}

// Room for the ellipsis alone is enough, which lets a layout squeeze the label far below its size
// hint.
QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics m = fontMetrics();
    return {m.horizontalAdvance(QStringLiteral("…")) + 1, m.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    const theme::ColorScheme& s = uiTheme().scheme;
    QPainter painter(this);
    switch (tone_) {
        case Tone::Palette: painter.setPen(palette().color(foregroundRole())); break;
        case Tone::Text: painter.setPen(QColor::fromRgba(s.onSurface)); break;
        case Tone::Muted: painter.setPen(QColor::fromRgba(s.onSurfaceVariant)); break;
    }
    painter.drawText(rect(), alignment_, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent*) { updateToolTip(); }

void ElidedLabel::updateToolTip() {
    // The empty string removes an earlier tooltip once the text fits again.
    if (toolTipWhenCut_) setToolTip(shownText() == text_ ? QString() : text_);
}

}  // namespace vk::widgets
