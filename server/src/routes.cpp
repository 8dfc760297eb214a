#include "routes.h"

namespace vk {

std::shared_ptr<http::Router> build_router(const AppState& state) {
    auto router = std::make_shared<http::Router>();
    add_session_routes(*router, state);
    add_account_routes(*router, state);
    add_file_routes(*router, state);
    add_project_routes(*router, state);
    add_chat_routes(*router, state);
    add_ws_routes(*router, state);
    return router;
}

}  // namespace vk
