#pragma once

#include <memory>
#include <string>

#include "http/router.h"
#include "session/registry.h"
#include "session/store.h"

namespace vk::session {

// What the session routes take of the shared state.
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<SessionRegistry> registry;
    std::shared_ptr<SharedSessionStore> session_store;
    std::shared_ptr<const std::string> sessions_path;
};

// GET /healthz, GET /sessions, DELETE /sessions/{id}.
void add_routes(http::Router& router, const RouteState& state);

}  // namespace vk::session
