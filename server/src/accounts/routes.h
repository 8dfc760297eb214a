#pragma once

#include <memory>
#include <string>

#include "http/router.h"

namespace vk::accounts {

// What the account routes take of the shared state.
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
};

// GET /accounts, POST /accounts, GET /accounts/{id}/usage.
void add_routes(http::Router& router, const RouteState& state);

}  // namespace vk::accounts
