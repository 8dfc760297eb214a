#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "http/request.h"

namespace vk::http {

using json::JsonPos;
using json::ParsedJson;

// The request's body as a JSON object, with the checks every JSON route shares
// (media type, size, syntax, object shape). Fields are then read in order; the
// first that does not fit refuses the request with 422.
class JsonBody {
public:
    // `record`: the name a body that is no object is told it should have been
    // ("expected struct ChatRequest"); without one, "expected a map".
    static Taken<JsonBody> take(const Request& req, std::string_view record = {});
    // What take refuses from the head alone: the media type, and a declared
    // length past the limit.
    static std::optional<Response> refuse_head(const Request& req);

    std::optional<Response> required(std::string_view key, std::string& out) const;
    std::optional<Response> required(std::string_view key, bool& out) const;
    std::optional<Response> required(std::string_view key, std::vector<std::string>& out) const;
    // Missing and null both mean "not given".
    std::optional<Response> optional(std::string_view key, std::optional<std::string>& out) const;
    std::optional<Response> optional(std::string_view key, std::optional<bool>& out) const;

    const Json& value() const { return parsed_.value; }

private:
    JsonBody(ParsedJson p, std::string text) : parsed_(std::move(p)), text_(std::move(text)) {}
    const Json* find(std::string_view key) const;
    JsonPos end_of(std::string_view key) const;
    Response mismatch(std::string_view key, const Json& got, const char* expected) const;
    Response missing(std::string_view key) const;

    ParsedJson parsed_;
    std::string text_;
};

// "…: <reason>" with status 422.
Response json_shape_refusal(const std::string& reason);
std::string describe_json_type(const Json& v);

}  // namespace vk::http
