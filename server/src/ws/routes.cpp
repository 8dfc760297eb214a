#include "routes.h"

#include "ws/socket.h"

namespace vk {

void add_ws_routes(http::Router& router, const AppState& state) {
    router.add_upgrade("/ws", [state](std::unique_ptr<http::UpgradeRequest> up) { ws::ws_handler(state, std::move(up)); });
}

}  // namespace vk
