/*
 * Splits and decodes query strings and path parameters. parse_query_pairs does the shared work,
 * and the functions above it differ in how they treat repeats: take_token_query and QueryRecord
 * refuse them, while query_map lets the last one win. Names and values are split first and decoded
 * after, so an encoded "&" or "=" stays part of its value.
 */
#include "http/query.h"

#include "base/text.h"

namespace vk::http {
namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view s, bool form_plus) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // An escape that is cut short or has a bad digit is kept as it stands: "%4" and "%zz" pass
        // through unchanged. Decoded characters skip the plus rule below, so "%2B" gives a real
        // "+", and nothing is decoded twice: "%2541" becomes "%41".
        if (c == '%' && i + 2 < s.size()) {
            int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi << 4 | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(form_plus && c == '+' ? ' ' : c);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // The last item sets start to one past the size, which ends the loop. "a=1&&b" gives a with
    // "1" and b with an empty value, as the empty item between is skipped.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view item = query.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        std::string_view name = item.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        out.emplace_back(text::to_utf8_lossy(percent_decode(name, true)),
                         text::to_utf8_lossy(percent_decode(value, true)));
    }
    return out;
}

Response query_refusal(const std::string& reason) {
    return text_reply(400, "Failed to deserialize query string: " + reason);
}

Taken<TokenQuery> take_token_query(const Request& req) {
    TokenQuery q;
    for (auto& [name, value] : parse_query_pairs(req.query)) {
        if (name != "token") continue;
        // An empty "token=" counts as given, so a second one after it is still a duplicate.
        if (q.token) return query_refusal("duplicate field `token`");
        q.token = value;
    }
    return q;
}

Taken<QueryRecord> QueryRecord::take(const Request& req, std::initializer_list<std::string_view> fields,
                                     std::initializer_list<std::string_view> required) {
    QueryRecord r;
    for (auto f : fields) r.fields_.emplace_back(std::string(f), std::nullopt);
    for (auto& [name, value] : parse_query_pairs(req.query)) {
        for (auto& [f, v] : r.fields_) {
            // Names that are not among the fields are ignored, even when repeated.
            if (f != name) continue;
            if (v) return query_refusal("duplicate field `" + f + "`");
            v = value;
        }
    }
    // A required name must also be listed in fields, or get finds nothing and every request is
    // refused.
    for (auto need : required)
        if (!r.get(need)) return query_refusal("missing field `" + std::string(need) + "`");
    return r;
}

const std::optional<std::string>& QueryRecord::get(std::string_view field) const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::optional<std::string> none;
    for (const auto& [f, v] : fields_)
        if (f == field) return v;
    return none;
}

Taken<std::optional<bool>> QueryRecord::get_bool(std::string_view field) const {
    const auto& v = get(field);
    if (!v) return std::optional<bool>{};
    if (*v == "true") return std::optional<bool>{true};
    if (*v == "false") return std::optional<bool>{false};
    return query_refusal(std::string(field) + ": provided string was not `true` or `false`");
}

std::vector<std::pair<std::string, std::string>> query_map(const Request& req) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, value] : parse_query_pairs(req.query)) {
        bool replaced = false;
        for (auto& [n, v] : out)
            if (n == name) {
                // Keeps the place of the first and the value of the last: "a=1&b=2&a=3" gives a=3,
                // then b=2.
                v = value;
                replaced = true;
            }
        if (!replaced) out.emplace_back(name, value);
    }
    return out;
}

Taken<std::string> take_path_param(const Request& req, std::string_view name) {
    // A parameter the route did not set reads as an empty string, not as a refusal. A "+" stays a
    // plus, since only query strings use it for a space.
    auto it = req.params.find(name);
    std::string raw = it == req.params.end() ? std::string() : it->second;
    std::string decoded = percent_decode(raw, false);
    if (!text::is_valid_utf8(decoded))
        return text_reply(400, "Invalid URL: Invalid UTF-8 in `" + std::string(name) + "`");
    return decoded;
}

}  // namespace vk::http
