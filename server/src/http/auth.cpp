/*
 * Decides whether a request carries the server's token, and which reply it gets when it does not.
 * authorized makes the comparison and the other token checks go through it. refuse_before_body
 * runs the checks that need only the request head and leaves the token for last.
 */
#include "http/auth.h"

#include "base/text.h"
#include "http/json_body.h"

namespace vk::http {

bool authorized(const Request& req, const std::optional<std::string>& query_token, std::string_view token) {
    if (const std::string* h = req.header("authorization");
        h && text::is_visible_ascii(*h) && h->starts_with("Bearer ")) {
        // Returns even on a mismatch, so a wrong Bearer header is not rescued by a right query
        // token. The 7 is the length of "Bearer " with its space.
        return text::constant_time_equal(std::string_view(*h).substr(7), token);
    }
    return query_token && text::constant_time_equal(*query_token, token);
}

std::optional<Response> check_token(const Request& req, const TokenQuery* query, std::string_view token,
                                    TokenForm form) {
    std::optional<std::string> query_token;
    if (form == TokenForm::HeaderOrQuery && query) query_token = query->token;
    if (authorized(req, query_token, token)) return std::nullopt;
    if (form == TokenForm::HeaderOnlyBare) return empty_reply(401);
    return text_reply(401, "unauthorized");
}

bool carries_token(const Request& req, std::string_view token) {
    auto query = take_token_query(req);
    // A query that repeats the token is treated as having none, as this function has no way to
    // refuse.
    return authorized(req, query ? query->token : std::nullopt, token);
}

std::optional<Response> refuse_before_body(const Request& head, TokenForm form, std::string_view token) {
    std::optional<TokenQuery> query;
    if (form == TokenForm::HeaderOrQuery) {
        auto taken = take_token_query(head);
        if (!taken) return std::move(taken).refusal();
        query = *taken;
    }
    for (const auto& [name, value] : head.params) {
        // Only the refusal matters here; the decoded value is dropped.
        auto param = take_path_param(head, name);
        if (!param) return std::move(param).refusal();
    }
    if (auto refused = JsonBody::refuse_head(head)) return refused;
    return check_token(head, query ? &*query : nullptr, token, form);
}

Lang take_lang(const Request& req) {
    const std::string* h = req.header("accept-language");
    if (!h || !text::is_visible_ascii(*h)) return lang_from_accept_language(std::nullopt);
    return lang_from_accept_language(*h);
}

}  // namespace vk::http
