#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace vk::projects {

// Placeholder until the project store lands.
class Store {
public:
    static Store load(const std::string& path);
    std::size_t size() const { return 0; }
};

struct SharedStore {
    std::mutex mutex;
    Store store;
};

}  // namespace vk::projects
