#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vk {

enum class GridMode { Off, Lazy, Eager };

struct Config {
    std::string bind = "127.0.0.1:8787";
    std::optional<std::string> token;
    bool no_restore = false;
    std::optional<std::string> shell;
    std::uint64_t max_sessions = 32;
    std::uint64_t scrollback_bytes = 262144;
    GridMode grid_mode = GridMode::Lazy;
    std::uint64_t grid_history_lines = 2000;
    std::uint64_t grid_memory_budget = 134217728;

    // Reads the process's arguments (without the program name) and the
    // environment; prints help or the parser's error and exits on its own.
    static Config parse(const std::vector<std::string>& args);

    struct Token {
        std::string text;
        bool generated;
    };
    Token resolved_token() const;
    std::string resolved_shell() const;
};

// What the parser decided, without exiting: the config, or the text to print
// and the exit status.
struct ParseExit {
    int status;
    std::string out;  // for standard output
    std::string err;  // for standard error
};
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::variant<Config, ParseExit> parse_config(const std::vector<std::string>& args, const EnvLookup& env);

}  // namespace vk
