/*
 * Takes a request body as a JSON object and reads typed fields from it, turning each misfit into a
 * reply. take checks media type and size, parses, and insists on an object. The field readers then
 * look a key up and either fill the output or return a 422 that names the field and a position in
 * the text. That position is worked out from byte offsets the parser recorded, so the object keeps
 * the body text beside the parsed value.
 */
#include "http/json_body.h"

#include <variant>

#include "base/text.h"

namespace vk::http {
namespace {

constexpr std::size_t kMaxBody = 2097152;

// Parameters after ";" are cut off and case is ignored, so "Application/Problem+JSON;
// charset=utf-8" passes. The length test refuses a bare "+json", which has nothing before the
// suffix.
bool is_json_media_type(const std::string* content_type) {
    if (!content_type) return false;
    std::string mt = text::ascii_lower(text::trim(std::string_view(*content_type).substr(0, content_type->find(';'))));
    auto slash = mt.find('/');
    if (slash == std::string::npos) return false;
    std::string type = mt.substr(0, slash), subtype = mt.substr(slash + 1);
    if (type != "application") return false;
    return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

}  // namespace

Response json_shape_refusal(const std::string& reason) {
    return text_reply(422, "Failed to deserialize the JSON body into the target type: " + reason);
}

std::string describe_json_type(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        // Signed and unsigned numbers are separate kinds in the JSON library. Each is read through
        // its own type, so a value above the signed 64-bit maximum is not printed as a negative
        // one.
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + v.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::optional<Response> JsonBody::refuse_head(const Request& req) {
    if (!is_json_media_type(req.header("content-type")))
        return text_reply(415, "Expected request with `Content-Type: application/json`");
    // Called on the head alone, the body is still empty and only the flag can refuse; called from
    // take, the size test covers the body itself. A body of exactly kMaxBody bytes passes.
    if (req.body_too_large || req.body.size() > kMaxBody)
        return text_reply(413, "Failed to buffer the request body: length limit exceeded");
    return std::nullopt;
}

Taken<JsonBody> JsonBody::take(const Request& req, std::string_view record) {
    if (auto refused = refuse_head(req)) return std::move(*refused);
    auto parsed = json::parse_strict(req.body);
    if (auto* err = std::get_if<json::ParseError>(&parsed)) {
        // A repeated key is well-formed JSON, so it gets the 422 of a wrong shape and not the 400
        // of a syntax error.
        if (err->duplicate_key) return json_shape_refusal(err->reason);
        return text_reply(400, "Failed to parse the request body as JSON: " + err->reason);
    }
    auto& p = std::get<ParsedJson>(parsed);
    if (!p.value.is_object()) {
        const std::string expected = record.empty() ? "a map" : "struct " + std::string(record);
        return json_shape_refusal("invalid type: " + describe_json_type(p.value) + ", expected " + expected +
                                  json::at(json::position_in(req.body, p.end)));
    }
    return JsonBody(std::move(p), req.body);
}

// The pointer leads into parsed_, so it must not be kept longer than this object. Null means the
// key is absent, which differs from a JSON null.
const Json* JsonBody::find(std::string_view key) const {
    auto it = parsed_.value.find(key);
    return it == parsed_.value.end() ? nullptr : &*it;
}

// Falls back to the end of the whole object when the key has no recorded end.
JsonPos JsonBody::end_of(std::string_view key) const {
    for (const auto& [k, offset] : parsed_.member_ends)
        if (k == key) return json::position_in(text_, offset);
    return json::position_in(text_, parsed_.end);
}

Response JsonBody::mismatch(std::string_view key, const Json& got, const char* expected) const {
    return json_shape_refusal(std::string(key) + ": invalid type: " + describe_json_type(got) + ", expected " +
                              expected + json::at(end_of(key)));
}

Response JsonBody::missing(std::string_view key) const {
    return json_shape_refusal("missing field `" + std::string(key) + "`" + json::at(json::position_in(text_, parsed_.end)));
}

std::optional<Response> JsonBody::required(std::string_view key, std::string& out) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    // A field given as null ends up here, as a mismatch and not as missing. The output is left
    // untouched when the field is refused.
    if (!v->is_string()) return mismatch(key, *v, "a string");
    out = v->get<std::string>();
    return std::nullopt;
}

std::optional<Response> JsonBody::required(std::string_view key, bool& out) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
    out = v->get<bool>();
    return std::nullopt;
}

std::optional<Response> JsonBody::required(std::string_view key, std::vector<std::string>& out) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_array()) return mismatch(key, *v, "a sequence");
    out.clear();
    for (const auto& e : *v) {
        // The message describes the bad element, but the position is the end of the whole field.
        // For ["a", 1] it names integer `1`, and out already holds "a", so a caller must not use
        // the list after a refusal.
        if (!e.is_string()) return mismatch(key, e, "a string");
        out.push_back(e.get<std::string>());
    }
    return std::nullopt;
}

std::optional<Response> JsonBody::optional(std::string_view key, std::optional<std::string>& out) const {
    const Json* v = find(key);
    // Cleared before any check, so an old value survives neither an absent field nor a refusal.
    out.reset();
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return mismatch(key, *v, "a string");
    out = v->get<std::string>();
    return std::nullopt;
}

std::optional<Response> JsonBody::optional(std::string_view key, std::optional<bool>& out) const {
    const Json* v = find(key);
    out.reset();
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
    out = v->get<bool>();
    return std::nullopt;
}

}  // namespace vk::http
