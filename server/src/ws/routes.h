#pragma once

#include <memory>
#include <string>

#include "base/io_pool.h"
#include "http/router.h"
#include "session/registry.h"
#include "session/store.h"

namespace vk::ws {

// What the WebSocket endpoint takes of the shared state: the sessions, the
// store that a created session is recorded in, and the threads that write the
// output (none: each connection writes on its own thread).
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<session::SessionRegistry> registry;
    std::shared_ptr<session::SharedSessionStore> session_store;
    std::shared_ptr<const std::string> sessions_path;
    std::shared_ptr<IoPool> writers;
};

// GET /ws.
void add_routes(http::Router& router, const RouteState& state);

}  // namespace vk::ws
