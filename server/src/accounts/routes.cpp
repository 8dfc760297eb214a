/*
 * Registers three handlers that list the accounts, add one, and report the usage of one. Each
 * checks the token before it calls the account function, then turns the result into JSON or an
 * empty status reply. The token is all they share.
 */
#include "accounts/routes.h"

#include "accounts/accounts.h"
#include "accounts/usage.h"
#include "http/auth.h"
#include "http/json_body.h"
#include "http/query.h"

namespace vk::accounts {

// The account routes take the token from the "Bearer" header only and answer
// every failure with a bare status: their texts are for session starts, not
// for these replies.
void add_routes(http::Router& router, const RouteState& state) {
    // The handlers each copy this shared_ptr, so the token outlives the state reference passed in.
    auto token = state.auth_token;
    constexpr auto kForm = http::TokenForm::HeaderOnlyBare;

    router.add("GET", "/accounts", [token](const http::Request& req) {
        if (auto refused = http::check_token(req, nullptr, *token, kForm)) return *refused;
        auto all = list();
        if (!all) return http::empty_reply(500);
        // Starts as an array so that no accounts gives [] rather than null.
        http::Json out = http::Json::array();
        for (const auto& a : *all) out.push_back(a.to_json());
        return http::json_reply(out);
    });

    router.add("POST", "/accounts", kForm, [token](const http::Request& req) {
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        std::string provider, label;
        if (auto refused = body->required("provider", provider)) return *refused;
        if (auto refused = body->required("label", label)) return *refused;
        // Comes after the field checks, so a request wrong in both gets the field's refusal.
        if (auto refused = http::check_token(req, nullptr, *token, kForm)) return *refused;
        auto added = add(provider, label);
        if (!added) return http::empty_reply(400);
        return http::json_reply(added->to_json());
    });

    router.add("GET", "/accounts/{id}/usage", [token](const http::Request& req) {
        auto id = http::take_path_param(req, "id");
        if (!id) return std::move(id).refusal();
        if (auto refused = http::check_token(req, nullptr, *token, kForm)) return *refused;
        auto u = usage(*id);
        // A failed Codex probe does not end here: usage returns it as a value whose status is
        // "error".
        if (!u) return http::empty_reply(404);
        return http::json_reply(u->to_json());
    });
}

}  // namespace vk::accounts
