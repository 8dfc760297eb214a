#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vk::chat {

// One message of a chat: a prompt ("user"), a reply ("assistant"), a tool call
// or command ("tool") or a failure ("error").
struct ChatMessage {
    std::string role;
    std::string text;
    std::optional<std::string> detail;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// {"role", "text", "detail"} in this order; "detail" left out when absent.
json::Json to_json(const ChatMessage& m);
json::Json to_json(const std::vector<ChatMessage>& messages);
// "role" and "text" must be strings; "detail" may be a string, null or missing.
std::optional<ChatMessage> message_from_json(const json::Json& j);

}  // namespace vk::chat
