#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "chat/chat_message.h"

namespace vk::chat {

// The chat history of every session, in memory and in chats.json. The map in
// memory is the truth; the file is a copy rewritten after every change.
class ChatLogs {
public:
    static constexpr std::size_t kMaxMessages = 200;

    // A missing, unreadable or invalid file gives an empty log; one that is
    // there but unusable is first moved aside (and logged) so that the next
    // save does not destroy it.
    static std::shared_ptr<ChatLogs> load(const std::string& path);

    explicit ChatLogs(std::string path);

    // A copy of the session's messages, oldest first; empty for an unknown id.
    std::vector<ChatMessage> get(const std::string& session_id) const;
    // Appends the messages, keeps the newest kMaxMessages and saves; gives
    // the save's result (the messages stay in memory either way).
    Status push(const std::string& session_id, const std::vector<ChatMessage>& messages);
    // Drops every session not in the set; saves, and tells so, only when
    // that changed the number of sessions.
    bool retain_live(const std::set<std::string>& live_ids);
    // Writes a snapshot of the whole map; a failure is logged and given back
    // (the next save writes everything again).
    Status save();

    // The file's text: one compact JSON object from session id to messages.
    std::string to_text() const;
    std::size_t session_count() const;

private:
    std::string path_;
    mutable std::mutex mutex_;  // the map; never held across file work
    std::map<std::string, std::vector<ChatMessage>> entries_;
    // Saves take their snapshot and write it under this lock, so a slower save
    // can never put an older snapshot over a newer one.
    std::mutex write_mutex_;
};

}  // namespace vk::chat
