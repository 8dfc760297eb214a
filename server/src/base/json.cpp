/*
 * Parses JSON text strictly in one pass and reports failures with their position. parse_strict
 * runs a Reader, whose value() looks at the next character and calls the routine for that kind;
 * objects and arrays call value() again for their contents. The routines share the cursor i_, each
 * leaving it just past what it read. A routine that returns false has gone through fail(), so
 * error_ is set whenever run() has to return it.
 */
#include "base/json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_set>

#include "base/text.h"

namespace vk::json {
namespace {

// The outermost value has depth 0, so a value inside 128 containers is still read and one inside
// 129 is refused. This bounds the recursion on the call stack.
constexpr std::size_t kMaxDepth = 128;

class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}

    std::variant<ParsedJson, ParseError> run() {
        ParsedJson out;
        skip_ws();
        if (!value(out.value, 0, &out.member_ends)) return std::move(*error_);
        // Taken before trailing whitespace is skipped, so end is the offset just past the value: 2
        // for {} followed by a newline.
        out.end = i_;
        skip_ws();
        if (i_ < t_.size()) {
            fail("trailing characters");
            return std::move(*error_);
        }
        return out;
    }

private:

    bool fail(const std::string& what, bool duplicate = false) {
        // The first error wins, and its position is where the cursor stands now. Line and column
        // are worked out only here, by rescanning the text, so a successful parse pays nothing for
        // them.
        if (!error_) error_ = ParseError{duplicate, what + at(position_in(t_, i_))};
        return false;
    }

    void skip_ws() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }

    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) {
            // Steps over the letters that do match, so that the error points at the first wrong
            // one: trux stops at x, while a text ending in tru is reported as EOF.
            while (i_ < t_.size() && word.size() && t_[i_] == word[0]) {
                ++i_;
                word.remove_prefix(1);
            }
            return fail(i_ >= t_.size() ? "EOF while parsing a value" : "expected ident");
        }
        i_ += word.size();
        return true;
    }

    // The cursor must already be on the value's first character, as whitespace is skipped by the
    // callers. members is non-null only for the outermost value, and only object() fills it.
    bool value(Json& out, std::size_t depth, std::vector<std::pair<std::string, std::size_t>>* members) {
        if (depth > kMaxDepth) return fail("recursion limit exceeded");
        if (i_ >= t_.size()) return fail("EOF while parsing a value");
        char c = t_[i_];
        switch (c) {
            case '{': return object(out, depth, members);
            case '[': return array(out, depth);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't': if (!literal("true")) return false; out = true; return true;
            case 'f': if (!literal("false")) return false; out = false; return true;
            case 'n': if (!literal("null")) return false; out = nullptr; return true;
            // Anything unrecognised also lands here, so a stray letter or the ] after a trailing
            // comma is reported by number() as an expected value.
            default: return number(out);
        }
    }

    bool object(Json& out, std::size_t depth, std::vector<std::pair<std::string, std::size_t>>* members) {
        ++i_;
        out = Json::object();
        // The ordered map looks keys up linearly; a set keeps duplicate checks
        // and inserts linear in the size of the body.
        auto& members_out = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        std::unordered_set<std::string> seen;
        skip_ws();
        if (i_ < t_.size() && t_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (i_ >= t_.size()) return fail("EOF while parsing an object");
            if (t_[i_] != '"') return fail("key must be a string");
            std::string key;
            if (!string(key)) return false;
            if (seen.count(key)) return fail("duplicate field `" + key + "`", true);
            skip_ws();
            if (i_ >= t_.size()) return fail("EOF while parsing an object");
            if (t_[i_] != ':') return fail("expected `:`");
            ++i_;
            skip_ws();
            Json v;
            if (!value(v, depth + 1, nullptr)) return false;
            // Records the offset just past each outermost member's value: {"a":1,"b":2} gives a
            // with 6 and b with 12.
            if (members) members->emplace_back(key, i_);
            // The key is copied into the set before the next line moves it away; the other order
            // would store a moved-from string.
            seen.insert(key);
            members_out.emplace_back(std::move(key), std::move(v));
            skip_ws();
            if (i_ >= t_.size()) return fail("EOF while parsing an object");
            if (t_[i_] == ',') {
                ++i_;
                // After a comma the loop demands another key, so a trailing comma before } fails
                // with the key error.
                continue;
            }
            if (t_[i_] == '}') {
                ++i_;
                return true;
            }
            return fail("expected `,` or `}`");
        }
    }

    bool array(Json& out, std::size_t depth) {
        ++i_;
        out = Json::array();
        skip_ws();
        if (i_ < t_.size() && t_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            skip_ws();
            Json v;
            if (!value(v, depth + 1, nullptr)) return false;
            out.push_back(std::move(v));
            skip_ws();
            if (i_ >= t_.size()) return fail("EOF while parsing a list");
            if (t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (t_[i_] == ']') {
                ++i_;
                return true;
            }
            return fail("expected `,` or `]`");
        }
    }

    // Encodes one code point as one to four bytes: U+20AC becomes E2 82 AC. The caller has already
    // refused lone surrogates, which have no valid UTF-8 form.
    static void put_utf8(std::string& s, char32_t cp) {
        if (cp < 0x80) s.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Reads exactly four hex digits, the highest first: 00e9 gives 0xE9. The cursor moves past a
    // bad digit before the error is raised.
    bool hex4(unsigned& out) {
        out = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= t_.size()) return fail("EOF while parsing a string");
            char c = t_[i_++];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else return fail("invalid escape");
            out = out << 4 | d;
        }
        return true;
    }

    // Expects the cursor on the opening quote. Plain characters are not copied one by one: run
    // marks where the pending stretch begins, and it is appended whole at an escape or at the
    // closing quote.
    bool string(std::string& out) {
        ++i_;
        std::size_t run = i_;
        for (;;) {
            if (i_ >= t_.size()) return fail("EOF while parsing a string");
            auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                out.append(t_.substr(run, i_ - run));
                ++i_;
                break;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                ++i_;
                continue;
            }
            out.append(t_.substr(run, i_ - run));
            ++i_;
            if (i_ >= t_.size()) return fail("EOF while parsing a string");
            char e = t_[i_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned u;
                    if (!hex4(u)) return false;
                    char32_t cp = u;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        if (t_.substr(i_, 2) != "\\u") return fail("unexpected end of hex escape");
                        i_ += 2;
                        unsigned lo;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        return fail("lone trailing surrogate in hex escape");
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: return fail("invalid escape");
            }
            // The next plain stretch starts after the escape, which is already decoded into out.
            run = i_;
        }
        // Raw bytes were passed through unchecked, so the finished string is validated as a whole.
        if (!text::is_valid_utf8(out)) return fail("invalid unicode code point");
        return true;
    }

    // Keeps integers exact where they fit: unsigned 64-bit without a minus sign, signed 64-bit
    // with one. A fraction or exponent makes the value a double, even in 1.0 or 1e2.
    bool number(Json& out) {
        std::size_t start = i_;
        bool negative = false;
        if (t_[i_] == '-') {
            negative = true;
            ++i_;
        }
        auto digits = [&] {
            std::size_t s = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            return i_ - s;
        };
        if (i_ >= t_.size()) return fail("EOF while parsing a value");
        // A leading zero stands alone: in 01 the number ends after 0, and the 1 left over makes
        // the caller fail.
        if (t_[i_] == '0') ++i_;
        else if (digits() == 0) return fail("expected value");
        bool integral = true;
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            integral = false;
            if (digits() == 0) return fail("invalid number");
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            integral = false;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (digits() == 0) return fail("invalid number");
        }
        // The C conversion functions need a terminating zero, which a string_view does not
        // promise.
        std::string text(t_.substr(start, i_ - start));
        if (integral) {
            // The conversions set errno on overflow but do not clear it on success, so an old
            // value would look like a failure.
            errno = 0;
            if (negative) {
                long long v = std::strtoll(text.c_str(), nullptr, 10);
                if (errno == 0) {
                    out = static_cast<std::int64_t>(v);
                    return true;
                }
            } else {
                unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
                if (errno == 0) {
                    out = static_cast<std::uint64_t>(v);
                    return true;
                }
            }
        }
        // Integers beyond 64 bits also arrive here and lose precision: 18446744073709551616
        // becomes a double. One too large even for that, such as 1e999, turns infinite and is
        // refused.
        double d = std::strtod(text.c_str(), nullptr);
        if (!std::isfinite(d)) return fail("number out of range");
        out = d;
        return true;
    }

    std::string_view t_;
    // Offset of the next unread byte; it never passes t_.size(), which keeps the substr calls in
    // range.
    std::size_t i_ = 0;
    std::optional<ParseError> error_;
};

}  // namespace

// Columns count bytes, not characters, and restart at 0 after a newline, so the column is the
// number of bytes on the line before the offset. An offset past the end is treated as the end.
JsonPos position_in(std::string_view text, std::size_t offset) {
    JsonPos p;
    for (std::size_t j = 0; j < offset && j < text.size(); ++j) {
        if (text[j] == '\n') {
            ++p.line;
            p.column = 0;
        } else {
            ++p.column;
        }
    }
    return p;
}

std::string at(JsonPos p) { return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column); }

std::variant<ParsedJson, ParseError> parse_strict(std::string_view text) { return Reader(text).run(); }

}  // namespace vk::json
