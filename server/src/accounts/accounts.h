#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vk::accounts {

// The provider variables removed from every agent process that runs under an
// account, so that the account's own login is the one the agent uses.
inline constexpr std::array<const char*, 17> kProviderEnv = {
    "OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_API_KEY", "CODEX_AUTH_JSON", "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "ANTHROPIC_PROFILE", "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY", "GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_APPLICATION_CREDENTIALS",
    "GOOGLE_GENAI_USE_VERTEXAI",
};

struct Account {
    std::string id;
    std::string provider;
    std::string label;
};

// The accounts root: VELKARO_ACCOUNTS_DIR, else "accounts" beside the sessions
// file named by VELKARO_SESSIONS_FILE, else ~/.velkaro/accounts.
std::string accounts_root();
// The account's folder; fails with "アカウント ID が不正です" for an id that is not a UUID.
Result<std::string> directory(const std::string& account_id);
// The record in the account's account.json.
Result<Account> get(const std::string& account_id);
// The environment pairs that hand the account's folder to the agent program.
Result<std::vector<std::pair<std::string, std::string>>> environment(const std::string& account_id,
                                                                     const std::string& program);
// The Claude Code settings document whose status line runs this server in hook mode.
Result<std::string> claude_statusline_settings(const std::string& account_id);

}  // namespace vk::accounts
