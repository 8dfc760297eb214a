#pragma once

// Room that an app bar leaves at its leading edge. On macOS the window's own
// buttons sit inside the client's title bar; elsewhere the window manager
// draws the frame and needs no room.
namespace vk::theme {

#if defined(__APPLE__)
inline constexpr int kWindowButtonRoom = 78;
#else
inline constexpr int kWindowButtonRoom = 0;
#endif

// The back button of secondary screens, placed after the window buttons.
inline constexpr int kBackButtonWidth = 48;

constexpr int appBarLeadingWidth(bool withBackButton) {
    return kWindowButtonRoom + (withBackButton ? kBackButtonWidth : 0);
}

}  // namespace vk::theme
