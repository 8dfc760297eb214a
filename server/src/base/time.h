#pragma once

#include <cstdint>

namespace vk {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier than the epoch.
std::uint64_t now_ms();

}  // namespace vk
