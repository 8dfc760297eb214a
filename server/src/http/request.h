#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vk::http {

using Json = nlohmann::ordered_json;

// One HTTP request as the handlers see it.
struct Request {
    std::string method;  // upper case, as sent
    std::string path;    // the target's path, still percent-encoded
    std::string query;   // the target's query string without "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;
    bool body_too_large = false;  // the body passed the limit and was not read whole
    std::map<std::string, std::string, std::less<>> params;  // path parameters, still encoded

    // The first header of that name (names match in any letter case).
    const std::string* header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string content_type;  // empty: no Content-Type header
    std::string body;
};

// 200 with the value as compact JSON.
Response json_reply(const Json& value);
// A plain-text reply ("text/plain; charset=utf-8").
Response text_reply(int status, std::string text);
// A reply without a body or Content-Type.
Response empty_reply(int status);

// What a handler takes from a request: the value, or the reply that refuses
// the request when the part cannot be taken.
template <class T>
class Taken {
public:
    Taken(T value) : value_(std::move(value)) {}
    Taken(Response refusal) : refusal_(std::move(refusal)) {}
    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    Response refusal() && { return std::move(*refusal_); }

private:
    std::optional<T> value_;
    std::optional<Response> refusal_;
};

}  // namespace vk::http
