#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>

namespace vk::config {
class AppProfile;
}

namespace vk::shell {

// The key of the saved window frame in the shell's own store: one frame per
// run profile, so clients side by side keep their own windows.
QString frameKey(const config::AppProfile& profile);

// How far right and down a profile's first window opens from the default
// one, so that it does not hide the window of the client without a profile.
inline constexpr int kProfileFrameOffset = 48;

// A screen as the frame fitting sees it: its whole area and the part that
// windows may use (without panels and docks).
struct ScreenArea {
    QRect frame;
    QRect available;
};

// The attached screens in the system's order, and which of them is the main
// (primary) one.
struct Screens {
    QList<ScreenArea> areas;
    qsizetype mainIndex = 0;
};
Screens attachedScreens();

// Fits a frame onto the screen it overlaps most (the main screen when it
// overlaps none): shrunk to that screen's usable area when larger, and moved
// inside it. Without screens the frame comes back unchanged.
QRect onScreen(const QRect& rect, const Screens& screens);

// Whether this platform lets a program place its windows. Wayland does not:
// there a window only chooses its size.
bool platformPlacesWindows();

}  // namespace vk::shell
