#pragma once

#include <cstddef>

namespace vk::open_files {

// Raises this process's soft limit of open descriptors to its hard limit, as
// a server that holds a descriptor per client must: a desktop's default soft
// limit is 1024. Programs the server forks get the limit it started with,
// since some of them expect it. Call once at start, before other threads.
// Gives the limit now in force.
std::size_t raise_limit();

}  // namespace vk::open_files
