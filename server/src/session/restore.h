#pragma once

#include <cstddef>

#include "session/registry.h"
#include "session/store.h"

namespace vk::session::restore {

// Re-creates the recorded sessions; gives how many came back.
std::size_t restore(SessionRegistry& registry, SessionStore& store);

}  // namespace vk::session::restore
