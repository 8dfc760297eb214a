#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.h"

namespace vk::http {

// Percent escapes decoded; with form_plus, "+" reads as a space. Invalid
// escapes stay as they are.
std::string percent_decode(std::string_view s, bool form_plus);

// The query string decoded as form encoding, every pair in order.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query);

// "Failed to deserialize query string: <reason>", status 400.
Response query_refusal(const std::string& reason);

struct TokenQuery {
    std::optional<std::string> token;
};

// The token query of a request; refused when "token" occurs more than once.
Taken<TokenQuery> take_token_query(const Request& req);

// A route's own query record: the named fields, each at most once; the
// required ones must be present. Other parameters are ignored.
class QueryRecord {
public:
    static Taken<QueryRecord> take(const Request& req, std::initializer_list<std::string_view> fields,
                                   std::initializer_list<std::string_view> required = {});
    const std::optional<std::string>& get(std::string_view field) const;
    // A boolean field written "true" or "false"; refused otherwise.
    Taken<std::optional<bool>> get_bool(std::string_view field) const;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> fields_;
};

// Every query parameter as a map (the last value of a repeated name wins).
std::vector<std::pair<std::string, std::string>> query_map(const Request& req);

// A path parameter, percent-decoded; refused when it does not decode to UTF-8.
Taken<std::string> take_path_param(const Request& req, std::string_view name);

}  // namespace vk::http
