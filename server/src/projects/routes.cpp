#include "routes.h"

namespace vk {

void add_project_routes(http::Router&, const AppState&) {}

}  // namespace vk
