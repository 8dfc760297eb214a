#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vk::json {

using Json = nlohmann::ordered_json;

// Where the reader stood: 1-based line and column.
struct JsonPos {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct ParseError {
    bool duplicate_key = false;  // well-formed, but a key given twice
    std::string reason;          // ends with " at line L column C"
};

struct ParsedJson {
    Json value;
    std::size_t end = 0;  // byte offset just after the value
    // Top-level object members: the byte offset where each member's value ends.
    std::vector<std::pair<std::string, std::size_t>> member_ends;
};

// The line and column of a byte offset in text.
JsonPos position_in(std::string_view text, std::size_t offset);

// A strict JSON reader: one value, white space around it only, duplicate keys
// refused, nesting bounded.
std::variant<ParsedJson, ParseError> parse_strict(std::string_view text);

// " at line L column C"
std::string at(JsonPos p);

}  // namespace vk::json
