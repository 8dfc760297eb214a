#pragma once

#include <memory>
#include <set>
#include <string>

namespace vk::chat {

// Placeholder until the chat log lands.
class ChatLogs {
public:
    static std::shared_ptr<ChatLogs> load(const std::string& path);
    bool retain_live(const std::set<std::string>& live_ids);
    void save();
};

}  // namespace vk::chat
