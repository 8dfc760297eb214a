#pragma once

#include "app_state.h"
#include "http/router.h"

namespace vk {

// The server's whole route table.
std::shared_ptr<http::Router> build_router(const AppState& state);

// Each module binds its own routes.
void add_session_routes(http::Router& router, const AppState& state);
void add_project_routes(http::Router& router, const AppState& state);
void add_account_routes(http::Router& router, const AppState& state);
void add_file_routes(http::Router& router, const AppState& state);
void add_chat_routes(http::Router& router, const AppState& state);
void add_ws_routes(http::Router& router, const AppState& state);

}  // namespace vk
