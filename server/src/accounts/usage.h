#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vk::accounts {

// One rate-limit window of an account.
struct UsageWindow {
    std::string bucket;       // "claude", or the Codex limit's id
    double used_percent = 0;  // 0 to 100
    std::optional<std::uint64_t> window_minutes;
    std::optional<std::uint64_t> resets_at;  // seconds since the epoch

    friend bool operator==(const UsageWindow&, const UsageWindow&) = default;
};

// An account's usage: "ok", "unavailable", "stale", "error" or "login_required",
// when the figures were taken, and the windows.
struct Usage {
    std::string status;
    std::uint64_t updated_at_ms = 0;
    std::vector<UsageWindow> windows;

    // The status at the current time, without windows.
    static Usage empty(std::string status);
    // {"status", "updated_at_ms", "windows"}; absent optionals are null.
    json::Json to_json() const;
    friend bool operator==(const Usage&, const Usage&) = default;
};

// Reads the JSON form of a Usage, as written by to_json.
Result<Usage> parse_usage(std::string_view text);

// Figures older than this are reported as stale.
inline constexpr std::uint64_t kStaleAfterMs = 300000;
// How long a Codex account's usage request waits for its probe.
inline constexpr std::uint64_t kCodexProbeLimitMs = 12000;

// A Claude Code account's stored figures as seen at now_ms: "stale" when they
// are too old or a window has already reset, otherwise unchanged.
Usage judge_claude_usage(Usage stored, std::uint64_t now_ms);

// The usage of an account: stored figures for Claude Code, a probe for Codex,
// "unavailable" for Gemini CLI. Fails only when the account cannot be loaded.
Result<Usage> usage(const std::string& account_id);

}  // namespace vk::accounts
