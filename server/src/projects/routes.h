#pragma once

#include <memory>
#include <string>

#include "http/router.h"
#include "projects/store.h"
#include "session/registry.h"

namespace vk::projects {

// What the project and workspace routes take of the shared state.
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<SharedStore> project_store;
    std::shared_ptr<const std::string> projects_path;
    std::shared_ptr<session::SessionRegistry> registry;  // the sessions listed with their workspaces
};

// The /projects and /workspaces routes.
void add_routes(http::Router& router, const RouteState& state);

}  // namespace vk::projects
