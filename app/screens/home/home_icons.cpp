/*
 * Makes the pixmaps for the home window's icon buttons and sets them on the buttons. A request
 * goes to homeIconPixmap, which takes a stock glyph where there is one and hands the panel and
 * split icons to drawnWindow. homeButton builds a button and runs setHomeButton for its first
 * look; later changes of icon, tooltip or dimming go through setHomeButton again. The theme colour
 * and pixel ratio are baked into the pixmaps at that moment, so a button follows a new theme or
 * screen after another setHomeButton call.
 */
#include "screens/home/home_icons.h"

#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kIconSize = 16;
constexpr double kDimOpacity = 0.4;

// A window outline inside a size x size box, with a part of it filled or
// divided by a line.
QPixmap drawnWindow(HomeIcon icon, int size, const QColor& color, qreal dpr) {
    // The pixmap holds device pixels while the painter below works in logical ones: size 16 at a
    // ratio of 2 gives 32 x 32 pixels, still drawn with coordinates from 0 to 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it is cleared before the outline is painted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are on a 16-unit grid. At size 16 the frame runs from 1.5 to 14.5 across and
    // from 2.5 to 13.5 down, which leaves room for the half of the pen that falls outside it.
    const qreal unit = size / 16.0;
    const QRectF frame(1.5 * unit, 2.5 * unit, 13 * unit, 11 * unit);
    QPen pen(color, 1.3 * unit);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 1.5 * unit, 1.5 * unit);
    switch (icon) {
    case HomeIcon::LeftPanel:
        p.fillRect(QRectF(frame.left(), frame.top(), 4.5 * unit, frame.height()), color);
        break;
    case HomeIcon::RightPanel:
        // Measured back from the right edge: at size 16 the filled part starts at 14.5 - 4.5 = 10,
        // the mirror of the left panel's, which ends at 6.
        p.fillRect(QRectF(frame.right() - 4.5 * unit, frame.top(), 4.5 * unit, frame.height()), color);
        break;
    case HomeIcon::SplitSideBySide:
        p.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));
        break;
    case HomeIcon::SplitStacked:
        p.drawLine(QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y()));
        break;
    default: break;
    }
    return pixmap;
}

}  // namespace

QPixmap homeIconPixmap(HomeIcon icon, int size, const QColor& color, qreal dpr) {
    switch (icon) {
    case HomeIcon::Back: return widgets::glyphPixmap(widgets::Glyph::Back, size, color, dpr);
    case HomeIcon::Forward: {
        // The forward arrow is the back glyph flipped left to right. The flip is done on a QImage,
        // and the ratio is set again on the result so that it keeps its logical size.
        QImage back = widgets::glyphPixmap(widgets::Glyph::Back, size, color, dpr).toImage();
        QPixmap forward = QPixmap::fromImage(back.mirrored(true, false));
        forward.setDevicePixelRatio(dpr);
        return forward;
    }
    case HomeIcon::Settings: return widgets::glyphPixmap(widgets::Glyph::Gear, size, color, dpr);
    case HomeIcon::Board: return widgets::glyphPixmap(widgets::Glyph::Board, size, color, dpr);
    case HomeIcon::AddProject: return widgets::glyphPixmap(widgets::Glyph::Plus, size, color, dpr);
    default: return drawnWindow(icon, size, color, dpr);
    }
}

QToolButton* homeButton(HomeIcon icon, const char* objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAutoRaise(true);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    // The keys belong to the pane: a bar button that took the focus (as the
    // next in the chain when a page above the home window goes) would turn
    // the next Space into a click.
    button->setFocusPolicy(Qt::NoFocus);
    setHomeButton(button, icon, QString());
    return button;
}

void setHomeButton(QToolButton* button, HomeIcon icon, const QString& toolTip, bool dim) {
    QColor color = QColor::fromRgba(widgets::uiTheme().scheme.onSurfaceVariant);
    QColor dimmed = color;
    dimmed.setAlphaF(kDimOpacity);
    const qreal dpr = button->devicePixelRatioF();
    QIcon shown;
    shown.addPixmap(homeIconPixmap(icon, kIconSize, dim ? dimmed : color, dpr), QIcon::Normal);
    // The disabled look is dimmed whatever dim says; dim decides the normal look alone.
    shown.addPixmap(homeIconPixmap(icon, kIconSize, dimmed, dpr), QIcon::Disabled);
    button->setIcon(shown);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    // The icon and its dimming are kept as properties, because neither can be read back from the
    // finished QIcon.
    button->setProperty("homeIcon", int(icon));
    button->setProperty("homeIconDim", dim);
}

}  // namespace vk::screens
