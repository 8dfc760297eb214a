#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "chat/chat_message.h"
#include "messages/messages.h"

namespace vk::chat {

// What one agent run printed, as chat messages.
struct ParsedEvents {
    std::vector<ChatMessage> messages;
    std::optional<std::string> thread_id;  // Codex: the conversation the run used
    std::optional<std::string> failure;    // Codex: the failure the run reported
};

// Reads the standard output of one run: Codex JSON lines ("exec --json") when
// codex is set, else Claude Code's stream-json. Lines that are not JSON are
// skipped. The output must be valid UTF-8.
ParsedEvents parse_events(bool codex, std::string_view out, Lang lang);

// At most 6000 characters, with a marker saying the rest was cut.
std::string clip(std::string_view text, Lang lang);
// At most n characters, then "…".
std::string truncate(std::string_view text, std::size_t n);
// The message inside a JSON error text ({"error": {"message"}} or
// {"message"}), else the text itself; trimmed.
std::string readable_error(std::string_view raw);
// The "text" of each content block that has one.
std::vector<std::string> block_text(const json::Json& blocks);
// One line per file change: the path and the kind of change.
std::vector<std::string> codex_file_change_message(const json::Json& changes, Lang lang);

}  // namespace vk::chat
