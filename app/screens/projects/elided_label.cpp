/*
 * Paints a single line of text, shortened at paint time to the widget's current width. The full
 * text is kept, so widening the widget brings the cut part back.
 */
#include "screens/projects/elided_label.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

namespace vk::screens {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    // The size hint depends on the text, so the layout has to be told as well as the painting.
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics m = fontMetrics();
    // A pixel of slack: the eliding measures a little differently.
    return {m.horizontalAdvance(text_) + 2, m.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

}  // namespace vk::screens
