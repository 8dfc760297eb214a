/*
 * Runs the real server over a home folder of the test's own, with fake claude and codex programs
 * on its PATH, and checks how sessions are restored, listed, ended and recorded. Records go into
 * sessions.json before the server is constructed, because it restores from them as it starts. The
 * tests then compare what the server tells its clients, what it writes back to the file, and what
 * the fake agents logged. Where a test restarts the server, the first one sits in a block of its
 * own, so that it has ended before the next reads the same file. Agent logs pile up over all
 * servers of one test, so the counts waited for are totals.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <regex>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A fake agent: it logs its arguments, environment, folder and terminal size,
// plays its part of the conversation files, then reads its input. Its Codex
// does what today's does: it names its conversation only when it writes the
// file, at the first prompt (given as an argument or typed), keeps that file
// open, and unless told --no-daemon leaves a background server behind that
// outlives it.
const char* kFakeAgent = R"SH(#!/bin/sh
name=$(basename "$0")
if [ "$name" = codex ] && [ "$1" = --help ]; then
  printf 'Usage: codex [OPTIONS] [PROMPT]\n      --no-daemon\n          Run without the shared background server\n'
  exit 0
fi
log="$VK_FAKE_LOG/$name.$$"
{
  printf 'argv:'; for a in "$@"; do printf ' <%s>' "$a"; done; printf '\n'
  printf 'pwd:%s\n' "$(pwd)"
  printf 'size:%s\n' "$(stty size)"
  env | sed 's/^/env:/'
} > "$log.tmp" && mv "$log.tmp" "$log"
prev=
for a in "$@"; do
  if [ "$name" = claude ] && [ "$prev" = "--session-id" ]; then
    mkdir -p "$HOME/.claude/projects/p" && : > "$HOME/.claude/projects/p/$a.jsonl"
  fi
  prev=$a
done
if [ "$name" = codex ]; then
  source=vscode
  case " $* " in *" --no-daemon "*) source=cli ;; *)
    setsid sh -c 'echo $$ > "$VK_FAKE_LOG/daemon.pid"; exec sleep 3600' </dev/null >/dev/null 2>&1 &
  esac
  if [ "$1" = resume ]; then
    exec 3>>"$(ls "$HOME"/.codex/sessions/*/*/*/rollout-*"$2".jsonl | head -n 1)"
  else
    case "$1" in ''|-*) read go ;; esac
    id=$(cat /proc/sys/kernel/random/uuid)
    dir="$HOME/.codex/sessions/2030/01/01"
    mkdir -p "$dir"
    f="$dir/rollout-2030-01-01T00-00-00-$id.jsonl"
    printf '{"type":"session_meta","payload":{"originator":"codex-tui","source":"%s","thread_source":"user","session_id":"%s","cwd":"%s","timestamp":"%s"}}\n' \
      "$source" "$id" "$(pwd)" "$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)" > "$f"
    exec 3>>"$f"
  fi
fi
exec cat
)SH";

// Servers are locals of the test bodies, so they are destroyed before TearDown runs and before the
// two temporary folders go.
class SessionsBlackBox : public ::testing::Test {
protected:
    // The folders must exist before a server starts: the fake agent writes its log straight into
    // the log folder and does not create it. The same script is installed under both names and
    // picks its part by the name it was called with.
    void SetUp() override {
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(logs());
        for (const char* name : {"claude", "codex"}) {
            std::string path = bin_ / name;
            write_text(path, kFakeAgent);
            ::chmod(path.c_str(), 0755);
        }
    }

    // A background server a fake Codex was let to leave behind ends here.
    void TearDown() override {
        // The pid is that of the sleeping process itself, since the shell that wrote it then
        // became the sleep by exec. It runs in a session of its own through setsid, so no terminal
        // hangup reaches it and it has to be killed by pid. An empty text means that none was
        // started.
        std::string pid = read_text(logs() + "/daemon.pid");
        if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }

    std::string home() const { return root_ / "home"; }
    std::string logs() const { return root_ / "logs"; }
    std::string sessions_file() const { return home() + "/.velkaro/sessions.json"; }

    // The caller's arguments follow the fixed shell pair, and the fake agents' folder comes before
    // the PATH the test itself was started with. The result is a copy, so a test may change its
    // environment further before it constructs the server.
    ServerProcess::Options options(std::vector<std::string> args = {}) const {
        ServerProcess::Options o;
        o.home = home();
        o.args = {"--shell", "/bin/sh"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env["PATH"] = bin_.path() + ":" + std::string(std::getenv("PATH"));
        o.env["VK_FAKE_LOG"] = logs();
        // These two are set on the server so that the environment test can see them kept from the
        // child; if they were unset, finding them absent there would prove nothing.
        o.env["NO_COLOR"] = "1";
        o.env["VELKARO_TOKEN"] = "bb-token";
        return o;
    }

    // Call this before constructing the server. Records written under a running one come too late
    // for the restore.
    void write_records(const Json& records) const {
        write_text(sessions_file(), Json({{"sessions", records}}).dump(2));
    }

    // Builds a record with the keys in the order the server itself writes them. The name comes
    // from the first four characters of the id, so kId1 gives "n-1111". A null agent stands for a
    // session whose conversation is not known yet.
    static Json record(const std::string& id, const std::vector<std::string>& cmd, Json cwd = nullptr,
                       Json agent = nullptr, int cols = 80, int rows = 24) {
        return {{"id", id},   {"name", "n-" + id.substr(0, 4)}, {"cmd", cmd}, {"cwd", cwd},
                {"cols", cols}, {"rows", rows}, {"agent_session_id", agent}, {"created_ms", 1}};
    }

    // The status check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value; a body that is not JSON then throws from the parse.
    Json listed(const ServerProcess& s) const {
        auto r = http_request(s.port(), "GET", "/sessions", {{"Authorization", s.bearer()}});
        EXPECT_EQ(r.status, 200);
        return Json::parse(r.body);
    }

    // Reads the file afresh at each call, which lets tests poll it. The parse throws on anything
    // but whole JSON, so the file has to be complete whenever it is read.
    Json stored() const { return Json::parse(read_text(sessions_file()))["sessions"]; }

    // The logs the fake agent of that name wrote, one per start.
    std::vector<std::string> agent_logs(const std::string& name) const {
        // The name and its dot select files such as "codex.123". The agent writes to a .tmp file
        // and renames it, so with those skipped each log read here is complete. Directory order is
        // unspecified: callers sort or search the result and must not take it as the order of the
        // starts.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(logs())) {
            std::string f = e.path().filename().string();
            if (f.rfind(name + ".", 0) == 0 && f.find(".tmp") == std::string::npos) out.push_back(read_text(e.path()));
        }
        return out;
    }
    // Waits for a total, counting the logs of earlier servers in the same test. The log returned
    // is the last one in directory order, not the newest, so it identifies one start only when
    // there has been just one.
    std::string wait_for_log(const std::string& name, std::size_t count) const {
        std::vector<std::string> got;
        EXPECT_TRUE(wait_until([&] { return (got = agent_logs(name)).size() >= count; })) << name;
        return got.empty() ? std::string() : got.back();
    }

    // Collects the "env:" lines of a log. For "\nenv:A=b=c\n" the search stops at the newline, the
    // step of 5 lands on "A", and the first "=" splits it into "A" and "b=c". The closing newline
    // is not consumed, because the next match begins with it.
    static std::map<std::string, std::string> env_of(const std::string& log) {
        std::map<std::string, std::string> env;
        std::size_t at = 0;
        while ((at = log.find("\nenv:", at)) != std::string::npos) {
            at += 5;
            auto eq = log.find('=', at), nl = log.find('\n', at);
            // A line without "=" finds its next one beyond the newline and is skipped. Such lines
            // occur when a variable's value itself contains newlines.
            if (eq < nl) env[log.substr(at, eq - at)] = log.substr(eq + 1, nl - eq - 1);
        }
        return env;
    }

    TempDir root_;
    TempDir bin_;
};

// Well-formed ids: one that no session has is answered with 404, while a malformed one gets 400.
// Their first four characters differ, so the names made by record() differ too.
const std::string kId1 = "11111111-1111-4111-8111-111111111111";
const std::string kId2 = "22222222-2222-4222-8222-222222222222";
const std::string kId3 = "33333333-3333-4333-8333-333333333333";

TEST_F(SessionsBlackBox, ChildEnvironmentSizeClampsAndTheSummary) {
    // One record carries several odd values at once: a folder that does not exist, 0 columns and
    // 2000 rows, below and above what a session may have.
    write_records(Json::array({record(kId1, {"claude"}, "/no/such/folder", nullptr, 0, 2000)}));
    ServerProcess::Options o = options();
    // The server's own locale, a UTF-8 one every machine has, is the session's.
    o.env["LC_ALL"] = std::nullopt;
    o.env["LC_CTYPE"] = std::nullopt;
    o.env["LANG"] = "C.UTF-8";
    ServerProcess server(o);
    std::string log = wait_for_log("claude", 1);
    auto env = env_of(log);
    EXPECT_EQ(env["TERM"], "xterm-256color");
    EXPECT_EQ(env["COLORTERM"], "truecolor");
    EXPECT_EQ(env["LANG"], "C.UTF-8");
    // Absence is checked with count, since operator[] would insert the key with an empty value.
    EXPECT_EQ(env.count("NO_COLOR"), 0u);
    EXPECT_EQ(env.count("VELKARO_TOKEN"), 0u);
    std::string h = home();
    // The server puts its fixed folders and those under HOME in front of its own PATH; the last
    // two parts are what options() passed in.
    EXPECT_EQ(env["PATH"], "/usr/local/bin:/opt/homebrew/bin:" + h + "/.cargo/bin:" + h + "/.bun/bin:" + h +
                               "/.local/bin:" + bin_.path() + ":" + std::getenv("PATH"));
    EXPECT_NE(log.find("\npwd:" + h + "\n"), std::string::npos) << "a missing folder falls back to HOME";
    // stty prints rows before columns, so 2000 rows by 0 columns arrive clamped as "1000 1".
    EXPECT_NE(log.find("\nsize:1000 1\n"), std::string::npos) << log.substr(0, 300);
    std::smatch m;
    // Claude Code is also handed its session-start hook.
    ASSERT_TRUE(std::regex_search(
        log, m,
        std::regex("argv: <--session-id> <([0-9a-f-]{36})> <--settings> <[^\n]*--claude-session-start[^\n]*>\n")))
        << log;
    // The record named no conversation, so the server made up this id. The same value must turn up
    // in the listed command and in the record written back.
    std::string conversation = m[1];

    Json list = listed(server);
    ASSERT_EQ(list.size(), 1u);
    const Json& s = list[0];
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    // The ordered JSON type keeps keys as they came in the body, so this comparison covers their
    // order as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "command", "cwd", "cols", "rows", "created_at_ms",
                                              "status", "pid", "buffered_bytes", "idle_ms", "agent", "account_id"}));
    EXPECT_EQ(s["id"], kId1);
    EXPECT_EQ(s["name"], "n-1111");
    // The listed command includes the conversation but not the settings argument that the child
    // was also given.
    EXPECT_EQ(s["command"], "claude --session-id " + conversation);
    // The list shows the folder as recorded, even though the program was started in HOME.
    EXPECT_EQ(s["cwd"], "/no/such/folder");
    EXPECT_EQ(s["cols"], 1);
    EXPECT_EQ(s["rows"], 1000);
    EXPECT_EQ(s["status"], "running");
    EXPECT_TRUE(s["pid"].is_number_unsigned());
    EXPECT_TRUE(s["buffered_bytes"].is_number_unsigned());
    EXPECT_TRUE(s["idle_ms"].is_number_unsigned());
    EXPECT_EQ(s["agent"], "claude");
    EXPECT_TRUE(s["account_id"].is_null());

    // The record as written back at start: the recorded command unchanged,
    // the new conversation beside it, keys in their order.
    Json rec = stored()[0];
    std::vector<std::string> rec_keys;
    for (auto it = rec.begin(); it != rec.end(); ++it) rec_keys.push_back(it.key());
    EXPECT_EQ(rec_keys, (std::vector<std::string>{"id", "name", "cmd", "cwd", "cols", "rows", "agent_session_id",
                                                  "created_ms"}));
    EXPECT_EQ(rec["cmd"], Json::array({"claude"}));
    EXPECT_EQ(rec["agent_session_id"], conversation);
    // Clamping applies to the running session alone: the file keeps the 0 and 2000 it was given,
    // while the list above shows 1 and 1000.
    EXPECT_EQ(rec["cols"], 0);
    EXPECT_EQ(rec["rows"], 2000);
}

TEST_F(SessionsBlackBox, TheSessionLimitHoldsAtRestoreWithItsMessage) {
    // Empty commands run the shell given by --shell. Records are restored in file order, so with
    // room for one session the first gets it and the second is refused, and the restored count in
    // the log is 1.
    write_records(Json::array({record(kId1, {}), record(kId2, {})}));
    ServerProcess server(options({"--max-sessions", "1"}));
    Json list = listed(server);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["command"], "/bin/sh");
    EXPECT_EQ(list[0]["agent"], "shell");
    std::string out = server.stdout_text();
    EXPECT_NE(out.find("セッションを立て直せません id=" + kId2 + " error=too many sessions (max 1)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("前回のセッションを立て直しました count=1"), std::string::npos);
}

TEST_F(SessionsBlackBox, DeleteOfLiveExitedUnknownAndMalformedIds) {
    write_records(Json::array({record(kId1, {"/bin/sh", "-c", "exec cat"}),
                               record(kId2, {"/bin/sh", "-c", "read line; exit 3"})}));
    ServerProcess server(options());
    // With token false the header is left out altogether, which is how the 401 cases are made.
    auto del = [&](const std::string& id, bool token = true) {
        Headers h;
        if (token) h.push_back({"Authorization", server.bearer()});
        return http_request(server.port(), "DELETE", "/sessions/" + id, h);
    };
    // Returns "gone" for an id that is no longer listed, so that it can be polled without failing.
    auto status_of = [&](const std::string& id) {
        for (const auto& s : listed(server))
            if (s["id"] == id) return s["status"].get<std::string>();
        return std::string("gone");
    };
    // The second program ends with the first line it reads; its exit code
    // reaches an attached client.
    WsClient ws(server.port(), ws_options(server.token()));
    ASSERT_TRUE(ws.open());
    ws.next_json();
    ASSERT_TRUE(ws.send_json({{"type", "attach"}, {"session_id", kId2}}));
    EXPECT_EQ(ws.until_type("attached")["session_id"], kId2);
    // Binary messages are keystrokes; this one newline completes the line that the second
    // program's read is waiting for.
    ASSERT_TRUE(ws.send_binary("\n"));
    EXPECT_EQ(ws.until_type("exit").dump(), R"({"type":"exit","code":3,"signal":null})");
    // An ended session stays in the list as "exited" until it is deleted, which the cases below
    // depend on.
    EXPECT_TRUE(wait_until([&] { return status_of(kId2) == "exited"; }));
    EXPECT_EQ(status_of(kId1), "running");

    struct Case {
        std::string id;
        bool token;
        int status;
        std::string body;
    };
    // The order matters. The refused delete must leave kId2 in place for the next case, and the
    // one after that finds it already removed. Deleting a program that has ended still answers
    // "killed". The malformed id without a token gives 401 and not 400, so the token is checked
    // before the id.
    const Case cases[] = {
        {kId2, false, 401, "unauthorized"}, {kId2, true, 200, "killed"},          {kId2, true, 404, "not found"},
        {kId3, true, 404, "not found"},     {"not-an-id", true, 400, "bad session id"},
        {"not-an-id", false, 401, "unauthorized"}, {kId1, true, 200, "killed"},
    };
    for (const auto& c : cases) {
        auto r = del(c.id, c.token);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body, c.body) << c.id;
    }
    EXPECT_EQ(listed(server), Json::array());
    EXPECT_TRUE(server.wait_for_log("session killed via REST session=" + kId1));
    // Both are dropped from the file by the next housekeeping pass.
    EXPECT_TRUE(wait_until([&] { return stored().empty(); }));
}

TEST_F(SessionsBlackBox, AKilledProgramThatIgnoresHangupsIsGoneShortlyAfterDelete) {
    std::string pidfile = root_ / "pid";
    // An ignored hangup is inherited by the sleep children too, so closing the terminal ends
    // nothing here and the server has to go further.
    write_records(Json::array(
        {record(kId1, {"/bin/sh", "-c", "trap '' HUP; echo $$ > " + pidfile + "; while :; do sleep 1; done"})}));
    ServerProcess server(options());
    // The shell creates the file before echo fills it, so the test waits for content and not for
    // the file; an empty text would make the stoi below throw.
    ASSERT_TRUE(wait_until([&] { return !read_text(pidfile).empty(); }));
    pid_t pid = std::stoi(read_text(pidfile));
    WsClient ws(server.port(), ws_options(server.token()));
    ASSERT_TRUE(ws.open());
    ws.next_json();
    ASSERT_TRUE(ws.send_json({{"type", "attach"}, {"session_id", kId1}}));
    ws.until_type("attached");
    auto r = http_request(server.port(), "DELETE", "/sessions/" + kId1, {{"Authorization", server.bearer()}});
    EXPECT_EQ(r.status, 200);
    // An attached client is told of the forced end as exit code 1 with a null signal.
    EXPECT_EQ(ws.until_type("exit").dump(), R"({"type":"exit","code":1,"signal":null})");
    // Gone and reaped: not even a zombie answers.
    EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

TEST_F(SessionsBlackBox, ARestartBringsTheSessionsBackIntoTheirConversations) {
    std::string cwd = root_.path();
    Json codex_kept = record(kId2, {"codex", "--yolo"}, cwd, "cx-kept");
    // Codex conversations are found by a file whose name ends in the id. This one lets "cx-kept"
    // be resumed, while "cx-gone" has no such file and its session must start afresh.
    write_text(home() + "/.codex/sessions/2025/01/01/rollout-2025-01-01T00-00-00-cx-kept.jsonl", "{}\n");
    write_records(Json::array({record(kId1, {"claude"}, cwd), codex_kept, record(kId3, {"codex"}, cwd, "cx-gone")}));
    std::string new_codex;
    std::string claude_conversation;
    {
        ServerProcess server(options());
        std::string first = wait_for_log("claude", 1);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first, m, std::regex("<--session-id> <([0-9a-f-]{36})>")));
        claude_conversation = m[1];
        EXPECT_EQ(wait_for_log("codex", 2).empty(), false);
        std::vector<std::string> codex_argvs;
        // The first line of a log is the argument list; the rest varies with the machine. The
        // lines are then sorted because the logs come in no fixed order.
        for (const auto& l : agent_logs("codex")) codex_argvs.push_back(l.substr(0, l.find('\n')));
        std::sort(codex_argvs.begin(), codex_argvs.end());
        EXPECT_EQ(codex_argvs,
                  (std::vector<std::string>{"argv: <--no-daemon>", "argv: <resume> <cx-kept> <--yolo> <--no-daemon>"}));
        Json rec = stored();
        ASSERT_EQ(rec.size(), 3u);
        EXPECT_EQ(rec[0]["agent_session_id"], claude_conversation);
        EXPECT_EQ(rec[1]["agent_session_id"], "cx-kept");
        EXPECT_TRUE(rec[2]["agent_session_id"].is_null()) << "the lost conversation is forgotten";

        // A new Codex session from a client: its conversation is found on disk
        // once the agent has written it.
        WsClient ws(server.port(), ws_options(server.token()));
        ASSERT_TRUE(ws.open());
        ws.next_json();
        ASSERT_TRUE(ws.send_json({{"type", "create"}, {"cmd", {"codex"}}, {"cwd", cwd}, {"cols", 80}, {"rows", 24}}));
        new_codex = ws.until_type("attached")["session_id"].get<std::string>();
        // Started with an option as its first argument, the fake Codex waits for a typed line
        // before it writes its conversation file, so without this the conversation would never be
        // found.
        ASSERT_TRUE(ws.send_binary("go\n"));
        EXPECT_TRUE(wait_until([&] {
            for (const auto& r : stored())
                if (r["id"] == new_codex && r["agent_session_id"].is_string()) return true;
            return false;
        }));
        EXPECT_EQ(server.stop(), 0);
    }
    Json before = stored();
    // Three restored records and the one created here make four.
    ASSERT_EQ(before.size(), 4u) << "shutdown keeps the records of the running sessions";
    std::string discovered;
    for (const auto& r : before)
        if (r["id"] == new_codex) discovered = r["agent_session_id"];
    ASSERT_FALSE(discovered.empty());

    ServerProcess server(options());
    std::set<std::string> ids;
    for (const auto& s : listed(server)) ids.insert(s["id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{kId1, kId2, kId3, new_codex}));
    std::string second = wait_for_log("claude", 2);
    std::vector<std::string> claude_argvs;
    for (const auto& l : agent_logs("claude")) claude_argvs.push_back(l.substr(0, l.find('\n')));
    EXPECT_TRUE(std::any_of(claude_argvs.begin(), claude_argvs.end(), [&](const std::string& a) {
        return a.starts_with("argv: <--resume> <" + claude_conversation + "> <--settings> <");
    })) << ::testing::PrintToString(claude_argvs);
    // The first server starts Codex three times, two restored and one created, and the second
    // restores all three, which makes six logs in total.
    wait_for_log("codex", 6);
    std::vector<std::string> codex_argvs;
    for (const auto& l : agent_logs("codex")) codex_argvs.push_back(l.substr(0, l.find('\n')));
    // The id was in no command line the first server used: it was found on disk, recorded, and
    // then turned into a resume argument by the second.
    EXPECT_NE(std::find(codex_argvs.begin(), codex_argvs.end(), "argv: <resume> <" + discovered + "> <--no-daemon>"),
              codex_argvs.end())
        << ::testing::PrintToString(codex_argvs);
    EXPECT_TRUE(server.wait_for_log("前回のセッションを立て直しました count=4"));
}

TEST_F(SessionsBlackBox, ASessionWhoseSettingsFileIsGoneStillComesBackIntoItsConversation) {
    const std::string cwd = root_.path();
    const std::string users = cwd + "/my-settings.json";
    write_text(users, R"({"env":{"API_KEY":"sk-users-own"}})");
    std::string id, conversation;
    {
        ServerProcess server(options());
        WsClient ws(server.port(), ws_options(server.token()));
        ASSERT_TRUE(ws.open());
        ws.next_json();
        // The settings path is relative, so it has to be resolved against the session's folder and
        // not the server's.
        ASSERT_TRUE(ws.send_json({{"type", "create"},
                                  {"cmd", {"claude", "--settings", "my-settings.json"}},
                                  {"cwd", cwd},
                                  {"cols", 80},
                                  {"rows", 24}}));
        id = ws.until_type("attached")["session_id"].get<std::string>();
        const std::string first = wait_for_log("claude", 1);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first, m, std::regex("<--session-id> <([0-9a-f-]{36})>"))) << first;
        conversation = m[1];
        // The user's settings reach Claude Code in the server's private file.
        const std::string file = home() + "/.velkaro/claude-settings/" + id;
        EXPECT_NE(first.find("<--settings> <" + file + ">"), std::string::npos) << first;
        EXPECT_NE(read_text(file).find("sk-users-own"), std::string::npos);
        EXPECT_EQ(server.stop(), 0);
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing the session read stays while the server is down";
    }
    // With the user's file removed and the private copy deleted at the stop, the next start has
    // nowhere to read these settings from.
    ASSERT_EQ(::unlink(users.c_str()), 0);
    // What a crash left of a session that has no record goes at the start.
    const std::string left = home() + "/.velkaro/claude-settings/" + kId2;
    write_text(left, R"({"env":{"API_KEY":"sk-left"}})");

    ServerProcess server(options());
    // Checked without waiting: the leftover is cleared by the time the server is ready.
    EXPECT_FALSE(std::filesystem::exists(left));
    Json sessions = listed(server);
    ASSERT_EQ(sessions.size(), 1u) << server.stdout_text();
    EXPECT_EQ(sessions[0]["id"], id);
    wait_for_log("claude", 2);
    std::string argv;
    for (const auto& l : agent_logs("claude"))
        if (l.find("<--resume>") != std::string::npos) argv = l.substr(0, l.find('\n'));
    // The settings value now begins with "{": it is JSON given inline, not the path of a private
    // file as at the first start.
    EXPECT_NE(argv.find("<--resume> <" + conversation + "> <--settings> <{"), std::string::npos) << argv;
    EXPECT_EQ(argv.find("my-settings.json"), std::string::npos) << argv;
    EXPECT_TRUE(server.wait_for_log(users)) << server.stdout_text();
    // The record keeps the user's settings for a start that finds them again.
    Json rec = stored();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0]["id"], id);
    EXPECT_EQ(rec[0]["agent_session_id"], conversation);
    EXPECT_NE(rec[0]["cmd"].dump().find("my-settings.json"), std::string::npos) << rec[0].dump();
}

TEST_F(SessionsBlackBox, AStartingPromptIsSentOnceAndNothingTheAgentsStartedOutlivesTheServer) {
    // The spaces show that the prompt stays a single argument: the log then has it inside one pair
    // of angle brackets.
    const std::string prompt = "delete the branch";
    std::map<std::string, std::string> ids;  // program -> session id
    std::vector<pid_t> agents;
    // Takes each agent's pid from its log name, so "claude.123" gives 123. The script ends with
    // exec, so that pid stays the agent's own. The daemon file must be left out because "pid" is
    // not a number and stol would throw.
    auto note_agents = [&] {
        for (const auto& e : std::filesystem::directory_iterator(logs())) {
            std::string f = e.path().filename().string();
            auto dot = f.find('.');
            if (dot != std::string::npos && f.find(".tmp") == std::string::npos && f != "daemon.pid")
                agents.push_back(static_cast<pid_t>(std::stol(f.substr(dot + 1))));
        }
    };
    {
        ServerProcess server(options());
        WsClient ws(server.port(), ws_options(server.token()));
        ASSERT_TRUE(ws.open());
        ws.next_json();
        for (const char* program : {"claude", "codex"}) {
            // With a prompt as its first argument the fake Codex does not wait for input and
            // writes its conversation at once.
            ASSERT_TRUE(ws.send_json(
                {{"type", "create"}, {"cmd", {program, prompt}}, {"cwd", root_.path()}, {"cols", 80}, {"rows", 24}}));
            ids[program] = ws.until_type("attached")["session_id"].get<std::string>();
        }
        // Codex names its conversation once it has written it.
        ASSERT_TRUE(wait_until([&] {
            for (const auto& r : stored())
                if (r["id"] == ids["codex"] && r["agent_session_id"].is_string()) return true;
            return false;
        }));
        wait_for_log("claude", 1);
        wait_for_log("codex", 1);
        EXPECT_EQ(server.stop(), 0);
    }
    // The first pass ends in a crash and the second in an orderly stop, so both kinds of ending
    // are covered. Waiting for totals of 2 and then 3 logs makes sure both agents have started
    // before the server goes.
    for (int restart = 0; restart < 2; ++restart) {
        ServerProcess server(options());
        wait_for_log("claude", 2 + restart);
        wait_for_log("codex", 2 + restart);
        EXPECT_EQ(listed(server).size(), 2u);
        if (restart == 0) {
            server.crash();
        } else {
            EXPECT_EQ(server.stop(), 0);
        }
    }
    std::string conversation;
    for (const auto& r : stored())
        if (r["id"] == ids["codex"]) conversation = r["agent_session_id"];
    for (const char* program : {"claude", "codex"}) {
        SCOPED_TRACE(program);
        auto logs_of = agent_logs(program);
        ASSERT_EQ(logs_of.size(), 3u);
        std::size_t with_prompt = 0, resumed = 0;
        for (const auto& l : logs_of) {
            std::string argv = l.substr(0, l.find('\n'));
            if (argv.find("<" + prompt + ">") != std::string::npos) ++with_prompt;
            // For Claude the resume flag is enough; for Codex the recorded conversation must
            // follow it as well.
            if (argv.find(std::string(program) == "claude" ? "<--resume>" : "<resume> <" + conversation + ">") !=
                std::string::npos)
                ++resumed;
        }
        EXPECT_EQ(with_prompt, 1u) << "sent once, by the session that started it";
        EXPECT_EQ(resumed, 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(logs() + "/daemon.pid")) << "Codex was told to keep no server of its own";
    // Collected after the last server has ended: two programs with three starts each give six
    // pids, among them those the crashed server left.
    note_agents();
    ASSERT_EQ(agents.size(), 6u);
    for (pid_t pid : agents)
        EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << "agent " << pid;
}

TEST_F(SessionsBlackBox, AStoppedSessionStaysStoppedAfterACrash) {
    const std::string kId4 = "44444444-4444-4444-8444-444444444444";
    std::vector<std::string> cat = {"/bin/sh", "-c", "exec cat"};
    // Four records exactly fill the limit of four, so new sessions fit only once others have been
    // stopped.
    write_records(Json::array({record(kId1, cat), record(kId2, cat), record(kId3, cat), record(kId4, cat)}));
    auto stored_ids = [&] {
        std::set<std::string> ids;
        for (const auto& r : stored()) ids.insert(r["id"].get<std::string>());
        return ids;
    };
    std::set<std::string> created;
    {
        ServerProcess server(options({"--max-sessions", "4"}));
        ASSERT_EQ(listed(server).size(), 4u);
        // One stopped by REST, one by its client: each record is gone from the
        // file as soon as the session is, long before a housekeeping pass.
        auto r = http_request(server.port(), "DELETE", "/sessions/" + kId1, {{"Authorization", server.bearer()}});
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(stored_ids().count(kId1), 0u);
        WsClient ws(server.port(), ws_options(server.token()));
        ASSERT_TRUE(ws.open());
        ws.next_json();
        ASSERT_TRUE(ws.send_json({{"type", "kill"}, {"session_id", kId2}}));
        // The kill message gets no reply that is read here, so the list is polled until two
        // sessions are left; after that the file is read without waiting.
        ASSERT_TRUE(wait_until([&] { return listed(server).size() == 2; }));
        EXPECT_EQ(stored_ids().count(kId2), 0u);
        // Their places go to new sessions, then the server dies at once.
        for (int i = 0; i < 2; ++i) {
            // These refill the limit. If the records of the stopped sessions were still in the
            // file, it would hold six for four places, and the next start would log refusals.
            ASSERT_TRUE(ws.send_json({{"type", "create"}, {"cmd", cat}, {"cols", 80}, {"rows", 24}}));
            created.insert(ws.until_type("attached")["session_id"].get<std::string>());
        }
        // Nothing is awaited after the second "attached", so a new session's record must be in the
        // file by the time its client hears of it.
        server.crash();
    }
    std::set<std::string> expected = created;
    expected.insert({kId3, kId4});
    EXPECT_EQ(stored_ids(), expected);

    ServerProcess again(options({"--max-sessions", "4"}));
    std::set<std::string> running;
    for (const auto& s : listed(again)) running.insert(s["id"].get<std::string>());
    EXPECT_EQ(running, expected);
    EXPECT_EQ(again.stdout_text().find("セッションを立て直せません"), std::string::npos) << again.stdout_text();
}

TEST_F(SessionsBlackBox, ARecordThatCouldNotBeSavedIsWrittenOnceThereIsRoom) {
    // The data file's folder is a file for a while: every save fails.
    std::string data = root_ / "data";
    write_text(data, "x");
    auto o = options();
    o.env["VELKARO_SESSIONS_FILE"] = data + "/sessions.json";
    ServerProcess server(o);
    WsClient ws(server.port(), ws_options(server.token()));
    ASSERT_TRUE(ws.open());
    ws.next_json();
    ASSERT_TRUE(ws.send_json({{"type", "create"}, {"cmd", {"/bin/sh", "-c", "exec cat"}}, {"cols", 80}, {"rows", 24}}));
    std::string id = ws.until_type("attached")["session_id"];
    // The failed save has been logged by the time "attached" arrives, and the session runs all the
    // same.
    EXPECT_NE(server.stdout_text().find("データファイルを保存できませんでした"), std::string::npos);

    // Nothing changes once the folder can be made; the record still arrives.
    ASSERT_EQ(::unlink(data.c_str()), 0);
    // Searches the text instead of parsing it, since the file may not exist yet while this polls.
    // The server has to create the folder itself and retry the save without any further request.
    EXPECT_TRUE(wait_until([&] {
        std::string text = read_text(data + "/sessions.json");
        return text.find(id) != std::string::npos;
    })) << server.stdout_text();
}

TEST_F(SessionsBlackBox, NoRestoreStartsNothingAndDropsTheRecords) {
    write_records(Json::array({record(kId1, {"claude"}), record(kId2, {})}));
    ServerProcess server(options({"--no-restore"}));
    EXPECT_EQ(listed(server), Json::array());
    // The emptied file is awaited first, so that the checks below look at a server that has dealt
    // with the records.
    EXPECT_TRUE(wait_until([&] { return stored().empty(); }));
    EXPECT_TRUE(agent_logs("claude").empty());
    EXPECT_EQ(server.stdout_text().find("前回のセッションを立て直しました"), std::string::npos);
}

}  // namespace
}  // namespace vk::test
