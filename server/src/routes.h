#pragma once

#include <memory>

#include "app_state.h"
#include "http/router.h"

namespace vk {

// The server's whole route table; each area's routes get their part of the state.
std::shared_ptr<http::Router> build_router(const AppState& state);

}  // namespace vk
