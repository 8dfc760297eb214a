/*
 * Drives the chat endpoints of a real server process over HTTP, with a shell script standing in
 * for both agent programs. A typical test writes session records, starts the server, waits until
 * both re-created sessions run and then posts prompts; the prompt text selects what the script
 * does. Results are checked from three sides: the HTTP reply, the JSON files the server keeps in
 * the home, and the files the script leaves in `calls`. Records and extra environment must be in
 * place before the server starts, since it takes both in at that point.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// One id serves as the key in sessions.json, the last part of the chat URL and the key in
// chats.json, so the tests can compare all three directly.
const std::string kClaudeId = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
const std::string kCodexId = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
// The thread id that a replayed codex_normal.jsonl must lead to. A new recording with another id
// needs this constant changed with it.
const std::string kThread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Installed as both `claude` and `codex` in the first extra PATH folder. In a
// terminal session it idles like an agent waiting for input (a Claude Code
// session writes its conversation file, as the real one does); as a one-shot
// chat call it acts as its prompt, the last argument, asks.
const char* kFakeAgent = R"sh(#!/bin/sh
calls="$HOME/calls"
mkdir -p "$calls"
name=$(basename "$0")
chat=no
[ "$1" = exec ] && chat=yes
prev=
for a; do
  [ "$a" = --print ] && chat=yes
  if [ "$prev" = --session-id ] && [ "$chat" = no ]; then
    mkdir -p "$HOME/.claude/projects/-work"; : > "$HOME/.claude/projects/-work/$a.jsonl"
  fi
  prev=$a
done
[ "$chat" = no ] && exec sleep 3600
for prompt; do :; done
printf '%s\n' "$@" > "$calls/$$.args"
env > "$calls/$$.env"
case "$prompt" in
  normal) if [ "$name" = claude ]; then cat "@RECORDINGS@/claude_tools.jsonl"; else cat "@RECORDINGS@/codex_normal.jsonl"; fi ;;
  fail) echo "2025-01-31T10:00:00.000Z DEBUG starting" >&2; echo "Error: not logged in" >&2; exit 3 ;;
  silent) ;;
  slow) sleep 60 & echo $! > "$calls/slow.pid"; wait ;;
  huge)
    echo '{"type":"assistant","message":{"content":[{"type":"text","text":"before the flood"}]}}'
    head -c 17000000 /dev/zero | tr '\0' x
    echo
    echo '{"type":"assistant","message":{"content":[{"type":"text","text":"after the flood"}]}}' ;;
  hold)
    mkdir "$HOME/running" 2>/dev/null || echo overlap >> "$HOME/overlap"
    touch "$calls/$$.started"
    while [ ! -e "$HOME/release" ]; do sleep 0.02; done
    rmdir "$HOME/running"
    printf '{"type":"item.completed","item":{"type":"agent_message","text":"%s"}}\n' "$(printf '%s ' "$@")" ;;
  *) if [ "$name" = claude ]; then
       printf '{"type":"assistant","message":{"content":[{"type":"text","text":"echo: %s"}]}}\n' "$prompt"
     else
       printf '{"type":"item.completed","item":{"type":"agent_message","text":"echo: %s"}}\n' "$prompt"
     fi ;;
esac
)sh";

// Goes on searching behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// A home with the fake agents installed and, when asked, two recorded agent
// sessions that the server re-creates at start.
class ChatServer : public ::testing::Test {
protected:
    // Prepares the disk but does not start the server, which leaves each test room to add session
    // records, files or environment values before it calls start().
    void SetUp() override {
        stdfs::create_directories(home_ / ".local/bin");
        stdfs::create_directories(home_ / "work");
        for (const char* name : {"claude", "codex"}) {
            std::string path = home_ / (std::string(".local/bin/") + name);
            // Both names get the same script, which tells them apart by the basename of `$0`. The
            // recordings folder is filled in here because the script has no other way to learn it.
            write_text(path, replace_all(kFakeAgent, "@RECORDINGS@", VK_CHAT_RECORDINGS));
            ::chmod(path.c_str(), 0755);
        }
    }

    // Must run before start(). A null agent_session_id means that no conversation is known yet;
    // the Claude test later reads the one the server has filled in.
    void record_sessions() {
        auto record = [&](const std::string& id, const std::string& program) {
            return Json{{"id", id},   {"name", program}, {"cmd", Json::array({home_ / (".local/bin/" + program)})},
                        {"cwd", home_ / "work"}, {"cols", 80}, {"rows", 24}, {"agent_session_id", nullptr},
                        {"created_ms", 1}};
        };
        stdfs::create_directories(home_ / ".velkaro");
        write_text(home_ / ".velkaro/sessions.json",
                   Json{{"sessions", {record(kClaudeId, "claude"), record(kCodexId, "codex")}}}.dump(2));
    }

    // May be called again after server_ was reset: the new process gets the same home and so finds
    // the files of the one before.
    void start() {
        ServerProcess::Options o;
        o.home = home_.path();
        // Long enough for a fake agent to start and answer on a loaded machine.
        o.env["VELKARO_CHAT_TURN_TIMEOUT_MS"] = "20000";
        o.env["VELKARO_TOKEN"] = "chat-test-token";
        // Applied last, so a value a test puts in env_ wins over the defaults above.
        for (const auto& [name, value] : env_) o.env[name] = value;
        server_.emplace(o);
    }

    HttpResponse get(const std::string& target) {
        return http_request(server_->port(), "GET", target, {{"Authorization", server_->bearer()}});
    }
    // Returns the raw response, so callers can check refusals too. An empty `lang` leaves the
    // Accept-Language header out, and the server then words its replies in Japanese.
    HttpResponse post_chat(const std::string& id, const std::string& text, const std::string& lang = "en") {
        Headers h{{"Authorization", server_->bearer()}, {"Content-Type", "application/json"}};
        if (!lang.empty()) h.emplace_back("Accept-Language", lang);
        return http_request(server_->port(), "POST", "/chat", h, Json{{"session_id", id}, {"text", text}}.dump());
    }
    // For turns that must succeed. On another status it records a failure and returns an empty
    // object instead of parsing, because error bodies are plain text and Json::parse would throw
    // on them.
    Json chat_reply(const std::string& id, const std::string& text) {
        auto r = post_chat(id, text);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::object();
    }
    Json log_of(const std::string& id) { return Json::parse(get("/chat/" + id).body); }

    // Reads the file afresh on each call, so it shows what the server has stored on disk and not
    // what it holds in memory. An id without a record gives JSON null.
    Json session_record(const std::string& id) {
        Json file = Json::parse(read_text(home_ / ".velkaro/sessions.json"));
        for (const auto& r : file["sessions"])
            if (r["id"] == id) return r;
        return nullptr;
    }

    // Made for polling: a failed request counts as "not yet". The number two matches the records
    // that record_sessions() writes, so a test without them would wait in vain.
    bool both_running() {
        auto r = get("/sessions");
        if (r.status != 200) return false;
        int running = 0;
        for (const auto& s : Json::parse(r.body)) running += s["status"] == "running";
        return running == 2;
    }

    // Returns the arguments of each one-shot call since the last take, then deletes the folder so
    // that the next take sees newer calls only. Directory order is unspecified, so an index is
    // meaningful only when a single call was made. Terminal runs create the folder as well, but
    // switch to `sleep` before they write an .args file.
    std::vector<std::vector<std::string>> take_calls() {
        std::vector<std::vector<std::string>> out;
        if (!stdfs::exists(home_ / "calls")) return out;
        for (const auto& e : stdfs::directory_iterator(home_ / "calls")) {
            // A call also leaves an .env file, and some prompts leave more; counting .args alone
            // gives one entry per call.
            if (e.path().extension() != ".args") continue;
            std::istringstream lines(read_text(e.path()));
            std::vector<std::string> args;
            for (std::string line; std::getline(lines, line);) args.push_back(line);
            out.push_back(args);
        }
        stdfs::remove_all(home_ / "calls");
        return out;
    }

    // The script names its files after its own process id, which a test cannot know, so the lookup
    // goes by extension, dot included.
    bool file_in_calls(const std::string& extension) {
        if (!stdfs::exists(home_ / "calls")) return false;
        for (const auto& e : stdfs::directory_iterator(home_ / "calls"))
            if (e.path().extension() == extension) return true;
        return false;
    }

    // Members are destroyed in reverse order, so server_ goes before the home it was started on.
    // It is optional because a test may start late, or stop and start again.
    TempDir home_;
    EnvChanges env_;
    std::optional<ServerProcess> server_;
};

// No session records are written, so every id used here is unknown and no case gets as far as
// calling an agent.
TEST_F(ChatServer, RoutesWithoutASession) {
    start();
    struct Case {
        const char* name;
        std::string method, target;
        Headers headers;
        std::string body;
        int status;
        std::string reply;
    };
    const std::string bearer = server_->bearer();
    const Headers json{{"Authorization", bearer}, {"Content-Type", "application/json"}};
    // Takes the headers by value, so adding one for a case leaves the shared `json` list as it
    // was.
    auto with = [](Headers h, std::pair<std::string, std::string> more) {
        h.push_back(std::move(more));
        return h;
    };
    // Bodies are compared whole. Several rows fix an order of checks: a wrong bearer header is
    // refused even beside a right query token, and an empty text gives 400 for session `x`, which
    // would otherwise be 404. A text of blanks and a newline counts as empty. Rows without
    // Accept-Language expect Japanese.
    const Case cases[] = {
        {"a session never chatted with", "GET", "/chat/" + kClaudeId, {{"Authorization", bearer}}, "", 200, "[]"},
        {"an id that is no UUID", "GET", "/chat/not%20a%20uuid", {{"Authorization", bearer}}, "", 200, "[]"},
        {"the token in the query", "GET", "/chat/x?token=" + server_->token(), {}, "", 200, "[]"},
        {"no token", "GET", "/chat/x", {}, "", 401, "unauthorized"},
        {"a wrong bearer beats a right query token", "GET", "/chat/x?token=" + server_->token(),
         {{"Authorization", "Bearer wrong"}}, "", 401, "unauthorized"},
        {"a path that is no UTF-8", "GET", "/chat/%FF", {{"Authorization", bearer}}, "", 400,
         "Invalid URL: Invalid UTF-8 in `session_id`"},
        {"an empty text, English", "POST", "/chat", with(json, {"Accept-Language", "en-US"}),
         R"({"session_id":"x","text":" \n "})", 400, "The message is empty"},
        {"an empty text, Japanese without the header", "POST", "/chat", json, R"({"session_id":"x","text":""})",
         400, "本文が空です"},
        {"an unknown session", "POST", "/chat", with(json, {"Accept-Language", "en"}),
         R"({"session_id":")" + kClaudeId + R"(","text":"hi"})", 404, "No such session"},
        {"an unknown session, Japanese", "POST", "/chat", json, R"({"session_id":"x","text":"hi"})", 404,
         "セッションがありません"},
        {"a valid body without a token", "POST", "/chat", {{"Content-Type", "application/json"}},
         R"({"session_id":"x","text":"hi"})", 401, "unauthorized"},
        {"a valid body with a wrong token", "POST", "/chat",
         {{"Authorization", "Bearer nope"}, {"Content-Type", "application/json"}}, R"({"session_id":"x","text":"hi"})",
         401, "unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = http_request(server_->port(), c.method, c.target, c.headers, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.reply);
    }

    // Only the start of the body is compared for these, which leaves open whatever detail the
    // server adds behind it.
    struct Refused {
        const char* name;
        Headers headers;
        std::string body;
        int status;
        std::string starts;
    };
    // Valid JSON of the wrong shape gives 422, JSON that does not parse gives 400, and a wrong
    // content type gives 415. The column is where reading stopped: `["x","hi"]` is 10 characters
    // long, so the array is reported at its closing bracket.
    const Refused refused[] = {
        {"no text", json, R"({"session_id":"x"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `text`"},
        {"a text that is no string", json, R"({"session_id":"x","text":5})", 422,
         "Failed to deserialize the JSON body into the target type: text: invalid type"},
        {"a number for a body", json, "5", 422,
         "Failed to deserialize the JSON body into the target type: invalid type: integer `5`, expected struct "
         "ChatRequest at line 1 column 1"},
        {"an array for a body", json, R"(["x","hi"])", 422,
         "Failed to deserialize the JSON body into the target type: invalid type: sequence, expected struct "
         "ChatRequest at line 1 column 10"},
        {"broken JSON", json, R"({"session_id":)", 400, "Failed to parse the request body as JSON: "},
        {"no JSON content type",
         {{"Authorization", bearer}, {"Content-Type", "text/plain"}},
         R"({"session_id":"x","text":"hi"})",
         415,
         "Expected request with `Content-Type: application/json`"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto r = http_request(server_->port(), "POST", "/chat", c.headers, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.body.starts_with(c.starts)) << r.body;
    }
    EXPECT_FALSE(exists(home_ / ".velkaro/chats.json")) << "nothing was logged";
}

TEST_F(ChatServer, AClaudeTurnBranchesOffTheTerminalsConversationAndIsLogged) {
    record_sessions();
    start();
    // The sessions may not be running yet when start() returns, so the test polls before it talks
    // to them.
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    // The re-created terminal session was given its own conversation; the
    // chat starts from it, in a conversation of its own.
    std::string conversation = session_record(kClaudeId)["agent_session_id"];
    // The script creates this file once its terminal run sees `--session-id`. Waiting for it makes
    // sure that the conversation named after `--resume` below exists on disk before the turn
    // begins.
    ASSERT_TRUE(wait_until([&] { return exists(home_ / ".claude/projects/-work/" + conversation + ".jsonl"); }));

    // The blanks and the newline are there to be trimmed: both the agent's last argument and the
    // logged user message must read just `normal`.
    Json reply = chat_reply(kClaudeId, "  normal\n");
    std::string chat = reply["agent_session_id"];
    EXPECT_NE(chat, conversation);
    // An ASSERT, because the lines below index up to message 3 and mean nothing with fewer.
    ASSERT_EQ(reply["messages"].size(), 4u) << reply.dump();
    EXPECT_EQ(reply["messages"][1]["text"], "Bash  ls -la");
    EXPECT_EQ(reply["messages"][3].dump(), R"({"role":"assistant","text":"The README has a title.\n"})");

    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    // `--resume` names the terminal's conversation, while `--fork-session` with a new
    // `--session-id` puts the chat in another one. The `--` ends the options, so a prompt that
    // begins with a dash still arrives as text.
    EXPECT_EQ(calls[0],
              (std::vector<std::string>{"--print", "--resume", conversation, "--fork-session", "--session-id", chat,
                                        "--output-format", "stream-json", "--verbose", "--", "normal"}));
    EXPECT_EQ(session_record(kClaudeId)["agent_session_id"], conversation) << "the terminal's conversation stays";
    EXPECT_EQ(session_record(kClaudeId)["chat_session_id"], chat);

    Json log = log_of(kClaudeId);
    // Five entries are the user's prompt plus the four reply messages, hence the shift by one in
    // the loop below.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].dump(), R"({"role":"user","text":"normal"})");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(log[i + 1], reply["messages"][i]);
    EXPECT_EQ(Json::parse(read_text(home_ / ".velkaro/chats.json"))[kClaudeId], log);
    EXPECT_EQ(read_text(home_ / ".velkaro/chats.json").find('\n'), std::string::npos) << "written compactly";
}

TEST_F(ChatServer, ACodexTurnRecordsItsOwnThread) {
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    Json reply = chat_reply(kCodexId, "normal");
    EXPECT_EQ(reply["agent_session_id"], kThread);
    EXPECT_EQ(reply["messages"][0]["text"], "Command  bash -lc ls");
    // Unlike the Claude call, this one passes no id: the thread id in the reply can only have come
    // from the agent's output.
    EXPECT_EQ(take_calls()[0], (std::vector<std::string>{"exec", "--json", "--skip-git-repo-check", "--", "normal"}));
    Json record = session_record(kCodexId);
    EXPECT_EQ(record["chat_session_id"], kThread);
    EXPECT_TRUE(record["agent_session_id"].is_null());

    // For `again` the script prints a single message without any thread id, so the id in this
    // reply has to come from the record stored by the first turn.
    Json second = chat_reply(kCodexId, "again");
    EXPECT_EQ(second["agent_session_id"], kThread) << "the stored thread is answered while none is resumable";
    EXPECT_EQ(second["messages"].dump(), R"([{"role":"assistant","text":"echo: again"}])");
}

TEST_F(ChatServer, FailingSilentHugeAndSlowAgents) {
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    struct Case {
        const char* prompt;
        std::string messages;
    };
    // For `fail` the script writes a DEBUG line and an error line to stderr and exits with 3; only
    // the error line may reach the user. For `huge` it sends one line of 17,000,000 bytes, more
    // than 16 MiB (16,777,216), so the message before it is kept and the one after it is lost.
    const Case cases[] = {
        {"fail", R"([{"role":"error","text":"Error: not logged in"}])"},
        {"silent", R"([{"role":"error","text":"The agent sent no reply"}])"},
        {"huge", R"([{"role":"assistant","text":"before the flood"},)"
                 R"({"role":"error","text":"The agent's output was too long; everything past 16 MiB was dropped"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(chat_reply(kClaudeId, c.prompt)["messages"].dump(), c.messages);
    }
    std::size_t logged = log_of(kClaudeId).size();
    // Each turn logs its prompt plus its messages: 2 for `fail`, 2 for `silent` and 3 for `huge`.
    EXPECT_EQ(logged, 7u);

    // Sent from another thread because the request blocks until the turn ends. The pid file then
    // proves that the agent is running before the other requests are made.
    auto slow = std::async(std::launch::async, [&] { return post_chat(kClaudeId, "slow"); });
    ASSERT_TRUE(wait_until([&] { return exists(home_ / "calls/slow.pid"); }));
    EXPECT_EQ(get("/healthz").status, 200) << "a running turn holds up no other request";
    // The prompt of a running turn is not in the log yet.
    EXPECT_EQ(log_of(kClaudeId).size(), logged);
    EXPECT_EQ(chat_reply(kCodexId, "meanwhile")["messages"][0]["text"], "echo: meanwhile")
        << "another session's turn runs beside it";
    // Blocks until the turn limit of 20 seconds set in start() runs out, well before the script's
    // 60-second sleep would end.
    auto r = slow.get();
    EXPECT_EQ(r.status, 504);
    EXPECT_EQ(r.body, "The agent did not answer in time");
    EXPECT_EQ(log_of(kClaudeId).size(), logged) << "a turn that timed out logs nothing";
    std::string pid = read_text(home_ / "calls/slow.pid");
    // Drops the newline that `echo` wrote, which would spoil the /proc path.
    pid.pop_back();
    EXPECT_TRUE(wait_until([&] {
        // The pid is that of the `sleep` the script started, not of the script, so this checks
        // that the kill reaches the agent's children. The process counts as gone when its stat
        // file cannot be read, or when the state after the bracketed command name is Z: dead, but
        // not yet reaped.
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        return line.find(") Z ") != std::string::npos;
    })) << "what the agent started was killed with it";
}

// The script detects an overlap itself. `mkdir` of one fixed folder succeeds for just one process
// at a time, so a second call running beside the first would fail there and leave the file
// `overlap`.
TEST_F(ChatServer, TwoPromptsToOneSessionRunOneAfterAnother) {
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    auto first = std::async(std::launch::async, [&] { return post_chat(kCodexId, "hold"); });
    ASSERT_TRUE(wait_until([&] { return file_in_calls(".started"); }));
    auto second = std::async(std::launch::async, [&] { return post_chat(kCodexId, "hold"); });
    // Nothing deletes this file, so it lets the first call finish and the second pass without
    // waiting.
    write_text(home_ / "release", "");
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    EXPECT_FALSE(exists(home_ / "overlap"));
    EXPECT_EQ(log_of(kCodexId).size(), 4u);
}

// An agent that can no longer be started: the system's text, worded as every
// reply words it, and nothing logged.
TEST_F(ChatServer, AnAgentThatCannotStartGivesTheSystemText) {
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    // Removed only after both terminals run: the session still exists, and just the one-shot call
    // fails, with ENOENT (error 2).
    stdfs::remove(home_ / ".local/bin/codex");
    for (const auto& [lang, text] : {std::pair<std::string, std::string>{"en", "Could not start the agent: "},
                                     {"", "起動できません: "}}) {
        auto r = post_chat(kCodexId, "hello", lang);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, text + "No such file or directory (os error 2)");
    }
    EXPECT_TRUE(log_of(kCodexId).empty());
}

TEST_F(ChatServer, AChatLogThatCannotBeSavedIsLoggedAndTheTurnAnswersSayingSo) {
    // A regular file in the place of a folder makes each save fail with ENOTDIR (error 20), even
    // for a user whom folder permissions would not stop.
    write_text(home_ / "blocker", "a file where a folder should be");
    const std::string path = home_ / "blocker/chats.json";
    env_["VELKARO_CHATS_FILE"] = path;
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    Json reply = chat_reply(kCodexId, "hello");
    EXPECT_EQ(reply["messages"].dump(), R"([{"role":"assistant","text":"echo: hello"}])");
    // The default turns a missing field into a failed comparison instead of an exception.
    EXPECT_EQ(reply.value("save_error", ""),
              "This chat could not be saved and will be lost when the server restarts: Not a directory (os error 20)");
    EXPECT_EQ(log_of(kCodexId).size(), 2u) << "the log in memory is the truth";
    EXPECT_TRUE(server_->wait_for_log("データファイルを保存できませんでした path=" + path + " error="))
        << server_->stdout_text();
}

TEST_F(ChatServer, TheLogSurvivesARestartAndGoesWithItsSession) {
    record_sessions();
    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    chat_reply(kClaudeId, "one");
    chat_reply(kCodexId, "two");
    // Taken from disk while the first server still runs, and used after the restart as the measure
    // of what must have been loaded.
    Json before = Json::parse(read_text(home_ / ".velkaro/chats.json"));
    ASSERT_EQ(before.size(), 2u);
    // The old process must be gone before another one starts on the same home; exit code 0 shows
    // that it shut down in order.
    EXPECT_EQ(server_->stop(), 0);
    server_.reset();

    start();
    ASSERT_TRUE(wait_until([&] { return both_running(); }));
    EXPECT_EQ(log_of(kClaudeId), before[kClaudeId]);
    EXPECT_EQ(log_of(kCodexId).dump(),
              R"([{"role":"user","text":"two"},{"role":"assistant","text":"echo: two"}])");

    EXPECT_EQ(http_request(server_->port(), "DELETE", "/sessions/" + kClaudeId, {{"Authorization", server_->bearer()}})
                  .status,
              200);
    EXPECT_TRUE(wait_until([&] { return log_of(kClaudeId).empty(); }));
    // The file may be rewritten some time after the DELETE is answered, so it is read again on
    // each try. The other session's log must still be there.
    EXPECT_TRUE(wait_until([&] {
        Json file = Json::parse(read_text(home_ / ".velkaro/chats.json"));
        return !file.contains(kClaudeId) && file.contains(kCodexId);
    }));
}

}  // namespace
}  // namespace vk::test
