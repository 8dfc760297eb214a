#pragma once

#include <memory>
#include <string>

#include "http/router.h"
#include "projects/store.h"
#include "session/registry.h"

namespace vk::files {

// What the file routes take of the shared state: the folders a request may
// name come from the sessions and the registered projects.
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<session::SessionRegistry> registry;
    std::shared_ptr<projects::SharedStore> project_store;
};

// GET /files, GET /file, GET /dirs.
void add_routes(http::Router& router, const RouteState& state);

}  // namespace vk::files
