#include "routes.h"

namespace vk {

void add_file_routes(http::Router&, const AppState&) {}

}  // namespace vk
