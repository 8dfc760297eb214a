// The real Claude Code, Codex and Gemini CLI, installed from npm at the versions pinned in
// `versions` (scripts/install-agents.sh), driven through the real server as
// a user drives them; only the model API behind them is a fake on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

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
const std::string kClaudeKey = "sk-ant-test-0123456789abcdefghijklmn";
const std::string kAccountKey = "sk-ant-account-9876543210zyxwvutsrq";

std::string agent_bin() {
    const char* bin = std::getenv("VELKARO_AGENT_BIN");
    return bin ? bin : "";
}

std::size_t count_of(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; }));
}

// The request that carried a user's text, the last one when several did.
std::optional<Request> carrying(const std::vector<Request>& requests, const std::string& text) {
    std::optional<Request> found;
    for (const auto& r : requests)
        if (r.stream && count_of(r.user_texts, text) > 0) found = r;
    return found;
}
std::optional<Request> carrying(const FakeModelApi& api, const std::string& text) {
    return carrying(api.requests(), text);
}

// The first tool line of a chat reply.
std::optional<Json> tool_line(const Json& reply) {
    for (const auto& m : reply.value("messages", Json::array()))
        if (m["role"] == "tool") return m;
    return std::nullopt;
}

// Every process that runs with this HOME: what the server and its sessions started.
std::vector<pid_t> processes_with_home(const std::string& home) {
    std::vector<pid_t> out;
    const std::string needle = "HOME=" + home;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string env;
        try {
            std::ifstream in(e.path() / "environ", std::ios::binary);
            env.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;  // it ended while it was read
        }
        std::size_t at = 0;
        while (at < env.size()) {
            std::size_t end = env.find('\0', at);
            if (end == std::string::npos) end = env.size();
            if (std::string_view(env).substr(at, end - at) == needle) {
                out.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
            at = end + 1;
        }
    }
    return out;
}

const std::string kClaudeReady = "\u276f";  // Claude Code's prompt
const std::string kCodexReady = "\u203a";   // Codex's prompt
const std::string kGeminiReady = "Type your message";

class RealAgents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bin_.empty()) << "VELKARO_AGENT_BIN names no folder: scripts/test.sh sets it from "
                                      "scripts/install-agents.sh, which installs the pinned agents";
        for (const char* program : {"claude", "codex", "gemini"})
            ASSERT_TRUE(std::filesystem::exists(bin_ + "/" + program)) << bin_ << " has no " << program;
        std::filesystem::create_directories(project());
        write_text(project() + "/README.md", "the project's readme\n");
        trust_claude(home() + "/.claude.json", kClaudeKey);
        configure_codex(home() + "/.codex");
        configure_gemini(home() + "/.gemini");
    }

    void TearDown() override {
        // Whatever a failed test left running goes with it.
        for (pid_t pid : processes_with_home(home())) ::kill(pid, SIGKILL);
    }

    std::string home() const { return root_ / "home"; }
    std::string project() const { return root_ / "project"; }

    // Claude Code's first-run state: onboarding done, the key approved, the
    // project trusted.
    void trust_claude(const std::string& file, const std::string& key) const {
        Json config = {
            {"hasCompletedOnboarding", true},
            {"theme", "dark"},
            {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", Json::array()}}},
            {"projects", {{project(), {{"hasTrustDialogAccepted", true}, {"hasCompletedProjectOnboarding", true}}}}}};
        write_text(file, config.dump());
    }

    // Codex's configuration: the fake as its provider, the project trusted.
    // A test types a whole line at once, which Codex would take for a paste
    // and its Enter for a new line.
    void configure_codex(const std::string& folder, const std::string& before = {}) const {
        std::filesystem::create_directories(folder);
        write_text(folder + "/config.toml", before +
                                                "model = \"fake-model\"\nmodel_provider = \"fake\"\n\n"
                                                "[tui]\ndisable_paste_burst = true\n\n"
                                                "[model_providers.fake]\nname = \"fake\"\nbase_url = \"" +
                                                api_.openai_base_url() +
                                                "\"\nwire_api = \"responses\"\nenv_key = \"VK_FAKE_OPENAI_KEY\"\n\n"
                                                "[projects.\"" +
                                                project() + "\"]\ntrust_level = \"trusted\"\n");
    }

    // Gemini CLI's first-run state: the API key chosen, the project trusted.
    void configure_gemini(const std::string& folder) const {
        std::filesystem::create_directories(folder);
        write_text(folder + "/settings.json", Json({{"security", {{"auth", {{"selectedType", "gemini-api-key"}}}}},
                                                    {"general", {{"disableAutoUpdate", true}}},
                                                    {"privacy", {{"usageStatisticsEnabled", false}}}})
                                                  .dump());
        write_text(folder + "/trustedFolders.json", Json({{project(), "TRUST_FOLDER"}}).dump());
    }

    ServerProcess::Options options() const {
        ServerProcess::Options o;
        o.home = home();
        o.args = {"--shell", "/bin/sh"};
        o.env["PATH"] = bin_ + ":" + std::string(std::getenv("PATH"));
        o.env["ANTHROPIC_BASE_URL"] = api_.anthropic_base_url();
        o.env["ANTHROPIC_API_KEY"] = kClaudeKey;
        o.env["VK_FAKE_OPENAI_KEY"] = "codex-test-key";
        o.env["GEMINI_API_KEY"] = "gemini-test-key";
        o.env["GOOGLE_GEMINI_BASE_URL"] = api_.gemini_base_url();
        for (const char* off : {"DISABLE_TELEMETRY", "DISABLE_AUTOUPDATER", "DISABLE_ERROR_REPORTING",
                                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"})
            o.env[off] = "1";
        o.env["VELKARO_TOKEN"] = "agents-token";
        o.env["VELKARO_CHAT_TURN_TIMEOUT_MS"] = "120000";
        return o;
    }

    // A grid client of a new session of the program, in the project folder.
    std::unique_ptr<GridClient> create(const ServerProcess& server, const std::vector<std::string>& cmd,
                                       const std::optional<std::string>& account = std::nullopt) const {
        auto c = std::make_unique<GridClient>(server);
        Json m = {{"type", "create"}, {"cols", 120}, {"rows", 40}, {"cmd", cmd}, {"cwd", project()}, {"mode", "grid"}};
        if (account) m["account_id"] = *account;
        EXPECT_TRUE(c->send(m) && c->view.until_attached(*c->ws));
        return c;
    }
    std::unique_ptr<GridClient> attach(const ServerProcess& server, const std::string& id) const {
        auto c = std::make_unique<GridClient>(server);
        Json m = {{"type", "attach"}, {"session_id", id}, {"mode", "grid"}, {"cols", 120}, {"rows", 40}};
        EXPECT_TRUE(c->send(m) && c->view.until_attached(*c->ws));
        return c;
    }

    // Types a turn as a person does, once the agent shows its prompt, and
    // waits until the model has it and the answer is on the screen.
    void turn(GridClient& c, const std::string& prompt_mark, const std::string& text) {
        ASSERT_TRUE(c.view.until_screen(*c.ws, prompt_mark, kAgentDeadline)) << c.view.screen();
        std::size_t answers = count_answers(c);
        ASSERT_TRUE(c.type(text));
        ASSERT_TRUE(c.view.until_screen(*c.ws, text, kAgentDeadline)) << c.view.screen();
        auto sent = [&](const std::vector<Request>& rs) {
            return std::any_of(rs.begin(), rs.end(), [&](const Request& r) { return count_of(r.user_texts, text); });
        };
        // Gemini CLI takes an Enter that comes soon after typed text for a
        // line break of a paste: Enter again until the turn goes out.
        const int presses = prompt_mark == kGeminiReady ? 20 : 1;
        bool went = false;
        for (int n = 1; n <= presses && !went; ++n) {
            ASSERT_TRUE(c.type("\r"));
            went = api_.wait_for(sent, n == presses ? kAgentDeadline : std::chrono::milliseconds(3000));
        }
        ASSERT_TRUE(went) << c.view.screen();
        ASSERT_TRUE(c.view.until(
            *c.ws, [&](const GridView&) { return count_answers(c) > answers; }, kAgentDeadline))
            << c.view.screen();
    }

    // A turn typed as above, and the model request that carried it.
    std::optional<Request> typed_turn(GridClient& c, const std::string& prompt_mark, const std::string& text) {
        turn(c, prompt_mark, text);
        if (HasFatalFailure()) return std::nullopt;
        return carrying(api_, text);
    }

    // Claude Code's /clear, typed, until the screen holds no answer.
    void clear(GridClient& c) {
        ASSERT_TRUE(c.type("/clear"));
        ASSERT_TRUE(c.view.until_screen(*c.ws, "/clear", kAgentDeadline)) << c.view.screen();
        ASSERT_TRUE(c.type("\r"));
        ASSERT_TRUE(c.view.until(
            *c.ws, [&](const GridView&) { return count_answers(c) == 0; }, kAgentDeadline))
            << c.view.screen();
    }

    static std::size_t count_answers(const GridClient& c) {
        std::string s = c.view.screen();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = s.find("FAKE-REPLY", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    Json stored() const { return Json::parse(read_text(home() + "/.velkaro/sessions.json"))["sessions"]; }
    std::optional<std::string> conversation_of(const std::string& id) const {
        for (const auto& r : stored())
            if (r["id"] == id && r["agent_session_id"].is_string()) return r["agent_session_id"].get<std::string>();
        return std::nullopt;
    }

    // Gemini CLI writes a turn into its conversation file after the turn
    // has shown: a conversation resumed later holds only what was written.
    bool gemini_wrote(const std::string& conversation, const std::string& text) const {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(home() + "/.gemini/tmp", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with("session-") && name.find(conversation.substr(0, 8)) != std::string::npos &&
                read_text(it->path().string()).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // The command a listed session runs, as GET /sessions shows it.
    std::string command_of(const ServerProcess& server, const std::string& id) const {
        auto r = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
        EXPECT_EQ(r.status, 200);
        for (const auto& s : Json::parse(r.body))
            if (s["id"] == id) return s["command"].get<std::string>();
        return {};
    }

    Json chat(const ServerProcess& server, const std::string& id, const std::string& text) const {
        auto r = http_request(server.port(), "POST", "/chat",
                              {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                              Json({{"session_id", id}, {"text", text}}).dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json();
    }

    // Only the server runs with this HOME once its sessions are gone.
    bool only_the_server_left(const ServerProcess& server) const {
        return wait_until(
            [&] {
                auto left = processes_with_home(home());
                return left.size() == 1 && left[0] == server.pid();
            },
            60s);
    }
    bool nothing_left() const {
        return wait_until([&] { return processes_with_home(home()).empty(); }, 60s);
    }

    TempDir root_;
    const std::string bin_ = agent_bin();
    FakeModelApi api_{FakeModelApi::Options{"FAKE-REPLY", "run the tool", "Read",
                                            Json({{"file_path", (root_ / "project") + "/README.md"}}).dump(),
                                            "cat README.md", 30s}};
};

TEST_F(RealAgents, ClaudeCodeKeepsItsConversationThroughARestartAndACrash) {
    std::string id;
    {
        ServerProcess server(options());
        auto c = create(server, {"claude"});
        id = c->view.session_id();
        turn(*c, kClaudeReady, "first turn");
        ASSERT_TRUE(conversation_of(id));
        EXPECT_EQ(server.stop(), 0);
    }
    {
        ServerProcess server(options());
        auto c = attach(server, id);
        auto r = typed_turn(*c, kClaudeReady, "second turn");
        ASSERT_TRUE(r);
        EXPECT_EQ(count_of(r->user_texts, "first turn"), 1u) << "the resumed agent sends its earlier turn";
        server.crash();
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    auto r = typed_turn(*c, kClaudeReady, "third turn");
    ASSERT_TRUE(r);
    EXPECT_EQ(count_of(r->user_texts, "first turn"), 1u);
    EXPECT_EQ(count_of(r->user_texts, "second turn"), 1u);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(nothing_left());
}

TEST_F(RealAgents, AClaudeStartingPromptIsSentOnceAndChatGoesOnInABranchOfItsOwn) {
    const std::string prompt = "the starting prompt";
    std::string id;
    {
        ServerProcess server(options());
        auto c = create(server, {"claude", prompt});
        id = c->view.session_id();
        ASSERT_TRUE(api_.wait_for([&](const auto& rs) { return carrying(rs, prompt).has_value(); }, kAgentDeadline));
        ASSERT_TRUE(c->view.until_screen(*c->ws, "FAKE-REPLY", kAgentDeadline)) << c->view.screen();
        EXPECT_EQ(server.stop(), 0);
    }
    {
        ServerProcess server(options());
        auto c = attach(server, id);
        ASSERT_TRUE(c->view.until_screen(*c->ws, kClaudeReady, kAgentDeadline));
        server.crash();
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    auto typed = typed_turn(*c, kClaudeReady, "typed after two restarts");
    ASSERT_TRUE(typed);
    EXPECT_EQ(count_of(typed->user_texts, prompt), 1u) << "the prompt ran once, however often the session came back";

    // A chat turn sends its own text, in a conversation that starts from the
    // terminal's and goes on by itself.
    Json first = chat(server, id, "first chat turn");
    ASSERT_FALSE(first["messages"].empty());
    EXPECT_EQ(first["messages"].back()["text"], "FAKE-REPLY");
    auto chat_request = carrying(api_, "first chat turn");
    ASSERT_TRUE(chat_request);
    EXPECT_EQ(count_of(chat_request->user_texts, prompt), 1u);
    EXPECT_EQ(count_of(chat_request->user_texts, "typed after two restarts"), 1u);

    auto after = typed_turn(*c, kClaudeReady, "typed after the chat");
    ASSERT_TRUE(after);
    EXPECT_EQ(count_of(after->user_texts, "first chat turn"), 0u) << "the terminal's conversation is its own";

    Json tool = chat(server, id, "please run the tool");
    auto read = tool_line(tool);
    ASSERT_TRUE(read) << tool.dump();
    EXPECT_EQ((*read)["text"], "Read  " + project() + "/README.md");
    EXPECT_NE((*read)["detail"].get<std::string>().find("the project's readme"), std::string::npos);
    auto second = carrying(api_, "please run the tool");
    ASSERT_TRUE(second);
    EXPECT_EQ(count_of(second->user_texts, "first chat turn"), 1u) << "the chat goes on in its own conversation";
    EXPECT_EQ(count_of(second->user_texts, "typed after the chat"), 0u);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(RealAgents, CodexIsResumedWithItsConversationHoweverLateItsFirstPromptCame) {
    const std::string prompt = "the codex starting prompt";
    std::string late, prompted;
    {
        ServerProcess server(options());
        auto a = create(server, {"codex"});
        auto b = create(server, {"codex", prompt});
        late = a->view.session_id();
        prompted = b->view.session_id();
        ASSERT_TRUE(api_.wait_for([&](const auto& rs) { return carrying(rs, prompt).has_value(); }, kAgentDeadline));
        ASSERT_TRUE(a->view.until_screen(*a->ws, kCodexReady, kAgentDeadline)) << a->view.screen();
        // A person who reads for a minute before typing: Codex names the
        // conversation only once that first prompt is sent.
        std::this_thread::sleep_for(60s);
        turn(*a, kCodexReady, "late first prompt");
        EXPECT_TRUE(wait_until([&] { return conversation_of(late) && conversation_of(prompted); }, kAgentDeadline));
        EXPECT_NE(conversation_of(late), conversation_of(prompted));
        server.crash();
    }
    {
        ServerProcess server(options());
        auto a = attach(server, late);
        auto r = typed_turn(*a, kCodexReady, "after the crash");
        ASSERT_TRUE(r);
        EXPECT_EQ(count_of(r->user_texts, "late first prompt"), 1u) << "the conversation came back";
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(nothing_left()) << "Codex left no server of its own behind";
    }
    ServerProcess server(options());
    auto b = attach(server, prompted);
    auto typed = typed_turn(*b, kCodexReady, "typed after two restarts");
    ASSERT_TRUE(typed);
    EXPECT_EQ(count_of(typed->user_texts, prompt), 1u) << "the prompt ran once";

    Json tool = chat(server, prompted, "please run the tool");
    auto command = tool_line(tool);
    ASSERT_TRUE(command) << tool.dump();
    EXPECT_NE((*command)["text"].get<std::string>().find("cat README.md"), std::string::npos);
    EXPECT_NE((*command)["detail"].get<std::string>().find("the project's readme"), std::string::npos);
    auto chat_request = carrying(api_, "please run the tool");
    ASSERT_TRUE(chat_request);
    EXPECT_EQ(count_of(chat_request->user_texts, prompt), 0u) << "a Codex chat is a conversation of its own";
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(nothing_left());
}

TEST_F(RealAgents, GeminiSendsItsStartingPromptOnceAndComesBackWithItsConversation) {
    const std::string prompt = "the gemini starting prompt";
    std::string id;
    {
        ServerProcess server(options());
        auto c = create(server, {"gemini", "-m", "gemini-pro", "-i", prompt});
        id = c->view.session_id();
        ASSERT_TRUE(api_.wait_for([&](const auto& rs) { return carrying(rs, prompt).has_value(); }, kAgentDeadline));
        ASSERT_TRUE(c->view.until_screen(*c->ws, "FAKE-REPLY", kAgentDeadline)) << c->view.screen();
        ASSERT_TRUE(conversation_of(id));
        ASSERT_TRUE(wait_until([&] { return gemini_wrote(*conversation_of(id), prompt); }, kAgentDeadline));
        EXPECT_EQ(server.stop(), 0);
    }
    const std::string conversation = *conversation_of(id);
    {
        ServerProcess server(options());
        auto c = attach(server, id);
        EXPECT_EQ(command_of(server, id), "gemini -m gemini-pro --resume " + conversation);
        // Gemini CLI reads the conversation back after its prompt shows: what is
        // typed before the earlier turns are on the screen goes without them.
        ASSERT_TRUE(c->view.until_screen(*c->ws, prompt, kAgentDeadline)) << c->view.screen();
        auto r = typed_turn(*c, kGeminiReady, "typed after a restart");
        ASSERT_TRUE(r);
        EXPECT_EQ(count_of(r->user_texts, prompt), 1u)
            << "the conversation came back, its prompt not sent again: " << ::testing::PrintToString(r->user_texts)
            << r->target;
        ASSERT_TRUE(wait_until([&] { return gemini_wrote(conversation, "typed after a restart"); }, kAgentDeadline));
        server.crash();
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    ASSERT_TRUE(c->view.until_screen(*c->ws, "typed after a restart", kAgentDeadline)) << c->view.screen();
    auto r = typed_turn(*c, kGeminiReady, "typed after a crash");
    ASSERT_TRUE(r);
    EXPECT_EQ(count_of(r->user_texts, prompt), 1u)
        << command_of(server, id) << ": " << ::testing::PrintToString(r->user_texts) << r->target;
    EXPECT_EQ(count_of(r->user_texts, "typed after a restart"), 1u);
    EXPECT_EQ(conversation_of(id), conversation);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(nothing_left());
}

TEST_F(RealAgents, AGeminiConversationNamedWithAnEqualsSignComesBackAfterARestart) {
    const std::string conversation = "0199bbbb-1111-4222-8333-444455556666";
    std::string id;
    {
        ServerProcess server(options());
        auto c = create(server, {"gemini", "--session-id=" + conversation});
        id = c->view.session_id();
        EXPECT_EQ(conversation_of(id), conversation);
        turn(*c, kGeminiReady, "typed before the restart");
        ASSERT_TRUE(wait_until([&] { return gemini_wrote(conversation, "typed before the restart"); }, kAgentDeadline));
        EXPECT_EQ(server.stop(), 0);
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    EXPECT_EQ(command_of(server, id), "gemini --resume " + conversation);
    ASSERT_TRUE(c->view.until_screen(*c->ws, "typed before the restart", kAgentDeadline)) << c->view.screen();
    auto r = typed_turn(*c, kGeminiReady, "typed after the restart");
    ASSERT_TRUE(r);
    EXPECT_EQ(count_of(r->user_texts, "typed before the restart"), 1u) << ::testing::PrintToString(r->user_texts);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(RealAgents, CodexResumeLastComesBackToItsOwnConversationAndSendsOnlyWhatWasTyped) {
    std::string id, earlier_conversation;
    {
        ServerProcess server(options());
        auto first = create(server, {"codex"});
        turn(*first, kCodexReady, "the earlier conversation");
        const std::string first_id = first->view.session_id();
        ASSERT_TRUE(wait_until([&] { return conversation_of(first_id).has_value(); }, kAgentDeadline));
        earlier_conversation = *conversation_of(first_id);
        auto gone =
            http_request(server.port(), "DELETE", "/sessions/" + first_id, {{"Authorization", server.bearer()}});
        EXPECT_EQ(gone.status, 200);

        auto c = create(server, {"codex", "resume", "--last"});
        id = c->view.session_id();
        turn(*c, kCodexReady, "typed in the resumed one");
        ASSERT_TRUE(wait_until([&] { return conversation_of(id) == earlier_conversation; }, kAgentDeadline));
        EXPECT_EQ(server.stop(), 0);
    }
    {
        ServerProcess server(options());
        auto c = attach(server, id);
        EXPECT_EQ(command_of(server, id), "codex resume " + earlier_conversation);
        turn(*c, kCodexReady, "typed after a restart");
        // A newer conversation in the same folder, which --last would pick.
        auto other = create(server, {"codex"});
        turn(*other, kCodexReady, "another session's conversation");
        const std::string other_id = other->view.session_id();
        ASSERT_TRUE(wait_until([&] { return conversation_of(other_id).has_value(); }, kAgentDeadline));
        server.crash();
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    auto r = typed_turn(*c, kCodexReady, "typed after two restarts");
    ASSERT_TRUE(r);
    for (const char* typed : {"the earlier conversation", "typed in the resumed one", "typed after a restart"})
        EXPECT_EQ(count_of(r->user_texts, typed), 1u) << typed;
    EXPECT_EQ(count_of(r->user_texts, "another session's conversation"), 0u);
    for (const auto& request : api_.requests())
        EXPECT_EQ(count_of(request.user_texts, earlier_conversation), 0u) << "the conversation's id sent as a turn";
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(RealAgents, ClaudeCodeComesBackToTheConversationItClearedTo) {
    std::string id, first_conversation;
    {
        ServerProcess server(options());
        auto c = create(server, {"claude"});
        id = c->view.session_id();
        turn(*c, kClaudeReady, "before the clear");
        first_conversation = conversation_of(id).value_or("");
        clear(*c);
        turn(*c, kClaudeReady, "after the clear");
        // Ended at once: what the server has not recorded yet it learns again
        // when it starts.
        server.crash();
    }
    ServerProcess server(options());
    auto c = attach(server, id);
    auto r = typed_turn(*c, kClaudeReady, "after the restart");
    ASSERT_TRUE(r);
    EXPECT_EQ(count_of(r->user_texts, "after the clear"), 1u) << "the conversation it went on in";
    EXPECT_EQ(count_of(r->user_texts, "before the clear"), 0u) << "not the one it left";
    auto now = conversation_of(id);
    ASSERT_TRUE(now);
    EXPECT_NE(*now, first_conversation);

    // /clear once more: the running server follows it too.
    clear(*c);
    EXPECT_TRUE(wait_until([&] { return conversation_of(id) != now; }, kAgentDeadline));
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(RealAgents, AUsersOwnClaudeSettingsAndTheServersHookBothTakeEffect) {
    // Claude Code reads only the last "--settings" it is given; the user's
    // settings name a session-start hook of their own, as a file or a text.
    auto settings_touching = [](const std::string& marker) {
        Json hook = {{"type", "command"}, {"command", "touch '" + marker + "'"}};
        return Json({{"hooks", {{"SessionStart", Json::array({{{"hooks", Json::array({hook})}}})}}}}).dump();
    };
    const std::string from_file = root_ / "from-file", from_text = root_ / "from-text";
    write_text(project() + "/my-settings.json", settings_touching(from_file));
    ServerProcess server(options());
    struct Case {
        std::vector<std::string> cmd;
        std::string marker;
    };
    const Case cases[] = {
        {{"claude", "--settings", "my-settings.json"}, from_file},
        {{"claude", "--settings=" + settings_touching(from_text)}, from_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        auto client = create(server, c.cmd);
        const std::string note = home() + "/.velkaro/agent-conversations/" + client->view.session_id();
        ASSERT_TRUE(client->view.until_screen(*client->ws, kClaudeReady, kAgentDeadline)) << client->view.screen();
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(c.marker); }, kAgentDeadline))
            << "the user's settings were not read";
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(note); }, kAgentDeadline))
            << "the server's hook did not run";
        // The session shows the command as it was given.
        EXPECT_NE(command_of(server, client->view.session_id()).find("--settings"), std::string::npos);
    }
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(RealAgents, AgentsUnderAnAccountKeepTheirStateInItsFolder) {
    ServerProcess server(options());
    auto add = [&](const char* provider) {
        auto r = http_request(server.port(), "POST", "/accounts",
                              {{"Authorization", server.bearer()}, {"Content-Type", "application/json"}},
                              Json({{"provider", provider}, {"label", provider}}).dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body)["id"].get<std::string>();
    };
    const std::string claude_account = add("claude"), codex_account = add("codex");
    const std::string claude_folder = home() + "/.velkaro/accounts/" + claude_account;
    const std::string codex_folder = home() + "/.velkaro/accounts/" + codex_account;
    // The account's own way to the model: its settings, not the server's
    // environment, whose credentials an account session never sees.
    trust_claude(claude_folder + "/.claude.json", kAccountKey);
    write_text(claude_folder + "/settings.json", Json({{"env", {{"ANTHROPIC_BASE_URL", api_.anthropic_base_url()}}},
                                                       {"apiKeyHelper", "echo " + kAccountKey}})
                                                     .dump());
    configure_codex(codex_folder, read_text(codex_folder + "/config.toml"));

    auto c = create(server, {"claude"}, claude_account);
    auto r = typed_turn(*c, kClaudeReady, "a turn under an account");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->api_key, kAccountKey) << "the server's own key stays out of the account's session";
    const std::string claude_id = c->view.session_id();
    auto conversation = conversation_of(claude_id);
    ASSERT_TRUE(conversation);
    bool in_account = false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(claude_folder + "/projects"))
        in_account = in_account || e.path().filename() == *conversation + ".jsonl";
    EXPECT_TRUE(in_account);
    EXPECT_FALSE(std::filesystem::exists(home() + "/.claude/projects"));
    // Claude Code ran the server as its status-line command with its real
    // input; an API key has no rate-limit windows to report.
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(claude_folder + "/usage.json"); }, kAgentDeadline));
    EXPECT_EQ(Json::parse(read_text(claude_folder + "/usage.json"))["status"], "unavailable");

    auto x = create(server, {"codex"}, codex_account);
    turn(*x, kCodexReady, "a codex turn under an account");
    const std::string codex_id = x->view.session_id();
    EXPECT_TRUE(wait_until([&] { return conversation_of(codex_id).has_value(); }, kAgentDeadline));
    EXPECT_TRUE(std::filesystem::exists(codex_folder + "/sessions"));
    EXPECT_FALSE(std::filesystem::exists(home() + "/.codex/sessions"));

    // The usage probe asks the real app server of that account, which has
    // a key for its provider but no login of its own.
    auto usage = http_request(server.port(), "GET", "/accounts/" + codex_account + "/usage",
                              {{"Authorization", server.bearer()}});
    ASSERT_EQ(usage.status, 200) << usage.body;
    EXPECT_EQ(Json::parse(usage.body)["status"], "login_required") << usage.body;

    // Stopped sessions take everything they started with them.
    for (const auto& id : {claude_id, codex_id}) {
        auto killed = http_request(server.port(), "DELETE", "/sessions/" + id, {{"Authorization", server.bearer()}});
        EXPECT_EQ(killed.status, 200);
    }
    EXPECT_TRUE(only_the_server_left(server));
}

}  // namespace
}  // namespace vk::test
