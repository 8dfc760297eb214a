/*
 * Registers the HTTP endpoints for liveness, session listing and session removal. Both session
 * handlers take the token out of the query and check it before they reach the registry or the
 * store. They capture RouteState by value, so its shared pointers keep that state alive for as
 * long as the router holds the handlers.
 */
#include "session/routes.h"

#include "base/log.h"
#include "http/auth.h"
#include "http/query.h"
#include "session/restore.h"

namespace vk::session {

void add_routes(http::Router& router, const RouteState& state) {
    router.add("GET", "/healthz", [](const http::Request&) { return http::text_reply(200, "ok"); });

    router.add("GET", "/sessions", [state](const http::Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        if (auto refused = http::check_token(req, &*query, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        http::Json out = http::Json::array();
        for (const auto& s : state.registry->list()) out.push_back(s.to_json());
        return http::json_reply(out);
    });

    router.add("DELETE", "/sessions/{id}", [state](const http::Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        auto id_text = http::take_path_param(req, "id");
        if (!id_text) return std::move(id_text).refusal();
        if (auto refused = http::check_token(req, &*query, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        // Parsed only after the token check, so a caller who fails that check gets its refusal and
        // not a 400. A well-formed id that kill_recorded does not find gives 404.
        auto id = SessionId::parse(*id_text);
        if (!id) return http::text_reply(400, "bad session id");
        if (!restore::kill_recorded(*state.registry, *state.session_store, *state.sessions_path, *id))
            return http::text_reply(404, "not found");
        log::info("server", "session killed via REST", {{"session", id->hyphenated()}});
        return http::text_reply(200, "killed");
    });
}

}  // namespace vk::session
