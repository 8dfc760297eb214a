/*
 * Chooses the pane class by the configured backend, read before config is moved from; any value
 * but Grid gives a TerminalPane.
 */
#include "panes/build_terminal_pane.h"

#include "panes/grid_terminal_pane.h"
#include "panes/terminal_pane.h"

namespace vk::panes {

std::unique_ptr<TerminalPaneBase> buildTerminalPane(PaneConfig config, QWidget* parent) {
    if (config.backend == config::TerminalBackend::Grid)
        return std::make_unique<GridTerminalPane>(std::move(config), parent);
    return std::make_unique<TerminalPane>(std::move(config), parent);
}

}  // namespace vk::panes
