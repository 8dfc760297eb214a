/*
 * Works out plain widths from the caller's numbers and keeps no state: visiblePanes decides which
 * side panes are shown, while draggedPaneWidth and boardWidth each produce a new width for one
 * pane.
 */
#include "screens/home/side_panes.h"

#include <algorithm>

namespace vk::screens {

VisiblePanes visiblePanes(double leftWidth, double explorerWidth, double windowWidth) {
    const bool wantLeft = leftWidth > 0;
    const bool wantExplorer = explorerWidth > 0;
    VisiblePanes v;
    // Counts the left pane at its wanted width before it is known to fit, so the explorer gives
    // way first. With widths 240 and 260 in a window of 800, the explorer needs 830 and is hidden,
    // while the left pane needs 565 and stays.
    v.showExplorer = wantExplorer && windowWidth >= (wantLeft ? leftWidth + kPaneDividerWidth : 0) + explorerWidth +
                                                       kPaneDividerWidth + kCentreMinWidth;
    v.showLeft = wantLeft && windowWidth >= leftWidth + kPaneDividerWidth +
                                                (v.showExplorer ? explorerWidth + kPaneDividerWidth : 0) +
                                                kCentreMinWidth;
    return v;
}

double draggedPaneWidth(bool left, double delta, double leftWidth, double explorerWidth, double windowWidth) {
    const double other = left ? explorerWidth : leftWidth;
    // std::clamp needs an upper bound no lower than its lower one, so in a narrow window the
    // maximum is raised to the minimum.
    const double maximum = std::max(windowWidth - other - kCentreMinWidth, kSidePaneMinWidth);
    const double wanted = left ? leftWidth + delta : explorerWidth - delta;
    return std::clamp(wanted, kSidePaneMinWidth, maximum);
}

double boardWidth(double explorerWidth, double windowWidth) {
    return std::clamp(windowWidth - explorerWidth - kCentreMinWidth, kSidePaneMinWidth, kBoardMaxWidth);
}

}  // namespace vk::screens
