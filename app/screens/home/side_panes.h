#pragma once

// The widths of the home window's side panes: which of them fit beside the
// centre, and how a drag of their divider resizes them.
namespace vk::screens {

inline constexpr double kPaneDividerWidth = 5;
inline constexpr double kCentreMinWidth = 320;
inline constexpr double kSidePaneMinWidth = 160;
inline constexpr double kLeftPaneDefaultWidth = 240;
inline constexpr double kExplorerDefaultWidth = 260;
inline constexpr double kBoardMaxWidth = 720;

struct VisiblePanes {
    bool showLeft = false;
    bool showExplorer = false;
    friend bool operator==(const VisiblePanes&, const VisiblePanes&) = default;
};

// A width of 0 hides a pane. When the window narrows the explorer gives way
// first, then the left pane; neither width changes.
VisiblePanes visiblePanes(double leftWidth, double explorerWidth, double windowWidth);

// The width a side pane takes after its divider moved by delta (to the right
// when positive): at least kSidePaneMinWidth, at most what leaves the other
// pane and the centre their room (but never below the minimum). Dragging the
// explorer's divider to the left widens it.
double draggedPaneWidth(bool left, double delta, double leftWidth, double explorerWidth, double windowWidth);

// The board's width when it is opened: the widest left pane that leaves the
// centre its room, within kSidePaneMinWidth and kBoardMaxWidth.
double boardWidth(double explorerWidth, double windowWidth);

}  // namespace vk::screens
