/*
 * Routes /ws upgrades to ws_handler, whose state is the lambda's own copy.
 */
#include "ws/routes.h"

#include "ws/socket.h"

namespace vk::ws {

void add_routes(http::Router& router, const RouteState& state) {
    router.add_upgrade("/ws", [state](std::unique_ptr<http::UpgradeRequest> up) { ws_handler(state, std::move(up)); });
}

}  // namespace vk::ws
