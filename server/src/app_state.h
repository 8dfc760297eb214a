#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "chat/chat_logs.h"
#include "projects/store.h"
#include "session/registry.h"
#include "session/store.h"

namespace vk {

// Keeps the chat turns of one session in order; the lock of a session is made
// on first use.
struct ChatLocks {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::mutex>> locks;
};

// The handles every request handler shares. Copies share what they point to;
// nothing here is replaced after start-up.
struct AppState {
    std::shared_ptr<session::SessionRegistry> registry;
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<projects::SharedStore> project_store;
    std::shared_ptr<const std::string> projects_path;
    std::shared_ptr<session::SharedSessionStore> session_store;
    std::shared_ptr<const std::string> sessions_path;
    std::shared_ptr<chat::ChatLogs> chat_logs;
    std::shared_ptr<ChatLocks> chat_locks;
};

}  // namespace vk
