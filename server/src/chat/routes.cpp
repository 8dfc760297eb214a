#include "routes.h"

namespace vk {

void add_chat_routes(http::Router&, const AppState&) {}

}  // namespace vk
