#pragma once

#include <memory>

#include "panes/pane_config.h"
#include "panes/terminal_pane_base.h"

class QWidget;

namespace vk::panes {

// The pane of one terminal of a tab: a GridTerminalPane when the settings'
// terminal backend is grid, else a (raw) TerminalPane, each given every
// value of the configuration.
std::unique_ptr<TerminalPaneBase> buildTerminalPane(PaneConfig config, QWidget* parent = nullptr);

}  // namespace vk::panes
