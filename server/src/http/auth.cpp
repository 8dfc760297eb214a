#include "http/auth.h"

#include "base/text.h"

namespace vk::http {

bool authorized(const Request& req, const std::optional<std::string>& query_token, std::string_view token) {
    if (const std::string* h = req.header("authorization");
        h && text::is_visible_ascii(*h) && h->starts_with("Bearer ")) {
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

Lang take_lang(const Request& req) {
    const std::string* h = req.header("accept-language");
    if (!h || !text::is_visible_ascii(*h)) return lang_from_accept_language(std::nullopt);
    return lang_from_accept_language(*h);
}

}  // namespace vk::http
