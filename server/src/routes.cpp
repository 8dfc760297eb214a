/*
 * Creates one router and has each area of the server add its routes to it, handing over the stores
 * and paths from the state that the area works with.
 */
#include "routes.h"

#include "accounts/routes.h"
#include "chat/routes.h"
#include "files/routes.h"
#include "projects/routes.h"
#include "session/routes.h"
#include "ws/routes.h"

namespace vk {

std::shared_ptr<http::Router> build_router(const AppState& state) {
    auto router = std::make_shared<http::Router>();
    // The braces fill the area's own parameter type by position, here and below, so the values
    // must keep the order that type expects.
    session::add_routes(*router, {state.auth_token, state.registry, state.session_store, state.sessions_path});
    accounts::add_routes(*router, {state.auth_token});
    files::add_routes(*router, {state.auth_token, state.registry, state.project_store});
    projects::add_routes(*router, {state.auth_token, state.project_store, state.projects_path, state.registry});
    chat::add_routes(*router,
                     {state.auth_token,
                      {state.registry, state.session_store, state.sessions_path, state.chat_logs, state.chat_locks}});
    ws::add_routes(*router,
                   {state.auth_token, state.registry, state.session_store, state.sessions_path, state.writers});
    return router;
}

}  // namespace vk
