/*
 * Turns the line-by-line JSON output of an agent run, in one of two formats, into chat messages.
 * parse_events() picks the parser; both give for_each_json_line() a callback that looks at the
 * types in each event and appends to one ParsedEvents, passing over what it does not recognise.
 * The member helpers make a missing or wrongly typed field read as absent, so odd input costs a
 * detail rather than the whole run. Only the Codex parser sets the thread id and the failure.
 */
#include "chat/events.h"

#include <cstdint>
#include <limits>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace vk::chat {
namespace {

using json::Json;

// Counted in characters, not bytes, because clip() measures with cut_point().
constexpr std::size_t kClipChars = 6000;

// A value that is not an object gives null, so callers can look into anything without checking
// first. The pointer leads into x and is good only while x lives unchanged.
const Json* member(const Json& x, const char* name) {
    if (!x.is_object()) return nullptr;
    auto it = x.find(name);
    return it == x.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& x, const char* name) {
    const Json* v = member(x, name);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::string string_or_empty(const Json& x, const char* name) {
    const std::string* s = string_member(x, name);
    return s ? *s : std::string();
}

bool blank(std::string_view s) { return text::trim_unicode(s).empty(); }

// The byte length of the first n characters of valid UTF-8, or npos when the
// text is not longer than n characters.
std::size_t cut_point(std::string_view s, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // Tested before counting, so the cut lands on the first byte of the character after the
        // n-th, not inside one: "éab" with n = 2 gives 3, as é takes two bytes. A text of exactly
        // n characters runs out of the loop and gives npos.
        if (chars == n) return i;
        ++chars;
    }
    return std::string_view::npos;
}

// The library holds integers as either signed or unsigned, and both are accepted here. An unsigned
// value too large for int64, and a floating-point number such as 1.0, read as absent.
std::optional<std::int64_t> int64_member(const Json& x, const char* name) {
    const Json* v = member(x, name);
    if (!v) return std::nullopt;
    if (v->type() == Json::value_t::number_integer) return v->get<std::int64_t>();
    if (v->type() == Json::value_t::number_unsigned) {
        auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// Calls f for each line that parses as JSON; empty lines and lines that do not parse are skipped,
// so stray text between events does not end the walk. The value belongs to this loop and is gone
// after f returns, so f must copy what it keeps.
template <class F>
void for_each_json_line(std::string_view out, F&& f) {
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline still counts; start then becomes size() + 1, which ends
        // the loop.
        if (end == std::string_view::npos) end = out.size();
        std::string_view line = out.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        if (line.empty()) continue;
        auto parsed = json::parse_strict(line);
        if (auto* p = std::get_if<json::ParsedJson>(&parsed)) f(p->value);
    }
}

ChatMessage file_change_message(const Json& item, Lang lang) {
    const Json* changes = member(item, "changes");
    std::size_t n = 0;
    std::string first_path;
    std::optional<std::string> detail;
    if (changes && changes->is_array()) {
        n = changes->size();
        if (n) first_path = string_or_empty((*changes)[0], "path");
        std::string lines = join_lines(codex_file_change_message(*changes, lang));
        if (!lines.empty()) detail = std::move(lines);
    }
    std::string label = truncate(first_path, 100);
    // n - 1 is reached only from two changes on, so it cannot wrap when there are none. Three
    // changes pass the first path and 2.
    std::string text = n < 2 ? messages::tool_file(lang, label) : messages::tool_file_more(lang, label, n - 1);
    return {"tool", std::move(text), std::move(detail)};
}

// The detail has three outcomes. Output that is not blank is shown under a header, which takes the
// exit code when there is one; a nonzero code without output gets a text of its own; a zero or
// absent code without output leaves no detail.
ChatMessage command_message(const Json& item, Lang lang) {
    std::string command = string_or_empty(item, "command");
    std::string output = string_or_empty(item, "aggregated_output");
    std::optional<std::int64_t> code = int64_member(item, "exit_code");
    std::optional<std::string> detail;
    if (!blank(output)) {
        std::string header = code ? messages::detail_output_with_code(lang, *code)
                                  : std::string(pick(lang, "--- 出力 ---\n", "--- Output ---\n"));
        detail = header + clip(output, lang);
    } else if (code && *code != 0) {
        detail = messages::detail_exit_without_output(lang, *code);
    }
    std::string text = std::string(pick(lang, "コマンド  ", "Command  ")) + truncate(command, 120);
    return {"tool", std::move(text), std::move(detail)};
}

ParsedEvents parse_codex(std::string_view out, Lang lang) {
    ParsedEvents r;
    // Kept apart while reading, because which one counts is known only after the last line:
    // turn.failed and error events set the first, error items the second. In each, a later message
    // replaces an earlier one.
    std::optional<std::string> top_failure, item_failure;
    for_each_json_line(out, [&](const Json& event) {
        std::string type = string_or_empty(event, "type");
        if (type == "thread.started") {
            if (const std::string* id = string_member(event, "thread_id")) r.thread_id = *id;
        } else if (type == "turn.failed") {
            const Json* error = member(event, "error");
            if (const std::string* m = error ? string_member(*error, "message") : nullptr)
                top_failure = readable_error(*m);
        } else if (type == "error") {
            if (const std::string* m = string_member(event, "message")) top_failure = readable_error(*m);
        } else if (type == "item.completed") {
            const Json* item = member(event, "item");
            // Leaves only this event; the walk goes on with the next line.
            if (!item) return;
            std::string item_type = string_or_empty(*item, "type");
            if (item_type == "agent_message") {
                const std::string* t = string_member(*item, "text");
                if (t && !blank(*t)) r.messages.push_back({"assistant", *t, std::nullopt});
            } else if (item_type == "file_change") {
                r.messages.push_back(file_change_message(*item, lang));
            } else if (item_type == "command_execution") {
                r.messages.push_back(command_message(*item, lang));
            } else if (item_type == "error") {
                if (const std::string* m = string_member(*item, "message")) item_failure = readable_error(*m);
            }
        }
    });
    // An item error next to real output is a hiccup the agent recovered from;
    // alone it is the reason the run made nothing.
    r.failure = top_failure || !r.messages.empty() ? top_failure : item_failure;
    return r;
}

// Writes the value out and reads it back into the sorted type. The replace handler matters in the
// first step, as invalid UTF-8 would otherwise make dump() throw.
std::string sorted_pretty(const Json& value) {
    // nlohmann::json keeps object members in a sorted map, which gives the
    // detail a stable member order whatever order the agent wrote.
    nlohmann::json sorted = nlohmann::json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

ChatMessage tool_use_message(const Json& block, Lang lang) {
    const std::string* name_member = string_member(block, "name");
    std::string name = name_member ? *name_member : std::string(pick(lang, "ツール", "tool"));
    const Json* input = member(block, "input");
    // The first key in the list below that holds a string gives the summary, whatever order the
    // input has: with both "pattern" and "path" present, "path" wins. An empty string also ends
    // the search and leaves the bare name as the text.
    std::string summary;
    if (input)
        for (const char* key : {"command", "file_path", "path", "pattern", "url", "query"})
            if (const std::string* s = string_member(*input, key)) {
                summary = truncate(*s, 120);
                break;
            }
    std::string text = summary.empty() ? name : name + "  " + summary;
    std::optional<std::string> detail;
    if (input && !input->is_null()) detail = sorted_pretty(*input);
    return {"tool", std::move(text), std::move(detail)};
}

ParsedEvents parse_claude(std::string_view out, Lang lang) {
    ParsedEvents r;
    // From a tool call's id to the place of its message, so that a result in a later event finds
    // the call it belongs to. An index stays right while messages are appended; a pointer might
    // not.
    std::map<std::string, std::size_t> tool_positions;
    for_each_json_line(out, [&](const Json& event) {
        const std::string* type = string_member(event, "type");
        // Text and tool calls are taken from assistant events only, while tool results are taken
        // from an event of whatever type.
        bool assistant = type && *type == "assistant";
        const Json* message = member(event, "message");
        const Json* content = message ? member(*message, "content") : nullptr;
        if (!content || !content->is_array()) return;
        for (const auto& block : *content) {
            std::string block_type = string_or_empty(block, "type");
            if (block_type == "text" && assistant) {
                const std::string* t = string_member(block, "text");
                if (t && !blank(*t)) r.messages.push_back({"assistant", *t, std::nullopt});
            } else if (block_type == "tool_use" && assistant) {
                r.messages.push_back(tool_use_message(block, lang));
                if (const std::string* id = string_member(block, "id")) tool_positions[*id] = r.messages.size() - 1;
            } else if (block_type == "tool_result") {
                const std::string* id = string_member(block, "tool_use_id");
                auto at = id ? tool_positions.find(*id) : tool_positions.end();
                // A result without an id, or for a call not seen so far, has no message to join
                // and is dropped.
                if (at == tool_positions.end()) continue;
                const Json* c = member(block, "content");
                std::string result;
                if (c && c->is_array())
                    result = join_lines(block_text(*c));
                else if (c && c->is_string())
                    result = c->get<std::string>();
                if (blank(result)) continue;
                std::string clipped = clip(result, lang);
                auto& detail = r.messages[at->second].detail;
                // The result stands alone only when the call left no detail. Otherwise it goes
                // below what is there, so the input stays on top and a second result for the same
                // id follows the first.
                if (!detail)
                    detail = std::move(clipped);
                else
                    *detail += pick(lang, "\n\n--- 結果 ---\n", "\n\n--- Result ---\n") + clipped;
            }
        }
    });
    return r;
}

}  // namespace

ParsedEvents parse_events(bool codex, std::string_view out, Lang lang) {
    return codex ? parse_codex(out, lang) : parse_claude(out, lang);
}

std::string clip(std::string_view text, Lang lang) {
    // The notice comes on top of the limit: 6001 characters are cut to 6000 plus the notice, while
    // exactly 6000 come back unchanged.
    std::size_t cut = cut_point(text, kClipChars);
    if (cut == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, cut)) +
           pick(lang, "\n\n…（長いので省略しました）", "\n\n… (too long, so this is cut short)");
}

// The ellipsis is added to the n characters, so the result can be n + 1 long: "abcd" with n = 3
// gives "abc…".
std::string truncate(std::string_view text, std::size_t n) {
    std::size_t cut = cut_point(text, n);
    if (cut == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, cut)) + "…";
}

// Looks for a message inside "error" first, then for one at the top level, and falls back to the
// trimmed input: {"error":{"message":" no quota "}} gives "no quota". An "error" that is a plain
// string does not match, so the top-level message still gets its turn.
std::string readable_error(std::string_view raw) {
    std::string_view trimmed = text::trim_unicode(raw);
    auto parsed = json::parse_strict(trimmed);
    auto* p = std::get_if<json::ParsedJson>(&parsed);
    if (!p) return std::string(trimmed);
    if (const Json* error = member(p->value, "error"))
        if (const std::string* m = string_member(*error, "message")) return std::string(text::trim_unicode(*m));
    if (const std::string* m = string_member(p->value, "message")) return std::string(text::trim_unicode(*m));
    return std::string(trimmed);
}

// Blocks without a "text" string are passed over, so the result may be shorter than the input.
std::vector<std::string> block_text(const json::Json& blocks) {
    std::vector<std::string> out;
    if (!blocks.is_array()) return out;
    for (const auto& b : blocks)
        if (const std::string* t = string_member(b, "text")) out.push_back(*t);
    return out;
}

// Gives one line per change, the path followed by the word for its kind in brackets, or the bare
// path when that word is empty. A change without a path still gets its line, so lines and changes
// keep the same count and order.
std::vector<std::string> codex_file_change_message(const json::Json& changes, Lang lang) {
    std::vector<std::string> out;
    if (!changes.is_array()) return out;
    for (const auto& change : changes) {
        std::string path = string_or_empty(change, "path");
        std::string word = messages::change_kind(lang, string_or_empty(change, "kind"));
        out.push_back(word.empty() ? path : path + "  (" + word + ")");
    }
    return out;
}

}  // namespace vk::chat
