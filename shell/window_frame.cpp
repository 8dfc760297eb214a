/*
 * Names the stored frame, reads the attached screens and fits a rectangle onto one of them. The
 * fitting works only on the Screens value it is given, so it runs without real screens.
 */
#include "shell/window_frame.h"

#include <algorithm>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include "config/app_profile.h"

namespace vk::shell {
namespace {

qint64 area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

QString frameKey(const config::AppProfile& profile) {
    if (profile.isEmpty()) return QStringLiteral("vk.windowFrame");
    return QStringLiteral("vk.") + profile.name() + QStringLiteral(".windowFrame");
}

Screens attachedScreens() {
    Screens screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : all) {
        // The size before the append is the index this screen is about to get.
        if (screen == primary) screens.mainIndex = screens.areas.size();
        screens.areas.append({screen->geometry(), screen->availableGeometry()});
    }
    return screens;
}

QRect onScreen(const QRect& rect, const Screens& screens) {
    if (screens.areas.isEmpty()) return rect;
    qsizetype best = std::clamp<qsizetype>(screens.mainIndex, 0, screens.areas.size() - 1);
    qint64 bestOverlap = 0;
    for (qsizetype i = 0; i < screens.areas.size(); ++i) {
        const qint64 overlap = area(screens.areas[i].frame.intersected(rect));
        // Strictly greater, so a tie keeps the earlier screen and no overlap keeps the main one.
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    const QRect v = screens.areas[best].available;
    const int width = std::min(rect.width(), v.width());
    const int height = std::min(rect.height(), v.height());
    // The width is already at most the screen's, so the upper limit is never left of v.x(). With a
    // screen 1600 wide and a frame 800 wide, x 5000 becomes 800.
    const int x = std::min(std::max(rect.x(), v.x()), v.x() + v.width() - width);
    const int y = std::min(std::max(rect.y(), v.y()), v.y() + v.height() - height);
    return QRect(x, y, width, height);
}

bool platformPlacesWindows() { return QGuiApplication::platformName() != QLatin1String("wayland"); }

}  // namespace vk::shell
