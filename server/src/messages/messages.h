#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// The reply language of one request (for a WebSocket, of one connection).
enum class Lang { Ja, En };

Lang lang_from_accept_language(std::optional<std::string_view> value);

// Picks the text of the language.
inline const char* pick(Lang lang, const char* ja, const char* en) { return lang == Lang::Ja ? ja : en; }

namespace messages {

std::string change_kind(Lang lang, std::string_view kind);
std::string tool_file(Lang lang, std::string_view name);
std::string tool_file_more(Lang lang, std::string_view name, std::uint64_t more);
std::string chat_run_failed(Lang lang, std::string_view error);
std::string chat_spawn_failed(Lang lang, std::string_view error);
std::string project_name_taken(Lang lang, std::string_view name);
std::string detail_output_with_code(Lang lang, std::int64_t code);
std::string detail_exit_without_output(Lang lang, std::int64_t code);

}  // namespace messages
}  // namespace vk
