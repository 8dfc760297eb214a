#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/json.h"
#include "base/result.h"

namespace vk::accounts {

// The provider variables removed from every agent process that runs under an
// account, so that the account's own login is the one the agent uses.
inline constexpr std::array<const char*, 17> kProviderEnv = {
    "OPENAI_API_KEY",
    "OPENAI_BASE_URL",
    "CODEX_API_KEY",
    "CODEX_AUTH_JSON",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_BASE_URL",
    "ANTHROPIC_PROFILE",
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "GEMINI_API_KEY",
    "GOOGLE_API_KEY",
    "GOOGLE_APPLICATION_CREDENTIALS",
    "GOOGLE_GENAI_USE_VERTEXAI",
};

// The providers an account can belong to; each is also its agent program's file name.
inline constexpr std::array<const char*, 3> kProviders = {"claude", "codex", "gemini"};

struct Account {
    std::string id;
    std::string provider;
    std::string label;

    // {"id", "provider", "label"} in this order.
    json::Json to_json() const;
    friend bool operator==(const Account&, const Account&) = default;
};

// Reads an account record: the three members must be strings; others are ignored.
Result<Account> parse_account(std::string_view text);

// The accounts root: VELKARO_ACCOUNTS_DIR, else "accounts" beside the sessions
// file named by VELKARO_SESSIONS_FILE, else ~/.velkaro/accounts.
std::string accounts_root();
// The account's folder; fails with "アカウント ID が不正です" for an id that is not a UUID.
Result<std::string> directory(const std::string& account_id);
// Makes a new account folder (mode 0700) with its record.
Result<Account> add(const std::string& provider, const std::string& label);
// The record in the account's account.json.
Result<Account> get(const std::string& account_id);
// Every readable account, by provider, then label, then id. No root yet is no account.
Result<std::vector<Account>> list();
// The environment pairs that hand the account's folder to the agent program.
Result<std::vector<std::pair<std::string, std::string>>> environment(const std::string& account_id,
                                                                     const std::string& program);
// Prepares a child's environment for an agent program under the account: the
// provider variables removed, then the account's pairs set. On failure the
// environment is left as it was and the program must not be started.
Status apply_environment(env::ChildEnv& env, const std::string& account_id, const std::string& program);
// What a session's program under an account starts with: `base` with the
// account's environment applied (apply_environment), and the arguments that
// follow the command's own: for Claude Code "--settings" and the status-line
// settings. On failure the program must not be started.
struct SessionLaunch {
    env::ChildEnv env;
    std::vector<std::string> added_args;
};
Result<SessionLaunch> session_launch(const std::string& account_id, const std::string& program, env::ChildEnv base);
// The Claude Code settings document whose status line runs this server in hook mode.
Result<std::string> claude_statusline_settings(const std::string& account_id);

// This program's own file, for the hooks that run it again.
Result<std::string> own_executable();

// The text single-quoted for a POSIX shell, so that no byte of it is ever read
// as shell syntax.
std::string shell_quote(std::string_view text);

}  // namespace vk::accounts
