#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "accounts/usage.h"
#include "base/json.h"
#include "base/result.h"

namespace vk::accounts {

// Asks the account's own Codex (`codex app-server --stdio`, JSON lines over its
// standard streams) for the account's rate limits. The child lives only for
// this exchange: when the time runs out or anything fails, its whole process
// group is killed and reaped before the call returns. Writes to a child that
// has gone away rely on SIGPIPE being ignored, as the server does.
Result<Usage> codex_usage(const std::string& account_id, std::chrono::milliseconds limit);

// The windows of an "account/rateLimits/read" answer: the limits by id in
// ascending order of their ids (else the single "rateLimits" as "codex"),
// primary before secondary, each kept only with a share between 0 and 100.
std::vector<UsageWindow> parse_codex(const json::Json& answer);

}  // namespace vk::accounts
