#include "routes.h"

namespace vk {

void add_account_routes(http::Router&, const AppState&) {}

}  // namespace vk
