#include "routes.h"

namespace vk {

void add_ws_routes(http::Router&, const AppState&) {}

}  // namespace vk
