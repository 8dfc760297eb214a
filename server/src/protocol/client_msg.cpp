/*
 * Turns the text of one client message into a typed ClientMsg, or into an error worded for the
 * client. ClientMsg::parse checks the JSON and its tag, then read_variant picks the struct for
 * that tag and gives read_fields a table of key names and pointers into it. A value whose key is
 * in the table passes through assign and read_value, which check its type and range before storing
 * it. The first fault ends the work and its text becomes the error, so a half-read message is not
 * handed out. Nothing is kept between calls.
 */
#include "protocol/client_msg.h"

#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/json.h"
#include "protocol/bounded_text.h"
#include "wire/control_messages.h"

namespace vk::protocol {
namespace {

using json::Json;
namespace client_type = wire::client_type;
namespace field = wire::field;

// Client texts are quoted in descriptions only up to this many bytes, so a
// huge message never turns into an equally huge reply.
constexpr std::size_t kMaxQuoted = 128;

std::string capped(const std::string& s) { return bounded_text(s, kMaxQuoted); }

std::string quoted(const std::string& s) {
    return Json(capped(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string float_text(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, r.ptr);
    // to_chars writes the shortest text that reads back as the same number, so 3.0 comes out as
    // "3" and would look like an integer. It gets ".0" back; "2.5" and "1e+30" stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// How a value is named when it is not what a field wants.
std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

// Types not named here are reported as u64, so a new integer type among the destinations needs its
// own branch.
template <class T>
constexpr std::string_view int_name() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "u64";
}

using Fault = std::optional<std::string>;

// Returns nothing on success and the fault's text otherwise. Types must match exactly: 80.0 is
// refused for an integer, the string "true" for a boolean. On a fault a scalar keeps its value,
// but a list may already hold the elements before the bad one.
template <class T>
Fault read_value(const Json& v, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        out = v.get<bool>();
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            // in_range compares by value whatever the signs, so the cast below loses nothing:
            // 70000 for a u16 stops here, 65535 passes.
            if (!std::in_range<T>(u)) return "invalid value: integer `" + std::to_string(u) + "`, expected " +
                                             std::string(int_name<T>());
            out = static_cast<T>(u);
            return std::nullopt;
        }
        // is_number_integer is also true for unsigned values, so the unsigned branch has to come
        // first; a number above the largest int64 would turn negative here. What is left is below
        // zero: -5 fits an i32 and is refused for u16 and u64.
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if (!std::in_range<T>(i)) return "invalid value: integer `" + std::to_string(i) + "`, expected " +
                                             std::string(int_name<T>());
            out = static_cast<T>(i);
            return std::nullopt;
        }
        return invalid_type(v, int_name<T>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return invalid_type(v, "a string");
        out = v.get<std::string>();
        return std::nullopt;
    } else {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        out.clear();
        out.reserve(v.size());
        for (const auto& e : v) {
            // The fault describes the element, not the list: ["ls", 1] is reported as integer `1`,
            // expected a string.
            if (!e.is_string()) return invalid_type(e, "a string");
            out.push_back(e.get<std::string>());
        }
        return std::nullopt;
    }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Where a field's value goes. A plain destination refuses null (it is either
// required or keeps its default when absent); an optional one reads null as
// "no value".
using Dest = std::variant<std::uint16_t*, std::optional<std::uint16_t>*, std::int32_t*, std::uint64_t*,
                          std::optional<std::uint64_t>*, std::optional<bool>*, std::string*,
                          std::optional<std::string>*, std::optional<std::vector<std::string>>*>;

// One row of a variant's table. dest points into the message being filled, which must not move
// before the read is over.
struct Field {
    std::string_view name;
    Dest dest;
    bool required = false;
};

Fault assign(const Json& v, const Dest& dest) {
    return std::visit(
        [&](auto* p) -> Fault {
            using P = std::remove_pointer_t<decltype(p)>;
            if constexpr (IsOptional<P>::value) {
                if (v.is_null()) {
                    p->reset();
                    return std::nullopt;
                }
                // Read into a local first, so that a fault leaves the optional as it was.
                typename P::value_type value{};
                Fault f = read_value(v, value);
                if (!f) *p = std::move(value);
                return f;
            } else {
                return read_value(v, *p);
            }
        },
        dest);
}

// Fields are read in the order the client wrote them, so the first faulty one
// is the one reported; missing ones are reported after that.
Status read_fields(const Json& obj, std::initializer_list<Field> fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& item : obj.items()) {
        std::size_t i = 0;
        for (const Field& f : fields) {
            // A key that matches no row is passed over without a fault. The tag itself goes this
            // way, and so do keys this server does not know.
            if (f.name == item.key()) {
                if (Fault fault = assign(item.value(), f.dest)) return Error(std::move(*fault));
                seen[i] = true;
                break;
            }
            ++i;
        }
    }
    std::size_t i = 0;
    for (const Field& f : fields) {
        if (f.required && !seen[i]) return Error("missing field `" + std::string(f.name) + "`");
        ++i;
    }
    return {};
}

// A key given twice is reported with its position only for the tag; the
// fields of a variant carry no position.
std::string describe(const json::ParseError& e) {
    if (!e.duplicate_key || e.reason.rfind("duplicate field `type` at line ", 0) == 0) return e.reason;
    std::size_t at = e.reason.rfind(" at line ");
    return at == std::string::npos ? e.reason : e.reason.substr(0, at);
}

template <class M>
Result<ClientMsg> finish(Status read, M msg) {
    if (!read) return std::move(read).error();
    return ClientMsg{std::move(msg)};
}

// Expects a tag from client_type::kAll, which parse makes sure of. The last branch has no test and
// reads a Ping, so a tag added to that list without a branch here would be taken for one.
Result<ClientMsg> read_variant(std::string_view tag, const Json& obj) {
    if (tag == client_type::kCreate) {
        ClientMsg::Create m;
        Status s = read_fields(obj, {{field::kAccountId, &m.account_id},
                                     {field::kCols, &m.cols, true},
                                     {field::kRows, &m.rows, true},
                                     {field::kCwd, &m.cwd},
                                     {field::kCmd, &m.cmd},
                                     {field::kName, &m.name},
                                     {field::kMode, &m.mode},
                                     {field::kGridScroll, &m.grid_scroll}});
        return finish(std::move(s), std::move(m));
    }
    if (tag == client_type::kAttach) {
        ClientMsg::Attach m;
        // since_seq stays 0 when absent but refuses null, having a plain destination; cols and
        // rows, required in Create, may be absent or null here.
        Status s = read_fields(obj, {{field::kSessionId, &m.session_id, true},
                                     {field::kSinceSeq, &m.since_seq},
                                     {field::kCols, &m.cols},
                                     {field::kRows, &m.rows},
                                     {field::kMode, &m.mode},
                                     {field::kGridScroll, &m.grid_scroll}});
        return finish(std::move(s), std::move(m));
    }
    if (tag == client_type::kScrollbackRequest) {
        ClientMsg::ScrollbackRequest m;
        Status s = read_fields(obj, {{field::kFromLine, &m.from_line, true}, {field::kLines, &m.lines, true}});
        return finish(std::move(s), m);
    }
    if (tag == client_type::kSearch) {
        ClientMsg::Search m;
        Status s = read_fields(obj, {{field::kQuery, &m.query, true},
                                     {field::kFromLine, &m.from_line},
                                     {field::kDirection, &m.direction}});
        return finish(std::move(s), std::move(m));
    }
    if (tag == client_type::kCopyRange) {
        ClientMsg::CopyRange m;
        Status s = read_fields(obj, {{field::kStartLine, &m.start_line, true},
                                     {field::kStartCol, &m.start_col, true},
                                     {field::kEndLine, &m.end_line, true},
                                     {field::kEndCol, &m.end_col, true}});
        return finish(std::move(s), m);
    }
    if (tag == client_type::kDetach) return ClientMsg{ClientMsg::Detach{}};
    if (tag == client_type::kResize) {
        ClientMsg::Resize m;
        Status s = read_fields(obj, {{field::kCols, &m.cols, true}, {field::kRows, &m.rows, true}});
        return finish(std::move(s), m);
    }
    if (tag == client_type::kKill) {
        ClientMsg::Kill m;
        Status s = read_fields(obj, {{field::kSessionId, &m.session_id, true}});
        return finish(std::move(s), std::move(m));
    }
    ClientMsg::Ping m;
    Status s = read_fields(obj, {{field::kTs, &m.ts}});
    return finish(std::move(s), m);
}

}  // namespace

// Checks go from the outside in: JSON, object, tag present, tag a string, tag known, then the
// fields. The first to fail decides the error.
Result<ClientMsg> ClientMsg::parse(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (const auto* fault = std::get_if<json::ParseError>(&parsed)) return Error(describe(*fault));
    const json::ParsedJson& p = std::get<json::ParsedJson>(parsed);
    const std::string at_end = json::at(json::position_in(text, p.end));
    if (!p.value.is_object()) return Error(invalid_type(p.value, "internally tagged enum ClientMsg") + at_end);

    auto tag_it = p.value.find(field::kType);
    if (tag_it == p.value.end()) return Error("missing field `type`" + at_end);
    // Faults in the tag are placed where its member ends; the end of the whole value is the
    // fallback if member_ends does not list it.
    std::size_t tag_end = p.end;
    for (const auto& [key, end] : p.member_ends)
        if (key == field::kType) tag_end = end;
    const std::string at_tag = json::at(json::position_in(text, tag_end));
    if (!tag_it->is_string()) return Error(invalid_type(*tag_it, "variant identifier") + at_tag);

    const std::string& tag = tag_it->get_ref<const std::string&>();
    for (std::string_view known : client_type::kAll)
        if (tag == known) return read_variant(known, p.value);
    // Reached only with an unknown tag. The list comes from the same kAll as the search above, so
    // the two cannot drift apart.
    std::string expected;
    for (std::string_view known : client_type::kAll) {
        if (!expected.empty()) expected += ", ";
        expected += "`" + std::string(known) + "`";
    }
    return Error("unknown variant `" + capped(tag) + "`, expected one of " + expected + at_tag);
}

}  // namespace vk::protocol
