#include "screens/files/header_bar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kGlyphSize = 16;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    updateToolTip();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 1, fontMetrics().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent*) { updateToolTip(); }

void ElidedLabel::updateToolTip() { setToolTip(shownText() == text_ ? QString() : text_); }

HeaderBar::HeaderBar(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    setFixedHeight(theme::AppTheme::kAppBarHeight);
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
    const QColor color = QColor::fromRgba(widgets::uiTheme().scheme.onSurfaceVariant);
    button->setIcon(QIcon(widgets::glyphPixmap(glyph, kGlyphSize, color, button->devicePixelRatioF())));
    button->setToolTip(label);
    button->setAccessibleName(label);
}

}  // namespace vk::screens
