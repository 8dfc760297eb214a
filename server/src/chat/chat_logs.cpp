#include "chat/chat_logs.h"

namespace vk::chat {

std::shared_ptr<ChatLogs> ChatLogs::load(const std::string&) { return std::make_shared<ChatLogs>(); }
bool ChatLogs::retain_live(const std::set<std::string>&) { return false; }
void ChatLogs::save() {}

}  // namespace vk::chat
