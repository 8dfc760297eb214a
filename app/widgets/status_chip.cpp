/*
 * Turns a connection state into a colour and a label, and paints them as a dot with text beside
 * it. The chip stores only the state and looks up the style whenever it measures or paints, so
 * theme and language are read afresh each time. Measuring and painting share one font and the same
 * spacing constants and must stay in step, or the label is cut off.
 */
#include "widgets/status_chip.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "l10n/app_localizations.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

constexpr int kDot = 9;
constexpr int kGap = 5;

QFont chipFont() {
    QFont font;
    font.setPixelSize(11);
    return font;
}

}  // namespace

ConnStyle connStyle(net::ConnState state) { return connStyle(state, l10n::appL10n()); }

ConnStyle connStyle(net::ConnState state, const l10n::AppLocalizations& l10n) {
    const theme::StatusColors& c = uiTheme().status;
    switch (state) {
    case net::ConnState::Attached: return {QColor::fromRgba(c.attached), l10n.connectionAttached()};
    case net::ConnState::Connected: return {QColor::fromRgba(c.openNoSession), l10n.connectionOpen()};
    case net::ConnState::Connecting: return {QColor::fromRgba(c.connecting), l10n.connectionConnecting()};
    case net::ConnState::Disconnected: return {QColor::fromRgba(c.disconnected), l10n.connectionDisconnected()};
    }
    // Reached only by a value outside the four states; it gives an invalid colour and an empty
    // label.
    return {};
}

StatusChip::StatusChip(net::ConnState state, QWidget* parent) : QWidget(parent), state_(state) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusChip::setState(net::ConnState state) {
    state_ = state;
    // Labels differ in width, so a new state changes the size hint. The fixed size policy makes
    // the layout follow that hint exactly.
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const {
    QFontMetrics metrics(chipFont());
    return {kDot + kGap + metrics.horizontalAdvance(label()), qMax(kDot, metrics.height())};
}

void StatusChip::paintEvent(QPaintEvent*) {
    const ConnStyle style = connStyle(state_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.color);
    // Dividing by 2.0 keeps half pixels: at a height of 14 the 9 pixel dot starts at 2.5.
    painter.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
    painter.setFont(chipFont());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QRect(kDot + kGap, 0, width() - kDot - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     style.label);
}

}  // namespace vk::widgets
