/*
 * Shows an agent's activity as a badge with text or as a bare glyph. Both widgets store just the
 * activity and look up its colour, glyph and label through activityStyle when they need them, so a
 * repaint picks up the current theme and catalogue.
 */
#include "widgets/activity.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "l10n/app_localizations.h"
#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

constexpr int kBadgeHeight = 20;
constexpr int kBadgePadding = 6;
constexpr qreal kBadgeRadius = 2;

// Measuring and painting must use the same font, or the label would not fit the width that
// sizeHint computed.
QFont badgeFont() {
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

ActivityStyle activityStyle(net::AgentActivity activity) { return activityStyle(activity, l10n::appL10n()); }

ActivityStyle activityStyle(net::AgentActivity activity, const l10n::AppLocalizations& l10n) {
    const theme::StatusColors& c = uiTheme().status;
    switch (activity) {
    case net::AgentActivity::Working:
        return {QColor::fromRgba(c.working), Glyph::CirclingArrows, l10n.activityWorking()};
    case net::AgentActivity::Idle: return {QColor::fromRgba(c.idle), Glyph::Pause, l10n.activityIdle()};
    case net::AgentActivity::Exited: return {QColor::fromRgba(c.exited), Glyph::Stop, l10n.activityExited()};
    }
    // Reached only for a value outside the three cases: the colour is then invalid and the label
    // empty.
    return {};
}

ActivityBadge::ActivityBadge(net::AgentActivity activity, QWidget* parent) : QWidget(parent), activity_(activity) {
    // Fixed in both directions, so a layout gives the badge its size hint and does not stretch the
    // pill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActivityBadge::setActivity(net::AgentActivity activity) {
    activity_ = activity;
    // Labels differ in width, so the layout has to ask for the size hint again; update() alone
    // would repaint in the old width.
    updateGeometry();
    update();
}

QString ActivityBadge::label() const { return activityStyle(activity_).label; }

QSize ActivityBadge::sizeHint() const {
    // A label 40 pixels wide gives 40 + 2 * 6 = 52 by 20.
    return {QFontMetrics(badgeFont()).horizontalAdvance(label()) + 2 * kBadgePadding, kBadgeHeight};
}

void ActivityBadge::paintEvent(QPaintEvent*) {
    const ActivityStyle style = activityStyle(activity_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style.color;
    // Only the copy used for the fill is made translucent; the label is drawn in the unchanged
    // colour.
    fill.setAlphaF(0.16f);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), kBadgeRadius, kBadgeRadius);
    painter.fillPath(pill, fill);
    painter.setFont(badgeFont());
    painter.setPen(style.color);
    painter.drawText(rect(), Qt::AlignCenter, style.label);
}

ActivityIcon::ActivityIcon(net::AgentActivity activity, int size, QWidget* parent)
    : QWidget(parent), activity_(activity), size_(size) {
    setFixedSize(size, size);
}

void ActivityIcon::setActivity(net::AgentActivity activity) {
    activity_ = activity;
    // The icon's size does not depend on the activity, so a repaint is enough.
    update();
}

void ActivityIcon::paintEvent(QPaintEvent*) {
    const ActivityStyle style = activityStyle(activity_);
    QPainter painter(this);
    // The pixel ratio is read at each paint, which keeps the glyph sharp after a move to a screen
    // with another scale.
    painter.drawPixmap(0, 0, glyphPixmap(style.glyph, size_, style.color, devicePixelRatioF()));
}

}  // namespace vk::widgets
