#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "messages/messages.h"
#include "wire/control_messages.h"

namespace vk::protocol {

// A control message to a client: one JSON object in one text message, tagged
// by its key "type"; every field is always written, absent values as null.
struct ServerMsg {
    struct Welcome {
        std::uint32_t protocol = wire::kProtocolVersion;
        std::string server{wire::kServerName};
        std::vector<std::string> features;
    };
    struct Attached {
        std::string session_id;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        std::uint64_t seq = 0;  // raw: the output position after the replay; grid: the frame number
        bool truncated = false;
        std::uint64_t replay_bytes = 0;
        std::string status;  // "running" or "exited"
        std::string mode;    // "raw" or "grid"
        std::uint32_t grid_epoch = 0;
        std::uint32_t history_lines = 0;
    };
    struct Resync {
        std::uint64_t from_seq = 0;  // the position of the first byte that follows
        bool truncated = false;
    };
    struct Exit {
        std::optional<std::uint32_t> code;
        std::optional<std::string> signal;
    };
    struct Pong {
        std::optional<std::uint64_t> ts;
    };
    struct Clipboard {
        std::string kind{wire::kClipboardStore};
        std::string text;
    };
    struct ClipboardData {
        std::string text;
    };
    struct SearchMatch {
        std::int32_t line = 0;
        std::uint16_t start = 0;
        std::uint16_t end = 0;
    };
    struct SearchResult {
        std::vector<SearchMatch> matches;
        bool complete = true;
    };
    struct Title {
        std::string title;
    };
    struct Bell {};
    struct Error {
        std::string code;
        std::string message;
    };
    struct Notice {
        std::string code;
        std::string message;
    };

    using Kind = std::variant<Welcome, Attached, Resync, Exit, Pong, Clipboard, ClipboardData, SearchResult, Title,
                              Bell, Error, Notice>;
    Kind kind;

    template <class M, class = std::enable_if_t<std::is_constructible_v<Kind, M&&> &&
                                                !std::is_same_v<std::decay_t<M>, ServerMsg>>>
    ServerMsg(M&& m) : kind(std::forward<M>(m)) {}

    // The JSON text of the message; never fails (see kSerializeFallback).
    std::string to_text() const;
};

// Sent in place of a message that could not be written.
inline constexpr std::string_view kSerializeFallback = R"({"type":"error","code":"serialize","message":""})";

// The error replies whose texts follow the connection's language.
ServerMsg not_attached_error(Lang lang);
ServerMsg grid_only_error(Lang lang);
ServerMsg grid_unsupported_error(Lang lang);
ServerMsg grid_locked_error(Lang lang);
// The session runs but its record is not on disk; `os_text` says why.
ServerMsg session_unsaved_notice(Lang lang, const std::string& os_text);

}  // namespace vk::protocol
