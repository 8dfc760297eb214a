#pragma once

#include <string>
#include <vector>

#include "accounts/usage.h"
#include "base/json.h"
#include "base/result.h"

namespace vk::accounts {

// The largest status-line document the hook reads.
inline constexpr std::size_t kMaxStatuslineBytes = 131072;

// The status-line hook: reads one JSON document from standard input and records
// the account's usage windows in its folder. Writes nothing to stdout/stderr.
Status record_claude_statusline(const std::string& folder);
// The same, reading the document from input_fd.
Status record_claude_statusline(const std::string& folder, int input_fd);

// The five-hour and seven-day windows of a Claude Code status-line document,
// each kept only with a share between 0 and 100.
std::vector<UsageWindow> parse_claude_statusline(const json::Json& document);

}  // namespace vk::accounts
