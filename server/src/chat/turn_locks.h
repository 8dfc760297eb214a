#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vk::chat {

// Keeps the chat turns of one session in order; the lock of a session is made
// on first use and kept for the life of the process.
struct ChatLocks {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> locks;
};

}  // namespace vk::chat
