/*
 * Runs whole chat turns against shell scripts posing as claude and codex, then checks the HTTP
 * answer and the traces left behind. SetUp points HOME at a temporary folder, writes both scripts
 * there and fills the TurnState; a test adds a session, runs a turn on it and looks at what the
 * script recorded in calls/. The last argument tells the script how to behave, so the prompt
 * chooses the scenario. What a turn leaves in the session store, the chat log and their JSON files
 * is compared as well. The environment belongs to the whole process, so these tests cannot share
 * one process in parallel.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "chat/chat_logs.h"
#include "chat/routes.h"
#include "chat/turn.h"
#include "session/store.h"
#include "support/temp_dir.h"

namespace vk::chat {
namespace {

namespace stdfs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::wait_until;
using test::write_text;
using Words = std::vector<std::string>;

// Fake agents: each call leaves its arguments, environment and working folder
// in calls/, then behaves as its prompt (the last argument) asks.
const char* kFakeAgent = R"(#!/bin/sh
calls="@ROOT@/calls"
for prompt; do :; done
printf '%s\n' "$@" > "$calls/$$.args"
env > "$calls/$$.env"
pwd > "$calls/$$.cwd"
case "$prompt" in
  normal) cat "@RECORDINGS@/@KIND@_@NORMAL@.jsonl" ;;
  fail) echo "2025-01-31T10:00:00.000Z DEBUG starting" >&2; echo "Error: not logged in" >&2; exit 3 ;;
  exit3) exit 3 ;;
  silent) ;;
  signal) kill -9 $$ ;;
  busy) echo '{"type":"turn.failed","error":{"message":"thread t already has an active writer"}}' ;;
  nothread) echo '{"type":"item.completed","item":{"type":"agent_message","text":"no thread"}}' ;;
  slow) sleep 60 & echo $! > "$calls/grandchild.pid"; wait ;;
  quiet-exit) exec >&- 2>&-; sleep 60 ;;
  huge)
    echo '{"type":"assistant","message":{"content":[{"type":"text","text":"before the flood"}]}}'
    head -c 17000000 /dev/zero | tr '\0' x
    echo
    echo '{"type":"assistant","message":{"content":[{"type":"text","text":"after the flood"}]}}' ;;
  hold)
    mkdir "@ROOT@/running" 2>/dev/null || echo overlap >> "@ROOT@/overlap"
    touch "$calls/$$.started"
    while [ ! -e "@ROOT@/release" ]; do sleep 0.02; done
    rmdir "@ROOT@/running"
    case " $* " in
      *" resume "*) echo '{"type":"item.completed","item":{"type":"agent_message","text":"resumed"}}' ;;
      *) mkdir -p "$HOME/.codex/sessions/2025"
         touch "$HOME/.codex/sessions/2025/rollout-x-thread-$$.jsonl"
         echo '{"type":"thread.started","thread_id":"thread-'$$'"}'
         echo '{"type":"item.completed","item":{"type":"agent_message","text":"started"}}' ;;
    esac ;;
  *) printf '{"type":"assistant","message":{"content":[{"type":"text","text":"echo: %s"}]}}\n' "$prompt" ;;
esac
)";

// The search goes on behind the inserted text, so a replacement that contains the placeholder is
// not expanded again. from must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// What one run of a fake agent left behind. The script writes one argument per line, so an
// argument with a line feed in it would come back as several.
struct Call {
    Words args;
    std::string env;
    // Ends with the line feed that pwd prints, which is why comparisons append "\n".
    std::string cwd;
};

// Gives each test its own folder, home, fake agents and server state. Tests reach the code through
// turn() and read the outcome through record(), take_calls() and the chat log.
class Turn : public ::testing::Test {
protected:
    // Long enough for a fake agent to start and answer on a loaded machine;
    // the slow ones sleep far longer.
    static void SetUpTestSuite() { ::setenv("VELKARO_CHAT_TURN_TIMEOUT_MS", "20000", 1); }

    // The two secrets are set so that a test can see one withheld from the agent and the other
    // passed on.
    void SetUp() override {
        // Has to be read before HOME is replaced. An absent value is kept apart from an empty one,
        // so that TearDown can restore either.
        if (const char* h = std::getenv("HOME")) old_home_ = h;
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("VELKARO_TOKEN", "server-secret", 1);
        ::setenv("ANTHROPIC_API_KEY", "from-the-server", 1);
        // Must exist before an agent runs, because the script redirects into it without creating
        // it.
        stdfs::create_directories(dir_ / "calls");
        stdfs::create_directories(dir_ / "bin");
        // The space in the name is deliberate: a working folder passed on unquoted would break
        // here.
        stdfs::create_directories(dir_ / "work dir");
        // The second name picks the recording that the prompt "normal" plays: claude_tools.jsonl
        // or codex_normal.jsonl.
        for (auto [kind, normal] : {std::pair{"claude", "tools"}, std::pair{"codex", "normal"}}) {
            std::string script = replace_all(kFakeAgent, "@ROOT@", dir_.path());
            script = replace_all(script, "@RECORDINGS@", VK_CHAT_RECORDINGS);
            script = replace_all(script, "@KIND@", kind);
            script = replace_all(script, "@NORMAL@", normal);
            // The file has to be called exactly claude or codex, since the agent kind is derived
            // from the program's file name.
            std::string path = dir_ / (std::string("bin/") + kind);
            write_text(path, script);
            ::chmod(path.c_str(), 0755);
        }
        state_.registry = std::make_shared<session::SessionRegistry>(4, "/bin/sh", 4096, session::GridSettings{});
        state_.session_store = std::make_shared<session::SharedSessionStore>();
        state_.sessions_path = std::make_shared<const std::string>(dir_ / "sessions.json");
        // The file does not exist at this point, so the log starts empty.
        state_.chat_logs = ChatLogs::load(dir_ / "chats.json");
        state_.chat_locks = std::make_shared<ChatLocks>();
    }

    void TearDown() override {
        if (old_home_)
            ::setenv("HOME", old_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
        ::unsetenv("VELKARO_TOKEN");
        ::unsetenv("ANTHROPIC_API_KEY");
    }

    // SetUp does not create this folder. A test that needs a conversation file makes the path
    // inside it, and until then no conversation can be found.
    std::string home() const { return dir_ / "home"; }
    std::string agent(const char* kind) const { return dir_ / (std::string("bin/") + kind); }

    // A listed session; with record_cmd, also its record in the session store.
    session::SessionSummary add_session(const std::string& id, const Words& cmd, bool recorded = true,
                                        std::optional<std::string> agent_session_id = std::nullopt) {
        session::SessionSummary s;
        s.id = id;
        // Joining with spaces loses the word borders: "--model" and "opus 4" become text that
        // splits into three words. Only the record keeps the words as they were.
        for (const auto& w : cmd) s.command += (s.command.empty() ? "" : " ") + w;
        s.cwd = dir_ / "work dir";
        s.status = "running";
        if (recorded) {
            session::SessionRecord r;
            r.id = id;
            r.name = "n";
            r.cmd = cmd;
            r.cwd = s.cwd;
            r.agent_session_id = std::move(agent_session_id);
            // Turns running on other threads use the same store, so it is touched only under its
            // mutex; the lock ends with this block.
            std::lock_guard lock(state_.session_store->mutex);
            state_.session_store->store.sessions.push_back(r);
        }
        return s;
    }

    // Returns a copy, which stays valid once the mutex is released.
    session::SessionRecord record(const std::string& id) {
        std::lock_guard lock(state_.session_store->mutex);
        for (const auto& r : state_.session_store->store.sessions)
            if (r.id == id) return r;
        // ASSERT cannot be used in a function that returns a value, so the failure is noted and an
        // empty record returned.
        ADD_FAILURE() << "no record " << id;
        return {};
    }

    // The turn as POST /chat answers it.
    http::Response turn(const session::SessionSummary& s, const std::string& prompt, Lang lang = Lang::En) {
        // Hands the summary over directly, so the session needs no place in the registry.
        return turn_reply(run_turn_for(state_, lang, s.id, prompt, s));
    }

    // The calls made since the last look, and forgets them.
    std::vector<Call> take_calls() {
        // Reads and then empties calls/. The order of the files is unspecified, so a test that
        // cares which turn made a call has to look after each turn, and with no agent still
        // running.
        std::vector<Call> out;
        for (const auto& e : stdfs::directory_iterator(dir_ / "calls")) {
            // One .args file stands for one run; the .env, .cwd and .started files beside it would
            // count the same run again.
            if (e.path().extension() != ".args") continue;
            // The three files of a run share the script's process id as their name.
            auto stem = e.path().parent_path() / e.path().stem();
            Call c;
            std::istringstream lines(read_text(e.path()));
            for (std::string line; std::getline(lines, line);) c.args.push_back(line);
            c.env = read_text(stem.string() + ".env");
            c.cwd = read_text(stem.string() + ".cwd");
            out.push_back(std::move(c));
        }
        // The folder is made anew right away, since the next agent writes into it.
        stdfs::remove_all(dir_ / "calls");
        stdfs::create_directories(dir_ / "calls");
        return out;
    }

    json::Json reply_json(const http::Response& r) {
        // Prints the body if the status is wrong. A refusal is plain text, so the parse further
        // down would then throw and end the test.
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.content_type, "application/json");
        return json::Json::parse(r.body);
    }

    TempDir dir_;
    std::optional<std::string> old_home_;
    // Shared by all turns of a test, including those started on other threads.
    TurnState state_;
};

// Follows one session over three turns: a new id is made, the same id is used again while no
// conversation file exists, and it is resumed once there is one.
TEST_F(Turn, ClaudeFirstTurnStartsAConversationAndLaterTurnsResumeIt) {
    auto s = add_session("s-claude", {agent("claude"), "--model", "opus 4", "-c"});
    auto r = turn(s, "normal");
    auto reply = reply_json(r);
    std::string id = reply["agent_session_id"].get<std::string>();
    ASSERT_TRUE(Uuid::parse(id)) << id;
    // The recording holds a text, two tool calls and a closing text. The tool results are folded
    // into their calls and make no messages of their own.
    ASSERT_EQ(reply["messages"].size(), 4u);
    EXPECT_EQ(reply["messages"][0].dump(), R"({"role":"assistant","text":"I'll look at the folder first."})");
    EXPECT_EQ(reply["messages"][1]["text"], "Bash  ls -la");

    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (Words{"--print", "--session-id", id, "--output-format", "stream-json", "--verbose",
                                    "--model", "opus 4", "--", "normal"}))
        << "an argument holding a space stays one argument";
    EXPECT_EQ(calls[0].cwd, dir_ / "work dir" + "\n");
    EXPECT_EQ(calls[0].env.find("VELKARO_TOKEN"), std::string::npos);
    EXPECT_NE(calls[0].env.find("ANTHROPIC_API_KEY=from-the-server"), std::string::npos)
        << "without an account the server's own environment is kept";
    // The leading line feed ties the match to a variable named exactly PATH, and the closing colon
    // shows that more folders follow the two in the home folder.
    EXPECT_NE(calls[0].env.find("\nPATH=" + home() + "/.local/bin:" + home() + "/.bun/bin:"), std::string::npos);

    // The new id must reach the record in memory and, as checked below, the file on disk; without
    // it the next turn could not find its conversation.
    EXPECT_EQ(record("s-claude").chat_session_id, id);
    EXPECT_EQ(record("s-claude").agent_session_id, std::nullopt) << "the terminal's conversation is its own";
    EXPECT_NE(read_text(dir_ / "sessions.json").find("\"chat_session_id\": \"" + id + "\""), std::string::npos);
    auto log = state_.chat_logs->get("s-claude");
    // The prompt plus the four messages of the answer.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], (ChatMessage{"user", "normal", std::nullopt}));
    EXPECT_EQ(to_json(std::vector<ChatMessage>(log.begin() + 1, log.end())), reply["messages"]);
    EXPECT_EQ(read_text(dir_ / "chats.json"), state_.chat_logs->to_text());

    // No conversation file yet: the same id again with --session-id.
    EXPECT_EQ(reply_json(turn(s, "second"))["agent_session_id"], id);
    EXPECT_EQ(take_calls()[0].args[1], "--session-id");

    // A conversation exists as soon as a file named after its id lies in a folder below
    // .claude/projects. The content does not matter here, "{}" is enough.
    stdfs::create_directories(home() + "/.claude/projects/-work");
    write_text(home() + "/.claude/projects/-work/" + id + ".jsonl", "{}\n");
    auto third = reply_json(turn(s, "third"));
    // A prompt the script has no case for is echoed back, which shows that it arrived unchanged.
    EXPECT_EQ(third["messages"].dump(), R"([{"role":"assistant","text":"echo: third"}])");
    auto args = take_calls()[0].args;
    EXPECT_EQ(Words(args.begin(), args.begin() + 3), (Words{"--print", "--resume", id}));
    // 5 from the first turn, then a prompt and an echo for each of the other two: 5 + 2 + 2.
    EXPECT_EQ(state_.chat_logs->get("s-claude").size(), 9u);
}

TEST_F(Turn, AClaudeChatBranchesOffTheTerminalsConversationAndLeavesItAsItIs) {
    // The id is given twice: once in the command the terminal runs and once as the record's
    // agent_session_id.
    auto s = add_session("s", {agent("claude"), "--session-id", "term-id"}, true, "term-id");
    stdfs::create_directories(home() + "/.claude/projects/-work");
    write_text(home() + "/.claude/projects/-work/term-id.jsonl", "{}\n");
    std::string chat = reply_json(turn(s, "hi"))["agent_session_id"];
    ASSERT_TRUE(Uuid::parse(chat)) << chat;
    auto args = take_calls()[0].args;
    // Resuming "term-id" together with --fork-session carries its history into the new id.
    EXPECT_EQ(Words(args.begin(), args.begin() + 6),
              (Words{"--print", "--resume", "term-id", "--fork-session", "--session-id", chat}));
    EXPECT_EQ(record("s").agent_session_id, "term-id") << "a restart still resumes the terminal's conversation";
    EXPECT_EQ(record("s").chat_session_id, chat);

    // The fake agent writes no conversation file, so the test does it. From then on the chat's own
    // conversation is found and nothing is forked again.
    write_text(home() + "/.claude/projects/-work/" + chat + ".jsonl", "{}\n");
    EXPECT_EQ(reply_json(turn(s, "again"))["agent_session_id"], chat);
    args = take_calls()[0].args;
    EXPECT_EQ(Words(args.begin(), args.begin() + 3), (Words{"--print", "--resume", chat}));
}

// Without a record the command has to come from the display text, and there is nowhere to keep the
// chat's id, so each turn makes a new one.
TEST_F(Turn, ASessionWithoutARecordUsesItsDisplayCommandAndANewIdEachTime) {
    auto s = add_session("s", {agent("claude"), "--verbose"}, false);
    std::string first = reply_json(turn(s, "a"))["agent_session_id"];
    std::string second = reply_json(turn(s, "b"))["agent_session_id"];
    EXPECT_NE(first, second);
    EXPECT_FALSE(stdfs::exists(dir_ / "sessions.json")) << "nothing to record";
}

// Codex chooses its own id: the first turn passes none and the thread id is read from the output.
// "resume --last" is dropped, so the chat does not slip into the terminal's latest conversation.
TEST_F(Turn, CodexRecordsItsThreadAndResumesIt) {
    auto s = add_session("s-codex", {agent("codex"), "resume", "--last", "--yolo"});
    auto reply = reply_json(turn(s, "normal", Lang::Ja));
    const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    EXPECT_EQ(reply["agent_session_id"], thread);
    EXPECT_EQ(reply["messages"][1]["text"], "ファイル  src/main.rs ほか 2 件");
    EXPECT_EQ(take_calls()[0].args, (Words{"exec", "--json", "--skip-git-repo-check", "--yolo", "--", "normal"}));
    EXPECT_EQ(record("s-codex").chat_session_id, thread);
    EXPECT_EQ(record("s-codex").agent_session_id, std::nullopt) << "the terminal's own conversation is separate";

    stdfs::create_directories(home() + "/.codex/sessions/2025/01");
    // The conversation is recognised by the thread id at the end of the file name, in a folder
    // nested below sessions.
    write_text(home() + "/.codex/sessions/2025/01/rollout-2025-01-31-" + thread + ".jsonl", "{}\n");
    // This output names no thread, so the id in the answer has to be the recorded one.
    EXPECT_EQ(reply_json(turn(s, "nothread"))["agent_session_id"], thread);
    EXPECT_EQ(take_calls()[0].args,
              (Words{"exec", "resume", "--json", "--skip-git-repo-check", "--yolo", thread, "--", "nothread"}));
}

// With no thread in the output and none recorded there is no id to give, and the session file is
// not even written.
TEST_F(Turn, CodexWithoutAThreadAnswersNullAndRecordsNothing) {
    auto s = add_session("s", {agent("codex")});
    auto reply = reply_json(turn(s, "nothread"));
    EXPECT_TRUE(reply["agent_session_id"].is_null());
    EXPECT_EQ(record("s").chat_session_id, std::nullopt);
    EXPECT_FALSE(stdfs::exists(dir_ / "sessions.json"));
}

TEST_F(Turn, AgentFailuresAnswer200WithOneErrorMessage) {
    struct Case {
        const char* kind;
        const char* prompt;
        std::string text;
        std::optional<std::string> detail;
    };
    // "fail" also writes a DEBUG line with a timestamp to stderr; the expected text shows that it
    // is filtered out and the real error preferred to exit code 3. "signal" makes the script kill
    // itself, which leaves no exit code to report.
    const Case cases[] = {
        {"claude", "fail", "Error: not logged in", std::nullopt},
        {"claude", "exit3", "The agent exited with an error (exit code 3)", std::nullopt},
        {"claude", "silent", "The agent sent no reply", std::nullopt},
        {"claude", "signal", "The agent sent no reply", std::nullopt},
        {"codex", "busy",
         "Another Codex holds this conversation. Codex cannot open one conversation in two places at once. Quit "
         "the Codex that holds it, then send again.",
         "thread t already has an active writer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        // A session of its own for each row, so that the log count below starts from zero.
        auto s = add_session(std::string("s-") + c.prompt, {agent(c.kind)});
        auto reply = reply_json(turn(s, c.prompt));
        json::Json want = to_json(std::vector<ChatMessage>{{"error", c.text, c.detail}});
        // Compares the whole array, so an additional message would fail as well.
        EXPECT_EQ(reply["messages"], want);
        EXPECT_EQ(state_.chat_logs->get(s.id).size(), 2u) << "a run that ended is logged, failure and all";
    }
}

// Refused turns answer in plain text, and neither the chat log nor a file may show a trace of
// them. A command that cannot be used gives 400, a program that cannot be started gives 500.
TEST_F(Turn, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        Words cmd;
        std::optional<std::string> account;
        Lang lang;
        int status;
        std::string text;
    };
    // "missing/claude" has the right file name, so it passes the check of the kind and fails only
    // when it is started.
    const Case cases[] = {
        {"a shell", {"/bin/sh"}, std::nullopt, Lang::En, 400, "This command cannot be used for chat"},
        {"gemini", {"gemini", "--yolo"}, std::nullopt, Lang::Ja, 400, "このコマンドとはチャットできません"},
        {"a wrapper of claude", {dir_ / "bin/claude-wrapper"}, std::nullopt, Lang::En, 400,
         "This command cannot be used for chat"},
        {"an account that cannot be read", {agent("claude")}, "not-an-account", Lang::En, 400,
         "アカウントを読み込めません"},
        {"a program that is not there", {dir_ / "missing/claude"}, std::nullopt, Lang::En, 500,
         "Could not start the agent: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = add_session(c.name, c.cmd);
        s.account_id = c.account;
        auto r = turn(s, "hi", c.lang);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.text);
        EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
        EXPECT_TRUE(state_.chat_logs->get(c.name).empty());
    }
    // Looked at after all rows: no fake agent ran, although two of them are installed.
    EXPECT_TRUE(take_calls().empty());
    EXPECT_FALSE(stdfs::exists(dir_ / "chats.json"));
    EXPECT_FALSE(stdfs::exists(dir_ / "sessions.json"));

    // A session with neither record nor command stands for a plain login shell and gets a text of
    // its own.
    session::SessionSummary empty;
    empty.id = "blank";
    auto r = turn(empty, "hi", Lang::Ja);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "ログインシェルとはチャットできません");
}

// Reads the process state from Linux's /proc. The state follows the program's name in parentheses,
// and that name may itself hold spaces or parentheses, so the last ")" is the one to search for:
// in "4711 (sleep) Z 1" the character two places on is "Z". A zombie counts as gone, because it
// was killed and merely waits to be reaped.
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// "slow" waits for a child of its own that sleeps for 60 seconds. "quiet-exit" closes both outputs
// and sleeps on, so the end of the output must not be taken for the end of the agent. Each prompt
// uses up the full limit of 20 seconds set for the suite.
TEST_F(Turn, AnAgentPastTheLimitIsKilledWithWhatItStarted) {
    for (const char* prompt : {"slow", "quiet-exit"}) {
        SCOPED_TRACE(prompt);
        auto s = add_session(prompt, {agent("claude")}, true, "id");
        auto r = turn(s, prompt);
        EXPECT_EQ(r.status, 504);
        EXPECT_EQ(r.body, "The agent did not answer in time");
        // A turn stopped by the limit is not logged, unlike one whose agent failed by itself.
        EXPECT_TRUE(state_.chat_logs->get(prompt).empty());
    }
    // Written by the "slow" run. take_calls() must not be called before this, as it would delete
    // the file.
    pid_t grandchild = std::stoi(read_text(dir_ / "calls/grandchild.pid"));
    // Polled, because the process may still be visible for a moment after the kill.
    EXPECT_TRUE(wait_until([&] { return gone(grandchild); })) << "the agent's own child went with it";
    EXPECT_EQ(turn(add_session("after", {agent("claude")}), "ok").status, 200) << "the server is not stuck";
}

// The script prints 17,000,000 bytes on one line, more than 16 MiB (16,777,216). The cut falls
// inside that line, which is then no valid JSON and is skipped; the text after it lies past the
// limit. What came before is kept, and the notice is added as the last message.
TEST_F(Turn, OutputPastTheLimitIsDroppedAndSaidSo) {
    auto s = add_session("s", {agent("claude")});
    auto reply = reply_json(turn(s, "huge"));
    EXPECT_EQ(reply["messages"].dump(),
              R"([{"role":"assistant","text":"before the flood"},)"
              R"({"role":"error","text":"The agent's output was too long; everything past 16 MiB was dropped"}])");
}

// The script creates a folder while it runs and removes it at the end. mkdir fails if the folder
// is already there, so two runs at the same time would leave the "overlap" file.
TEST_F(Turn, TurnsOfOneSessionRunOneAfterAnother) {
    auto s = add_session("s", {agent("codex")});
    auto first = std::async(std::launch::async, [&] { return turn(s, "hold"); });
    // Waits until the first agent is really running; otherwise the second turn might go first and
    // the answers would be swapped.
    ASSERT_TRUE(wait_until([&] {
        for (const auto& e : stdfs::directory_iterator(dir_ / "calls"))
            if (e.path().extension() == ".started") return true;
        return false;
    }));
    auto second = std::async(std::launch::async, [&] { return turn(s, "hold"); });
    // The file stays in place, so the second run passes through without waiting.
    write_text(dir_ / "release", "");
    auto a = reply_json(first.get());
    auto b = reply_json(second.get());
    EXPECT_FALSE(stdfs::exists(dir_ / "overlap"));
    EXPECT_EQ(a["messages"][0]["text"], "started");
    // The script answers "resumed" only if it finds "resume" among its arguments. That takes both
    // the recorded thread and the conversation file that the first run created under HOME.
    EXPECT_EQ(b["messages"][0]["text"], "resumed") << "the second turn sees the thread the first one recorded";
    EXPECT_EQ(a["agent_session_id"], b["agent_session_id"]);
}

// The counterpart of the test above: waiting applies within one session, not across the server.
TEST_F(Turn, TurnsOfDifferentSessionsRunSideBySide) {
    auto held = add_session("held", {agent("codex")});
    auto other = add_session("other", {agent("claude")});
    auto first = std::async(std::launch::async, [&] { return turn(held, "hold"); });
    ASSERT_TRUE(wait_until([&] {
        for (const auto& e : stdfs::directory_iterator(dir_ / "calls"))
            if (e.path().extension() == ".started") return true;
        return false;
    }));
    EXPECT_EQ(turn(other, "meanwhile").status, 200) << "answered while the other session's turn still runs";
    // The held turn must still be unfinished here, before the release; otherwise the answer above
    // would prove nothing about running side by side.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    write_text(dir_ / "release", "");
    EXPECT_EQ(first.get().status, 200);
}

TEST_F(Turn, ThePromptIsTrimmedAndTheSessionLookedUpExactly) {
    // Only white space, the ideographic space included. No session is called "any" either, yet the
    // answer is 400 and not 404: the message is checked before the session is looked up.
    ChatRequest blank{"any", " \n\u3000\t"};
    for (Lang lang : {Lang::En, Lang::Ja}) {
        auto r = turn_reply(run_chat_turn(state_, lang, blank));
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, lang == Lang::En ? "The message is empty" : "本文が空です");
        auto unknown = turn_reply(run_chat_turn(state_, lang, {"no-such-session", "hi"}));
        EXPECT_EQ(unknown.status, 404);
        EXPECT_EQ(unknown.body, lang == Lang::En ? "No such session" : "セッションがありません");
    }
    auto s = add_session("s", {agent("claude")});
    reply_json(turn(s, "trimmed"));
    EXPECT_EQ(state_.chat_logs->get("s")[0].text, "trimmed");
}

}  // namespace
}  // namespace vk::chat
