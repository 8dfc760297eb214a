/*
 * Answers chat requests over HTTP: one handler returns a session's stored messages, the other runs
 * a turn and gives its result to turn_reply for a status and body. Each parses the request first,
 * then checks the token, and only then touches the log or the agent. The handlers share state
 * through the pointers in RouteState, so turns from separate requests meet at the same session
 * locks.
 */
#include "chat/routes.h"

#include "chat/chat_logs.h"
#include "http/auth.h"
#include "http/json_body.h"
#include "http/query.h"

namespace vk::chat {

// The status starts at 400 and changes only for the kinds that need another. The kinds that keep
// 400 are listed instead of left to a default, so a compiler can warn about a kind that is not
// handled.
http::Response turn_reply(const TurnResult& result) {
    if (const auto* refusal = std::get_if<TurnRefusal>(&result)) {
        int status = 400;
        switch (refusal->kind) {
            case TurnRefusal::Kind::UnknownSession: status = 404; break;
            case TurnRefusal::Kind::StartFailed: status = 500; break;
            case TurnRefusal::Kind::TimedOut: status = 504; break;
            case TurnRefusal::Kind::EmptyText:
            case TurnRefusal::Kind::LoginShell:
            case TurnRefusal::Kind::NotChattable:
            case TurnRefusal::Kind::AccountUnusable: break;
        }
        return http::text_reply(status, refusal->text);
    }
    const auto& answer = std::get<TurnAnswer>(result);
    json::Json reply = json::Json::object();
    reply["messages"] = to_json(answer.messages);
    reply["agent_session_id"] =
        answer.conversation_id.empty() ? json::Json(nullptr) : json::Json(answer.conversation_id);
    // Only when saving failed, so that a reply that was whole stays as it was.
    if (answer.save_error) reply["save_error"] = *answer.save_error;
    return http::json_reply(reply);
}

void add_routes(http::Router& router, const RouteState& state) {
    // Captured by value: the handler is kept after this call returns, when a reference to the
    // caller's state could dangle.
    router.add("GET", "/chat/{session_id}", [state](const http::Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        auto session_id = http::take_path_param(req, "session_id");
        if (!session_id) return std::move(session_id).refusal();
        if (auto refused = http::check_token(req, &*query, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        return http::json_reply(to_json(state.turns.chat_logs->get(*session_id)));
    });

    router.add("POST", "/chat", http::TokenForm::HeaderOrQuery, [state](const http::Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req, "ChatRequest");
        if (!body) return std::move(body).refusal();
        ChatRequest request;
        if (auto refused = body->required("session_id", request.session_id)) return *refused;
        if (auto refused = body->required("text", request.text)) return *refused;
        if (auto refused = http::check_token(req, &*query, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        // Blocks until the agent has ended, after waiting for an earlier turn of the same session.
        return turn_reply(run_chat_turn(state.turns, lang, request));
    });
}

}  // namespace vk::chat
