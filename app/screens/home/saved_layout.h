#pragma once

#include "config/view_state.h"
#include "screens/home/session_tab.h"

// The home window's tabs to and from their saved form. A pane's closed flag
// and a file tab's content are not saved.
namespace vk::screens {

config::SavedTab savedFromTab(const SessionTab& tab);
// A saved file tab comes back without its content (the viewer reads the file
// again) and without panes; a saved session tab always gets a pane, and its
// active pane is clamped into its panes.
TabPtr tabFromSaved(const config::SavedTab& saved);

}  // namespace vk::screens
