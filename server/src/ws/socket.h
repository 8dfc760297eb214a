#pragma once

#include <memory>

#include "app_state.h"
#include "http/upgrade.h"

namespace vk::ws {

// GET /ws: checks the token and, when it passes, turns the connection into a
// WebSocket served by its own task. Called on the connection's strand.
void ws_handler(const AppState& state, std::unique_ptr<http::UpgradeRequest> up);

}  // namespace vk::ws
