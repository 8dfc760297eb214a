// Ending a session through the real server takes along everything its
// program started, even what left the program's group or session, as Claude
// Code's tools do (each runs in a session of its own), and nothing else:
// with the real Claude Code at its pinned version against a fake model API,
// and with a shell program that starts its tools the same way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "base/time.h"
#include "grid_client.h"
#include "support/fake_model_api.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kAgentDeadline = 120s;
// Longer than any grace a session's end gives its program.
constexpr auto kEndDeadline = 60s;
const std::string kKey = "sk-ant-test-0123456789abcdefghijklmn";
const std::string kTool = "sleep 600.25";

// Empty for a process that ended while it was read (the read then fails
// with ESRCH, which the stream reports by throwing).
std::string file_of(pid_t pid, const char* name) {
    try {
        std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::exception&) {
        return {};
    }
}

// The value of a variable in an environment as /proc gives it; empty when unset.
std::string value_of(const std::string& environment, const std::string& name) {
    const std::string prefix = name + "=";
    for (std::size_t at = 0; at < environment.size();) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string::npos) end = environment.size();
        if (environment.compare(at, prefix.size(), prefix) == 0)
            return environment.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return {};
}

// The processes running with this HOME whose command line is `command`
// (its words split at spaces).
std::vector<pid_t> running(const std::string& home, const std::string& command) {
    std::string argv = command;
    std::replace(argv.begin(), argv.end(), ' ', '\0');
    argv.push_back('\0');
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (file_of(pid, "cmdline") == argv && value_of(file_of(pid, "environ"), "HOME") == home) out.push_back(pid);
    }
    return out;
}

// Gone and reaped: not even a zombie answers.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

pid_t read_pid(const std::string& file) {
    std::string text;
    EXPECT_TRUE(wait_until([&] { return !(text = read_text(file)).empty() && text.back() == '\n'; }, kAgentDeadline))
        << file;
    return text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(tools());
    }
    void TearDown() override {
        for (pid_t pid : left) ::kill(pid, SIGKILL);
    }

    std::string home() const { return root_ / "home"; }
    std::string project() const { return root_ / "project"; }
    std::string tools() const { return root_ / "tools"; }

    ServerProcess::Options options(const std::string& path_first) const {
        ServerProcess::Options o;
        o.home = home();
        o.args = {"--shell", "/bin/sh"};
        o.env["PATH"] = path_first + ":" + std::string(std::getenv("PATH"));
        o.env["VELKARO_TOKEN"] = "end-token";
        o.env["VK_TOOLS"] = tools();
        o.env["ANTHROPIC_BASE_URL"] = api_.anthropic_base_url();
        o.env["ANTHROPIC_API_KEY"] = kKey;
        for (const char* off : {"DISABLE_TELEMETRY", "DISABLE_AUTOUPDATER", "DISABLE_ERROR_REPORTING",
                                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
            o.env[off] = "1";
        return o;
    }

    // Claude Code's first-run state in a configuration folder: onboarding
    // done, the key approved, the project trusted, the tool allowed.
    void claude_config(const std::string& folder, const std::string& config_file) const {
        std::filesystem::create_directories(folder);
        const Json project_state = {{"hasTrustDialogAccepted", true}, {"hasCompletedProjectOnboarding", true}};
        write_text(config_file, Json({{"hasCompletedOnboarding", true},
                                      {"theme", "dark"},
                                      {"customApiKeyResponses", {{"approved", {kKey.substr(kKey.size() - 20)}}}},
                                      {"projects", {{project(), project_state}}}})
                                    .dump());
        write_text(folder + "/settings.json", Json({{"permissions", {{"allow", {"Bash(sleep:*)"}}}}}).dump());
    }

    // A grid client of a new session in the project folder, under the
    // account when one is named.
    std::unique_ptr<GridClient> create(const ServerProcess& server, const std::vector<std::string>& cmd,
                                       const std::optional<std::string>& account = std::nullopt) const {
        return create_in(server, cmd, project(), account);
    }

    // Ends the session one way or the other: DELETE, or the WebSocket kill
    // of a client that is not attached to it.
    void end(const ServerProcess& server, const std::string& id, bool by_delete) const {
        if (by_delete) {
            auto r = http_request(server.port(), "DELETE", "/sessions/" + id, {{"Authorization", server.bearer()}});
            EXPECT_EQ(r.status, 200) << r.body;
            return;
        }
        GridClient other(server);
        EXPECT_TRUE(other.send({{"type", "kill"}, {"session_id", id}}));
        EXPECT_TRUE(other.fence());
    }

    TempDir root_;
    std::vector<pid_t> left;  // whatever a failed test leaves running
    FakeModelApi api_{FakeModelApi::Options{"FAKE-REPLY", "run the tool", "Bash",
                                            Json({{"command", kTool}, {"description", "waits"}}).dump(),
                                            "cat README.md", 30s}};
};

// A program that starts its tools as Claude Code does: each in a session of
// its own, which the hangup to the program's group misses, one of them
// already left by the process that started it; then it waits for input. The
// hangup ends the program and not its tools.
const char* kToolStarter = R"SH(#!/bin/sh
t="$VK_TOOLS/$$"
setsid sh -c 'echo $$ > "$0.own"; exec sleep 600' "$t" </dev/null >/dev/null 2>&1 &
sh -c 'setsid sh -c "echo \$\$ > \"\$0.orphan\"; exec sleep 600" "$0" </dev/null >/dev/null 2>&1 &' "$t"
echo ready
exec cat
)SH";

TEST_F(SessionEnd, ToolsInSessionsOfTheirOwnGoWithTheirSessionAndNothingElseDoes) {
    TempDir bin;
    const std::string agent = bin / "claude";
    write_text(agent, kToolStarter);
    ::chmod(agent.c_str(), 0755);
    ServerProcess server(options(bin.path()));
    auto a = create(server, {"claude"});
    auto b = create(server, {"claude"});
    const std::string ids[] = {a->view.session_id(), b->view.session_id()};
    auto listed = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
    std::map<std::string, pid_t> program;
    for (const auto& s : Json::parse(listed.body)) program[s["id"]] = s["pid"].get<pid_t>();
    std::vector<pid_t> tools_of[2];
    for (int i = 0; i < 2; ++i)
        for (const char* kind : {".own", ".orphan"}) {
            tools_of[i].push_back(read_pid(tools() + "/" + std::to_string(program[ids[i]]) + kind));
            left.push_back(tools_of[i].back());
        }
    // What carries the first session's environment but was not started by it.
    const std::string mark = value_of(file_of(program[ids[0]], "environ"), "VELKARO_SESSION_MARK");
    ASSERT_FALSE(mark.empty()) << "every session's program carries its mark";
    pid_t outsider = ::fork();
    if (outsider == 0) {
        ::setenv("VELKARO_SESSION_MARK", mark.c_str(), 1);
        ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    left.push_back(outsider);

    end(server, ids[0], true);
    for (pid_t pid : tools_of[0]) EXPECT_TRUE(wait_until([&] { return gone(pid); }, kEndDeadline)) << pid;
    for (pid_t pid : tools_of[1]) EXPECT_FALSE(gone(pid)) << "another session's tool " << pid;
    end(server, ids[1], false);
    for (pid_t pid : tools_of[1]) EXPECT_TRUE(wait_until([&] { return gone(pid); }, kEndDeadline)) << pid;
    EXPECT_EQ(::waitpid(outsider, nullptr, WNOHANG), 0) << "the process that did not come from a session runs on";
    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
}

TEST_F(SessionEnd, ClaudeCodesRunningToolIsGoneAfterDeleteAndAfterKill) {
    const char* bin = std::getenv("VELKARO_AGENT_BIN");
    ASSERT_TRUE(bin && std::filesystem::exists(std::string(bin) + "/claude"))
        << "VELKARO_AGENT_BIN names no folder with the pinned agents (scripts/install-agents.sh)";
    claude_config(home() + "/.claude", home() + "/.claude.json");
    ServerProcess server(options(bin));
    for (bool by_delete : {true, false}) {
        auto c = create(server, {"claude"});
        ASSERT_TRUE(c->view.until_screen(*c->ws, "\u276f", kAgentDeadline)) << c->view.screen();
        ASSERT_TRUE(c->type("please run the tool"));
        ASSERT_TRUE(c->view.until_screen(*c->ws, "please run the tool", kAgentDeadline)) << c->view.screen();
        ASSERT_TRUE(c->type("\r"));
        std::vector<pid_t> tool;
        ASSERT_TRUE(wait_until([&] { return (tool = running(home(), kTool)).size() == 1; }, kAgentDeadline))
            << c->view.screen();
        left.push_back(tool[0]);
        end(server, c->view.session_id(), by_delete);
        EXPECT_TRUE(wait_until([&] { return gone(tool[0]); }, kEndDeadline)) << (by_delete ? "DELETE" : "kill");
    }
}

// Claude Code runs its status line as it starts, before any answer, with no
// rate limits in it: the account's figures stay.
TEST_F(SessionEnd, AnAccountsUsageOutlivesANewClaudeCodeSession) {
    const char* bin = std::getenv("VELKARO_AGENT_BIN");
    ASSERT_TRUE(bin && std::filesystem::exists(std::string(bin) + "/claude"))
        << "VELKARO_AGENT_BIN names no folder with the pinned agents (scripts/install-agents.sh)";
    ServerProcess server(options(bin));
    auto added = http_request(server.port(), "POST", "/accounts",
                              {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                              Json({{"provider", "claude"}, {"label", "claude"}}).dump());
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string account = Json::parse(added.body)["id"];
    const std::string folder = home() + "/.velkaro/accounts/" + account;
    claude_config(folder, folder + "/.claude.json");
    write_text(
        folder + "/settings.json",
        Json({{"env", {{"ANTHROPIC_BASE_URL", api_.anthropic_base_url()}}}, {"apiKeyHelper", "echo " + kKey}}).dump());
    const std::uint64_t written = now_ms();
    const Json figures = {{"status", "ok"},
                          {"updated_at_ms", written},
                          {"windows",
                           {{{"bucket", "claude"},
                             {"used_percent", 42.5},
                             {"window_minutes", 300},
                             {"resets_at", written / 1000 + 3600}}}}};
    write_text(folder + "/usage.json", figures.dump());

    auto c = create(server, {"claude"}, account);
    Json stored;
    ASSERT_TRUE(wait_until(
        [&] {
            stored = Json::parse(read_text(folder + "/usage.json"), nullptr, false);
            return stored.is_object() && stored.contains("seen_at_ms");
        },
        kAgentDeadline))
        << "Claude Code ran no status line\n"
        << c->view.screen();
    EXPECT_GE(stored["seen_at_ms"].get<std::uint64_t>(), written);
    stored.erase("seen_at_ms");
    EXPECT_EQ(stored, figures);
    auto usage =
        http_request(server.port(), "GET", "/accounts/" + account + "/usage", {{"Authorization", server.bearer()}});
    ASSERT_EQ(usage.status, 200);
    Json served = Json::parse(usage.body);
    EXPECT_EQ(served["windows"], figures["windows"]) << usage.body;
    EXPECT_NE(served["status"], "unavailable") << usage.body;
}

}  // namespace
}  // namespace vk::test
