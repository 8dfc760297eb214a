/*
 * Checks that agents started under an account get that account's folder in their environment and
 * not the server's provider keys, and that the status line given to Claude Code brings figures
 * back to the usage route. The main test runs two servers in turn over one home: the first makes
 * the accounts, the test writes a sessions.json naming them, and the second restores it and starts
 * fake agents. These record their arguments and environment in files, which read_args and read_env
 * turn back into values to compare. The other test covers an account whose folder does not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/json.h"
#include "base/process.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

// An agent program that notes its arguments (NUL-separated) and environment in
// HOME/agent-<tag>.args and .env, the tag being the name of the folder it runs
// in. The tag is not an argument: a restart leaves out an agent's starting
// prompt. A help request (the server asks Codex what it supports) just ends.
const char* kFakeAgent = R"(#!/bin/sh
case "$1" in --help) exit 0;; esac
tag=$(basename "$PWD")
f="$HOME/agent-$tag"
env > "$f.env.tmp"
: > "$f.args.tmp"
for a in "$@"; do printf '%s\0' "$a" >> "$f.args.tmp"; done
mv "$f.env.tmp" "$f.env"
mv "$f.args.tmp" "$f.args"
exec sleep 600
)";

// Splits at the NUL written after each argument, so empty arguments and line feeds inside them
// survive. Text after the last NUL would be dropped.
std::vector<std::string> read_args(const std::string& path) {
    std::string text = read_text(path);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        out.push_back(text.substr(start, nul - start));
    return out;
}

// Cuts at the first equals sign, so A=b=c gives A the value b=c. Lines without one are skipped, so
// a value spread over several lines does not come back whole.
std::map<std::string, std::string> read_env(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string text = read_text(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        if (auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        start = nl + 1;
    }
    return out;
}

// Within single quotes the shell takes everything literally except the quote itself, so a quote
// closes the string, adds an escaped one and opens it again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(AccountSessions, AgentsStartUnderTheirAccountsAndClaudeReportsThroughTheHook) {
    TempDir scratch;
    std::string home = scratch / "home";
    std::filesystem::create_directories(home + "/.local/bin");
    for (const char* agent : {"claude", "codex", "gemini"}) {
        write_text(home + "/.local/bin/" + agent, kFakeAgent);
        ::chmod((home + "/.local/bin/" + agent).c_str(), 0755);
    }

    std::map<std::string, std::string> ids;
    {
        // The first server is gone at the end of this block, before sessions.json is written and a
        // second server uses the same home.
        ServerProcess::Options o;
        o.home = home;
        o.args = {"--no-restore"};
        ServerProcess first(o);
        for (const char* provider : {"claude", "codex", "gemini"}) {
            auto r = http_request(first.port(), "POST", "/accounts",
                                  {{"Authorization", first.bearer()}, {"Content-Type", "application/json"}},
                                  json::Json({{"provider", provider}, {"label", provider}}).dump());
            ASSERT_EQ(r.status, 200) << r.body;
            ids[provider] = json::Json::parse(r.body)["id"];
        }
    }
    auto folder = [&](const std::string& provider) { return home + "/.velkaro/accounts/" + ids[provider]; };

    json::Json sessions = json::Json::array();
    // Adds one saved session whose working folder is named after the tag, which is how the fake
    // agent names its files. The id ends in 10 plus the number of records so far, here 10 to 14:
    // two digits, so that it keeps the length of a UUID.
    auto record = [&](const std::string& agent, const std::string& tag, std::optional<std::string> account) {
        std::filesystem::create_directories(home + "/" + tag);
        json::Json r = json::Json::object();
        if (account) r["account_id"] = *account;
        r["id"] = "0f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + sessions.size());
        r["name"] = "s";
        r["cmd"] = json::Json::array({agent});
        r["cwd"] = home + "/" + tag;
        r["cols"] = 80;
        r["rows"] = 24;
        r["agent_session_id"] = nullptr;
        r["created_ms"] = 1;
        sessions.push_back(r);
    };
    record("claude", "claude", ids["claude"]);
    record("codex", "codex", ids["codex"]);
    record("gemini", "gemini", ids["gemini"]);
    record("gemini", "plain", std::nullopt);
    // A Codex agent under a Claude account must not start, so 4 of the 5 records are restored.
    record("codex", "mismatch", ids["claude"]);
    write_text(home + "/.velkaro/sessions.json", json::Json({{"sessions", sessions}}).dump(2));

    ServerProcess::Options o;
    o.home = home;
    // These stand in the server's own environment, where an agent could inherit them. Agents under
    // an account must not see the provider variables, the one without an account keeps them, and
    // the server's token must reach none of the four.
    o.env = {{"VELKARO_TOKEN", "server-token"},
             {"ANTHROPIC_API_KEY", "a-leak"},
             {"OPENAI_API_KEY", "o-leak"},
             {"GEMINI_API_KEY", "g-leak"},
             {"CLAUDE_CODE_USE_BEDROCK", "1"}};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for_log("前回のセッションを立て直しました count=4")) << server.stdout_text();
    EXPECT_TRUE(server.wait_for_log("アカウントと起動するサービスが一致しません")) << server.stdout_text();
    // The fake agent moves its .args file into place last, so once that exists the .env file is
    // complete too.
    for (const char* tag : {"claude", "codex", "gemini", "plain"})
        ASSERT_TRUE(wait_until([&] { return exists(home + "/agent-" + std::string(tag) + ".args"); })) << tag;
    EXPECT_FALSE(exists(home + "/agent-mismatch.args"));

    const std::vector<std::string> provider_vars = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY",
                                                    "CLAUDE_CODE_USE_BEDROCK"};
    struct Expect {
        std::string tag;
        std::map<std::string, std::string> set;
        bool provider_vars_kept;
    };
    const Expect expects[] = {
        {"claude",
         {{"CLAUDE_CONFIG_DIR", folder("claude")}, {"CLAUDE_SECURESTORAGE_CONFIG_DIR", folder("claude")}},
         false},
        {"codex", {{"CODEX_HOME", folder("codex")}}, false},
        {"gemini", {{"GEMINI_CLI_HOME", folder("gemini")}, {"GEMINI_FORCE_FILE_STORAGE", "true"}}, false},
        {"plain", {}, true},
    };
    for (const auto& e : expects) {
        auto env = read_env(home + "/agent-" + e.tag + ".env");
        // A missing variable reads as an empty string and shows up as a mismatch. The lookup also
        // adds the name to the map, which leaves the counts below alone, as they ask for other
        // names.
        for (const auto& [name, value] : e.set) EXPECT_EQ(env[name], value) << e.tag << " " << name;
        for (const auto& name : provider_vars)
            EXPECT_EQ(env.count(name), e.provider_vars_kept ? 1u : 0u) << e.tag << " " << name;
        EXPECT_EQ(env.count("VELKARO_TOKEN"), 0u) << e.tag;
        auto args = read_args(home + "/agent-" + e.tag + ".args");
        EXPECT_EQ(std::count(args.begin(), args.end(), "--settings"), e.tag == "claude" ? 1 : 0) << e.tag;
    }

    // Claude Code gets the settings as its last two arguments; their status
    // line runs this very server in hook mode for the account's folder.
    auto args = read_args(home + "/agent-claude.args");
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--settings");
    json::Json settings = json::Json::parse(args.back());
    std::string exe = std::filesystem::canonical(VK_SERVER_BINARY).string();
    std::string command = shell_quote(exe) + " --account-statusline " + shell_quote(folder("claude"));
    EXPECT_EQ(settings["statusLine"], json::Json({{"command", command}, {"padding", 0}, {"type", "command"}}));
    // One document: the session-start hook rides along with the status line.
    EXPECT_NE(settings["hooks"]["SessionStart"].dump().find(" --claude-session-start "), std::string::npos);
    // Dumping the parsed settings must give the same text back, so the argument is compact JSON.
    EXPECT_EQ(args.back(), settings.dump());

    process::SpawnOptions sh;
    // The command goes through a real shell, as its quoting is part of what is tested. The figures
    // come in on standard input, and nothing may be printed.
    sh.argv = {"/bin/sh", "-c", settings["statusLine"]["command"].get<std::string>()};
    auto ran = process::run(std::move(sh), {},
                            R"({"rate_limits":{"five_hour":{"used_percentage":64,"resets_at":4000000000}}})");
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 0);
    EXPECT_EQ(ran->out, "");
    // The hook ran as a process of its own, so its figures reach the server by way of the
    // account's folder. The five-hour window becomes 300 minutes and 64 becomes 64.0; the reset
    // time lies far ahead, so that the figures do not count as stale.
    auto usage = http_request(server.port(), "GET", "/accounts/" + ids["claude"] + "/usage",
                              {{"Authorization", server.bearer()}});
    ASSERT_EQ(usage.status, 200);
    json::Json u = json::Json::parse(usage.body);
    EXPECT_EQ(u["status"], "ok");
    EXPECT_EQ(
        u["windows"],
        json::Json::parse(R"([{"bucket":"claude","used_percent":64.0,"window_minutes":300,"resets_at":4000000000}])"));
}

// A session under an account that cannot be read fails with the system's
// text in the form every reply uses, and starts nothing.
TEST(AccountSessions, AnAccountWithoutItsFolderFailsWithTheSystemText) {
    ServerProcess server;
    WsClient ws(server.port(), {ws_target(server.token()), {}, 0, std::chrono::seconds(20)});
    ASSERT_TRUE(ws.open());
    ASSERT_EQ(ws.next_json()["type"], "welcome");
    // The account id is well formed but was not created on this server, so what fails is finding
    // its folder: error 2 is ENOENT.
    ASSERT_TRUE(ws.send_json({{"type", "create"},
                              {"account_id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                              {"cmd", {"/bin/sh"}},
                              {"cols", 80},
                              {"rows", 24}}));
    EXPECT_EQ(ws.until_type("error").dump(),
              R"j({"type":"error","code":"spawn_failed","message":"No such file or directory (os error 2)"})j");
    auto list = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
    EXPECT_EQ(list.body, "[]");
}

}  // namespace
}  // namespace vk::test
