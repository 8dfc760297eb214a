#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

// Reading the client's JSON (server replies, control messages, the saved
// layout) with the same rules everywhere: a key that is absent or null gives
// no value, a value of another JSON type is an error, and an integer is only
// a JSON integer (80.0 is not 80).
namespace vk::base {

using Json = nlohmann::ordered_json;

// A value of the wrong JSON type, or an integer out of range. The text names
// the key and never quotes the value.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes one JSON text, refusing texts longer than maxBytes and values nested
// deeper than maxDepth (nesting costs stack when the value is written again).
// Gives nothing for anything that is not well-formed JSON within the limits.
std::optional<Json> parseBounded(std::string_view text, std::size_t maxBytes, int maxDepth);

// The object itself, or JsonTypeError when the value is not an object.
const Json& requireObject(const Json& value, std::string_view what);

// One key of an object: nullptr when absent or null.
const Json* member(const Json& object, std::string_view key);

std::optional<QString> optText(const Json& object, std::string_view key);
std::optional<qint64> optInteger(const Json& object, std::string_view key);
// Any JSON number as a float.
std::optional<double> optNumber(const Json& object, std::string_view key);
// Any JSON number truncated toward zero to a 64-bit integer (12.9 gives 12).
std::optional<qint64> optTruncated(const Json& object, std::string_view key);
std::optional<bool> optBool(const Json& object, std::string_view key);
// An array or an object: nullptr when absent or null.
const Json* optArray(const Json& object, std::string_view key);
const Json* optObject(const Json& object, std::string_view key);

inline QString textOr(const Json& object, std::string_view key, const QString& fallback) {
    return optText(object, key).value_or(fallback);
}

// Reads a key only to check its type; the value is not kept.
void checkText(const Json& object, std::string_view key);
void checkInteger(const Json& object, std::string_view key);
void checkNumber(const Json& object, std::string_view key);

// Elements of arrays, with the same rules.
QString textValue(const Json& value, std::string_view what);
qint64 integerValue(const Json& value, std::string_view what);
qint64 truncatedValue(const Json& value, std::string_view what);

// The text form of any value: a string as it is, anything else as compact JSON
// (the number 1 gives "1", true gives "true").
QString textForm(const Json& value);

// Compact JSON text of a value; invalid UTF-8 becomes U+FFFD.
QString compactText(const Json& value);

}  // namespace vk::base
