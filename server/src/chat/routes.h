#pragma once

#include <memory>
#include <string>

#include "chat/turn.h"
#include "http/router.h"

namespace vk::chat {

// What the chat routes take of the shared state.
struct RouteState {
    std::shared_ptr<const std::string> auth_token;
    TurnState turns;
};

// GET /chat/{session_id}, POST /chat.
void add_routes(http::Router& router, const RouteState& state);

// The reply to POST /chat: 200 with {"messages", "agent_session_id"} (null
// for no conversation), or the refusal's status with its text.
http::Response turn_reply(const TurnResult& result);

}  // namespace vk::chat
