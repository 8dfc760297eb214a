/*
 * Looks up request headers and builds the three plain kinds of reply that handlers return.
 */
#include "http/request.h"

#include <strings.h>

namespace vk::http {

const std::string* Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return &v;
    return nullptr;
}

Response json_reply(const Json& value) {
    // Invalid UTF-8 in a string becomes the replacement character here; the default handler would
    // throw.
    return {200, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Response text_reply(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }

Response empty_reply(int status) { return {status, "", ""}; }

}  // namespace vk::http
