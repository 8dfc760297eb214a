// The real Claude Code at its pinned version (scripts/install-agents.sh),
// against a fake model API, through restarts of the real server: a session
// that continued the folder's newest conversation comes back to its own copy
// of it, and an account's usage figures outlive the restored session's start.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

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
using Request = FakeModelApi::Request;

constexpr auto kAgentDeadline = 120s;
const std::string kKey = "sk-ant-test-0123456789abcdefghijklmn";
const std::string kReady = "\u276f";  // Claude Code's prompt

std::size_t count_of(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; }));
}

// The conversation file Claude Code keeps for an id, anywhere under a
// configuration folder; empty while there is none.
std::string conversation_file(const std::string& folder, const std::string& id) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder + "/projects", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename() == id + ".jsonl") return it->path().string();
    return {};
}

class ClaudeContinue : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("VELKARO_AGENT_BIN");
        bin_ = bin ? bin : "";
        ASSERT_TRUE(std::filesystem::exists(bin_ + "/claude"))
            << "VELKARO_AGENT_BIN names no folder with the pinned agents (scripts/install-agents.sh)";
        std::filesystem::create_directories(project());
        trust(home() + "/.claude.json");
    }
    void TearDown() override {
        // Whatever a failed test left running goes with it.
        for (pid_t pid : with_home()) ::kill(pid, SIGKILL);
    }

    std::string home() const { return root_ / "home"; }
    std::string project() const { return root_ / "project"; }

    // Claude Code's first-run state: onboarding done, the key approved, the
    // project trusted.
    void trust(const std::string& file) const {
        const Json project_state = {{"hasTrustDialogAccepted", true}, {"hasCompletedProjectOnboarding", true}};
        write_text(file, Json({{"hasCompletedOnboarding", true},
                               {"theme", "dark"},
                               {"customApiKeyResponses", {{"approved", {kKey.substr(kKey.size() - 20)}}}},
                               {"projects", {{project(), project_state}}}})
                             .dump());
    }

    ServerProcess::Options options() const {
        ServerProcess::Options o;
        o.home = home();
        o.args = {"--shell", "/bin/sh"};
        o.env["PATH"] = bin_ + ":" + std::string(std::getenv("PATH"));
        o.env["ANTHROPIC_BASE_URL"] = api_.anthropic_base_url();
        o.env["ANTHROPIC_API_KEY"] = kKey;
        for (const char* off : {"DISABLE_TELEMETRY", "DISABLE_AUTOUPDATER", "DISABLE_ERROR_REPORTING",
                                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
            o.env[off] = "1";
        o.env["VELKARO_TOKEN"] = "continue-token";
        return o;
    }

    std::unique_ptr<ServerProcess> start() const { return std::make_unique<ServerProcess>(options()); }

    std::unique_ptr<GridClient> create(const ServerProcess& server, const std::vector<std::string>& cmd,
                                       const std::optional<std::string>& account = std::nullopt) const {
        return create_in(server, cmd, project(), account);
    }
    std::unique_ptr<GridClient> attach(const ServerProcess& server, const std::string& id) const {
        auto c = std::make_unique<GridClient>(server);
        EXPECT_TRUE(c->attach(id));
        return c;
    }

    static std::size_t count_answers(const GridClient& c) {
        std::string s = c.view.screen();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = s.find("FAKE-REPLY", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    // Types a turn once the prompt shows, and returns the model request that
    // carried it once its answer is on the screen.
    std::optional<Request> turn(GridClient& c, const std::string& text) {
        if (!c.view.until_screen(*c.ws, kReady, kAgentDeadline)) {
            ADD_FAILURE() << "no prompt\n" << c.view.screen();
            return std::nullopt;
        }
        const std::size_t answers = count_answers(c);
        std::optional<Request> sent;
        auto carried = [&](const std::vector<Request>& rs) {
            for (const auto& r : rs)
                if (r.stream && count_of(r.user_texts, text) > 0) sent = r;
            return sent.has_value();
        };
        if (!c.type(text) || !c.view.until_screen(*c.ws, text, kAgentDeadline) || !c.type("\r") ||
            !api_.wait_for(carried, kAgentDeadline) ||
            !c.view.until(
                *c.ws, [&](const GridView&) { return count_answers(c) > answers; }, kAgentDeadline)) {
            ADD_FAILURE() << "the turn \"" << text << "\" got no answer\n" << c.view.screen();
            return std::nullopt;
        }
        return sent;
    }

    std::optional<std::string> conversation_of(const std::string& id) const {
        Json stored = Json::parse(read_text(home() + "/.velkaro/sessions.json"), nullptr, false);
        if (!stored.is_object()) return std::nullopt;
        for (const auto& r : stored.value("sessions", Json::array()))
            if (r["id"] == id && r["agent_session_id"].is_string()) return r["agent_session_id"].get<std::string>();
        return std::nullopt;
    }

    std::string command_of(const ServerProcess& server, const std::string& id) const {
        auto r = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
        EXPECT_EQ(r.status, 200);
        for (const auto& s : Json::parse(r.body))
            if (s["id"] == id) return s["command"].get<std::string>();
        return {};
    }

    // The processes that run with this HOME: the servers and their sessions.
    std::vector<pid_t> with_home() const {
        std::vector<pid_t> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string env;
            try {
                env = read_text(e.path() / "environ");
            } catch (const std::exception&) {
                continue;  // it ended while it was read
            }
            const std::string nul(1, '\0');
            if ((nul + env + nul).find(nul + "HOME=" + home() + nul) != std::string::npos)
                out.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return out;
    }
    // No program of a session runs any more: only the server has this HOME.
    bool sessions_gone(const ServerProcess& server) const {
        return wait_until(
            [&] {
                auto left = with_home();
                return left.size() == 1 && left[0] == server.pid();
            },
            60s);
    }

    TempDir root_;
    std::string bin_;
    FakeModelApi api_{FakeModelApi::Options{"FAKE-REPLY", "run the tool", "Read",
                                            Json({{"file_path", (root_ / "project") + "/README.md"}}).dump(),
                                            "cat README.md", 30s}};
};

TEST_F(ClaudeContinue, AContinuedConversationComesBackAsItsOwnCopyThroughARestartAndACrash) {
    const std::string claude_dir = home() + "/.claude";
    std::string first, first_file, first_text, id, forked;
    {
        auto server = start();
        {
            auto c = create(*server, {"claude"});
            ASSERT_TRUE(turn(*c, "alpha"));
            first = conversation_of(c->view.session_id()).value_or("");
            ASSERT_FALSE(first.empty());
            auto gone = http_request(server->port(), "DELETE", "/sessions/" + c->view.session_id(),
                                     {{"Authorization", server->bearer()}});
            EXPECT_EQ(gone.status, 200);
            ASSERT_TRUE(sessions_gone(*server));
        }
        first_file = conversation_file(claude_dir, first);
        ASSERT_FALSE(first_file.empty()) << "Claude Code wrote no conversation for " << first;
        first_text = read_text(first_file);

        auto c = create(*server, {"claude", "-c"});
        id = c->view.session_id();
        auto r = turn(*c, "beta");
        ASSERT_TRUE(r);
        EXPECT_EQ(count_of(r->user_texts, "alpha"), 1u) << "it went on with the newest conversation";
        forked = conversation_of(id).value_or("");
        EXPECT_FALSE(forked.empty());
        EXPECT_NE(forked, first) << "a continued conversation goes on under an id of its own";
        EXPECT_TRUE(wait_until([&] { return !conversation_file(claude_dir, forked).empty(); }, kAgentDeadline))
            << "Claude Code kept the continued conversation under another id than the one recorded";
        EXPECT_EQ(server->stop(), 0);
    }
    {
        auto server = start();
        auto c = attach(*server, id);
        EXPECT_EQ(command_of(*server, id), "claude --resume " + forked);
        auto r = turn(*c, "gamma");
        ASSERT_TRUE(r);
        EXPECT_EQ(count_of(r->user_texts, "alpha"), 1u);
        EXPECT_EQ(count_of(r->user_texts, "beta"), 1u);
        // Now the folder's newest conversation is another one, which a
        // continue would pick up.
        auto other = create(*server, {"claude"});
        ASSERT_TRUE(turn(*other, "delta"));
        server->crash();
    }
    auto server = start();
    auto c = attach(*server, id);
    auto r = turn(*c, "epsilon");
    ASSERT_TRUE(r);
    for (const char* typed : {"alpha", "beta", "gamma"}) EXPECT_EQ(count_of(r->user_texts, typed), 1u) << typed;
    EXPECT_EQ(count_of(r->user_texts, "delta"), 0u) << "the newest conversation is another session's";
    EXPECT_EQ(conversation_of(id), forked);
    EXPECT_EQ(read_text(first_file), first_text) << "the continued conversation's file was written to";
    EXPECT_EQ(server->stop(), 0);
}

// Claude Code runs its status line as it starts, with no rate limits in it
// before an answer: a session restored under an account must not wipe the
// account's figures, after a stop or a crash of the server.
TEST_F(ClaudeContinue, AnAccountsUsageOutlivesARestartOfItsSession) {
    std::string account, folder, id;
    Json figures;
    {
        auto server = start();
        auto added = http_request(server->port(), "POST", "/accounts",
                                  {{"Authorization", server->bearer()}, {"Content-Type", "application/json"}},
                                  Json({{"provider", "claude"}, {"label", "claude"}}).dump());
        ASSERT_EQ(added.status, 200) << added.body;
        account = Json::parse(added.body)["id"];
        folder = home() + "/.velkaro/accounts/" + account;
        trust(folder + "/.claude.json");
        write_text(folder + "/settings.json", Json({{"env", {{"ANTHROPIC_BASE_URL", api_.anthropic_base_url()}}},
                                                    {"apiKeyHelper", "echo " + kKey}})
                                                  .dump());
        const std::uint64_t written = now_ms();
        figures = {{"status", "ok"},
                   {"updated_at_ms", written},
                   {"windows",
                    {{{"bucket", "claude"},
                      {"used_percent", 42.5},
                      {"window_minutes", 300},
                      {"resets_at", written / 1000 + 3600}}}}};
        write_text(folder + "/usage.json", figures.dump());
        auto c = create(*server, {"claude"}, account);
        id = c->view.session_id();
        ASSERT_TRUE(turn(*c, "a turn under an account"));
        auto usage = http_request(server->port(), "GET", "/accounts/" + account + "/usage",
                                  {{"Authorization", server->bearer()}});
        ASSERT_EQ(usage.status, 200);
        ASSERT_EQ(Json::parse(usage.body)["windows"], figures["windows"]) << "before any restart: " << usage.body;
        EXPECT_EQ(server->stop(), 0);
    }
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "after a crash" : "after a stop");
        const Json before = Json::parse(read_text(folder + "/usage.json"), nullptr, false);
        ASSERT_TRUE(before.is_object() && before.contains("seen_at_ms")) << before.dump();
        auto server = start();
        auto c = attach(*server, id);
        ASSERT_TRUE(c->view.until_screen(*c->ws, kReady, kAgentDeadline)) << c->view.screen();
        // The restored Claude Code's own start-up run of its status line.
        Json stored;
        ASSERT_TRUE(wait_until(
            [&] {
                stored = Json::parse(read_text(folder + "/usage.json"), nullptr, false);
                return stored.is_object() &&
                       stored.value("seen_at_ms", std::uint64_t{0}) > before["seen_at_ms"].get<std::uint64_t>();
            },
            kAgentDeadline))
            << "the restored Claude Code ran no status line\n"
            << c->view.screen();
        auto usage = http_request(server->port(), "GET", "/accounts/" + account + "/usage",
                                  {{"Authorization", server->bearer()}});
        ASSERT_EQ(usage.status, 200);
        const Json served = Json::parse(usage.body);
        EXPECT_EQ(served["windows"], figures["windows"]) << usage.body;
        EXPECT_NE(served["status"], "unavailable") << usage.body;
        if (last)
            EXPECT_EQ(server->stop(), 0);
        else
            server->crash();
    }
}

}  // namespace
}  // namespace vk::test
