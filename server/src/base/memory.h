#pragma once

#include <cstddef>

namespace vk::memory {

// Blocks of this size and more are mapped on their own and go back to the
// system when freed, instead of being carved from a heap that keeps them.
inline constexpr std::size_t kOwnMappingFrom = 256 * 1024;

// Allocator settings for a server whose large buffers come in bursts (big
// WebSocket messages, pastes). Call once at start, before other threads.
void tune_allocator();

// Gives the free memory of the heaps back to the system a moment from now.
// For callers that just let go of a large amount in smaller blocks (a big
// message cut into keystroke blocks, freed as the program reads them); many
// calls in a row make one trim.
void release_soon();

}  // namespace vk::memory
