#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace vk::protocol {

// A control message from a client: one JSON object in one text message,
// tagged by its key "type".
struct ClientMsg {
    struct Create {
        std::optional<std::string> account_id;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
        std::optional<std::string> cwd;
        std::optional<std::vector<std::string>> cmd;
        std::optional<std::string> name;
        std::optional<std::string> mode;
        // The client reads scrolled-rows frames; without it a grid
        // attachment sends only the kinds every reader knows.
        std::optional<bool> grid_scroll;
    };
    struct Attach {
        std::string session_id;
        std::uint64_t since_seq = 0;
        std::optional<std::uint16_t> cols;
        std::optional<std::uint16_t> rows;
        std::optional<std::string> mode;
        std::optional<bool> grid_scroll;  // as for Create
    };
    struct ScrollbackRequest {
        std::int32_t from_line = 0;
        std::uint16_t lines = 0;
    };
    struct Search {
        std::string query;
        std::int32_t from_line = 0;
        std::optional<std::string> direction;
    };
    struct CopyRange {
        std::int32_t start_line = 0;
        std::uint16_t start_col = 0;
        std::int32_t end_line = 0;
        std::uint16_t end_col = 0;
    };
    struct Detach {};
    struct Resize {
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
    };
    struct Kill {
        std::string session_id;
    };
    struct Ping {
        std::optional<std::uint64_t> ts;
    };

    using Kind = std::variant<Create, Attach, ScrollbackRequest, Search, CopyRange, Detach, Resize, Kill, Ping>;
    Kind kind;

    // The message of one text frame, or an error whose outermost text says in
    // English what was wrong with it.
    static Result<ClientMsg> parse(std::string_view text);
};

}  // namespace vk::protocol
