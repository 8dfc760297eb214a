#pragma once

#include <string>

#include "base/result.h"

namespace vk::accounts {

// The status-line hook: reads one JSON document from standard input and records
// the account's usage windows in its folder. Writes nothing to stdout/stderr.
Status record_claude_statusline(const std::string& folder);

}  // namespace vk::accounts
