#pragma once

#include <memory>
#include <string>

#include "base/io_pool.h"
#include "chat/chat_logs.h"
#include "chat/turn_locks.h"
#include "projects/store.h"
#include "session/registry.h"
#include "session/store.h"

namespace vk {

// The handles every request handler shares. Copies share what they point to;
// nothing here is replaced after start-up. Each area's routes take only what
// they need of it (routes.cpp).
struct AppState {
    std::shared_ptr<session::SessionRegistry> registry;
    std::shared_ptr<const std::string> auth_token;
    std::shared_ptr<projects::SharedStore> project_store;
    std::shared_ptr<const std::string> projects_path;
    std::shared_ptr<session::SharedSessionStore> session_store;
    std::shared_ptr<const std::string> sessions_path;
    std::shared_ptr<chat::ChatLogs> chat_logs;
    std::shared_ptr<chat::ChatLocks> chat_locks;
    // The threads that write WebSocket output to the clients.
    std::shared_ptr<IoPool> writers;
};

}  // namespace vk
