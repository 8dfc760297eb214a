#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/query.h"
#include "http/request.h"
#include "http/token_form.h"
#include "messages/messages.h"

namespace vk::http {

// A "Bearer " header of visible ASCII decides alone; otherwise the query token.
bool authorized(const Request& req, const std::optional<std::string>& query_token, std::string_view token);

// Whether the request carries the token in either place, whatever its route
// accepts: a client that has it, as the server tells its own users from
// strangers when descriptors run short.
bool carries_token(const Request& req, std::string_view token);

// Nothing when the request may pass; the 401 reply of the form otherwise.
std::optional<Response> check_token(const Request& req, const TokenQuery* query, std::string_view token,
                                    TokenForm form);

// What a route that takes a body refuses once the head is in, before a byte
// of the body is read, in the order the route takes its parts: the token
// query (when the route reads the token from it), the path parameters, the
// body's media type and declared size, then the token. A body is read only
// for a request that passes; so nobody without the token holds a connection
// open with a body, however slowly it comes.
std::optional<Response> refuse_before_body(const Request& head, TokenForm form, std::string_view token);

// The reply language of the request, from its first Accept-Language header.
Lang take_lang(const Request& req);

}  // namespace vk::http
