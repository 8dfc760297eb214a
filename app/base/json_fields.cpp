/*
 * Decodes JSON text within a size and a nesting limit, then reads typed values out of the
 * resulting tree. Readers that take a key go through one lookup, which folds absent and null into
 * no value, and share their conversions with the array-element readers where both exist. A wrong
 * type or range leaves as JsonTypeError, while bad text ends in an empty optional, so callers
 * handle the two separately.
 */
#include "base/json_fields.h"

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace vk::base {
namespace {

// The library's tree builder with a nesting limit. (Its callback parser
// could refuse deep values too, but it scans the enclosing array after every
// element it closes: quadratic in the length of a long list.)
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    BoundedDomParser(Json& root, int maxDepth) : json_sax_dom_parser(root, false), maxDepth_(maxDepth) {}

    // Returning false stops the parser at once, so the tree never grows past the limit.
    bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object() {
        // Leaving a level gives it back, so the limit counts nesting and not containers: "[[],[]]"
        // reaches 2, not 3.
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    // Compares before counting: with a limit of 8 the eighth open bracket sees 7 and passes, the
    // ninth sees 8 and is refused.
    bool enter() { return depth_++ < maxDepth_; }

    int maxDepth_;
    int depth_ = 0;
};

std::string keyName(std::string_view key) { return "\"" + std::string(key) + "\""; }

[[noreturn]] void wrongType(std::string_view key, const char* wanted) {
    throw JsonTypeError(keyName(key) + " is not " + wanted);
}

qint64 integerOf(const Json& v, std::string_view what) {
    // The unsigned case must come first: is_number_integer() is true for it too, and reading
    // 9223372036854775808 as signed would wrap to a negative number.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw JsonTypeError(keyName(what) + " is out of range");
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    wrongType(what, "an integer");
}

}  // namespace

std::optional<Json> parseBounded(std::string_view text, std::size_t maxBytes, int maxDepth) {
    if (text.size() > maxBytes) return std::nullopt;
    Json value;
    BoundedDomParser builder(value, maxDepth);
    // A depth refusal makes sax_parse return false without marking the builder as errored, so the
    // return value must be tested too. The text "null" succeeds and gives an optional holding a
    // JSON null.
    if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.is_errored()) return std::nullopt;
    return value;
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JsonTypeError(std::string(what) + " is not a JSON object");
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    // find() on a value that is not an object gives end(), so an array reads like an object
    // without the key; requireObject is the call that tells them apart.
    if (it == object.end() || it->is_null()) return nullptr;
    // Points into the object, so it lasts only while the object is alive and unchanged.
    return &*it;
}

std::optional<QString> optText(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    return textValue(*v, key);
}

std::optional<qint64> optInteger(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    return integerOf(*v, key);
}

std::optional<double> optNumber(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(key, "a number");
    return v->get<double>();
}

std::optional<qint64> optTruncated(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    return truncatedValue(*v, key);
}

std::optional<bool> optBool(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "a boolean");
    return v->get<bool>();
}

const Json* optArray(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v && !v->is_array()) wrongType(key, "an array");
    return v;
}

const Json* optObject(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (v && !v->is_object()) wrongType(key, "an object");
    return v;
}

void checkText(const Json& object, std::string_view key) { (void)optText(object, key); }
void checkInteger(const Json& object, std::string_view key) { (void)optInteger(object, key); }
void checkNumber(const Json& object, std::string_view key) { (void)optNumber(object, key); }

QString textValue(const Json& value, std::string_view what) {
    if (!value.is_string()) wrongType(what, "a string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 integerValue(const Json& value, std::string_view what) { return integerOf(value, what); }

qint64 truncatedValue(const Json& value, std::string_view what) {
    // Integers skip the double path, which is exact only up to 53 bits: 9007199254740993 would
    // come back as 9007199254740992.
    if (value.is_number_integer()) return integerOf(value, what);
    if (!value.is_number()) wrongType(what, "a number");
    // The range test below is negated as a whole so that NaN, for which both comparisons are
    // false, is refused as well.
    double d = std::trunc(value.get<double>());
    // 2^63 is exactly representable; every double below it converts safely.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw JsonTypeError(keyName(what) + " is out of range");
    return static_cast<qint64>(d);
}

QString textForm(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return compactText(value);
}

QString compactText(const Json& value) {
    // By default dump() throws on invalid UTF-8, hence the replace handler; the false keeps
    // non-ASCII characters unescaped.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace vk::base
