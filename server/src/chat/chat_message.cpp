/*
 * Converts chat messages to JSON and back. Reading checks the type of each member it knows before
 * taking it and gives nothing on a mismatch; other members are ignored, so they are lost when the
 * message is written again.
 */
#include "chat/chat_message.h"

namespace vk::chat {

json::Json to_json(const ChatMessage& m) {
    json::Json j = json::Json::object();
    j["role"] = m.role;
    j["text"] = m.text;
    if (m.detail) j["detail"] = *m.detail;
    return j;
}

json::Json to_json(const std::vector<ChatMessage>& messages) {
    json::Json out = json::Json::array();
    for (const auto& m : messages) out.push_back(to_json(m));
    return out;
}

std::optional<ChatMessage> message_from_json(const json::Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto role = j.find("role");
    auto text = j.find("text");
    if (role == j.end() || !role->is_string() || text == j.end() || !text->is_string()) return std::nullopt;
    ChatMessage m{role->get<std::string>(), text->get<std::string>(), std::nullopt};
    // A null detail reads as an absent one, so writing the message back drops the member.
    if (auto detail = j.find("detail"); detail != j.end() && !detail->is_null()) {
        if (!detail->is_string()) return std::nullopt;
        m.detail = detail->get<std::string>();
    }
    return m;
}

}  // namespace vk::chat
