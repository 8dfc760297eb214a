#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/query.h"
#include "http/request.h"
#include "messages/messages.h"

namespace vk::http {

// How a route accepts the access token, and how it refuses.
enum class TokenForm {
    HeaderOrQuery,   // "Bearer" header, else the `token` query parameter; 401 "unauthorized"
    HeaderOnly,      // "Bearer" header only; 401 "unauthorized"
    HeaderOnlyBare,  // "Bearer" header only; 401 with an empty body
};

// A "Bearer " header of visible ASCII decides alone; otherwise the query token.
bool authorized(const Request& req, const std::optional<std::string>& query_token, std::string_view token);

// Nothing when the request may pass; the 401 reply of the form otherwise.
std::optional<Response> check_token(const Request& req, const TokenQuery* query, std::string_view token,
                                    TokenForm form);

// The reply language of the request, from its first Accept-Language header.
Lang take_lang(const Request& req);

}  // namespace vk::http
