#pragma once

#include <memory>

#include "http/upgrade.h"
#include "ws/routes.h"

namespace vk::ws {

// GET /ws: checks the token and, when it passes, turns the connection into a
// WebSocket served by its own task. Called on the connection's strand.
void ws_handler(const RouteState& state, std::unique_ptr<http::UpgradeRequest> up);

}  // namespace vk::ws
