/*
 * Checks the session registry against real shell processes, after two table tests of how an agent
 * and a name are read from a command. Sessions are made with create, watched through list, get and
 * meta, and ended by kill, kill_all or their own exit. A session is shared between the registry
 * and its caller, so one taken out of the registry lives on while a test still holds it. An exited
 * session keeps its place in the list until it is killed or a later create needs the room.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "helpers.h"
#include "session/registry.h"

namespace vk::session {
namespace {

using namespace testing;
using test::TempDir;
using test::wait_until;

GridSettings no_grid() { return {false, true, 0}; }

// The folder is fixed to the root so that sessions made from this do not depend on HOME.
CreateParams run(std::vector<std::string> cmd) {
    CreateParams p;
    p.cmd = std::move(cmd);
    p.cwd = "/";
    return p;
}

// Case is ignored and the match may sit anywhere, so "vim notes-about-codex.md" counts as codex.
// When two agents match, the order of the detector's own list decides, not the order in the
// command: "codex claude" gives claude. Without a match the answer is "shell".
TEST(DetectAgent, FirstWordFoundAnywhereInTheCommandWins) {
    const std::pair<const char*, const char*> cases[] = {
        {"claude --resume x", "claude"},
        {"/opt/bin/CLAUDE", "claude"},
        {"vim notes-about-codex.md", "codex"},
        {"CURSOR-AGENT run", "cursor"},
        {"cursor .", "cursor"},
        {"opencode", "opencode"},
        {"gemini -p hi", "gemini"},
        {"gh copilot", "copilot"},
        {"aider --model x", "aider"},
        {"goose session", "goose"},
        {"cline", "cline"},
        {"codex claude", "claude"},
        {"/bin/zsh", "shell"},
        {"", "shell"},
    };
    for (const auto& [command, agent] : cases) EXPECT_EQ(detect_agent(command), agent) << command;
}

// Trailing slashes and "." parts are skipped, so "a/./" gives "a". A path that ends in ".." or has
// no part left has no name. A byte that is not valid UTF-8 is replaced by U+FFFD, the bytes ef bf
// bd.
TEST(LastComponent, OfProgramPaths) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/bin/zsh", "zsh"}, {"claude", "claude"}, {"dir/tool/", "tool"}, {"a/./", "a"},
        {"/", std::nullopt},  {".", std::nullopt},  {"x/..", std::nullopt}, {"", std::nullopt},
        {"/x/b\xffz", "b\xef\xbf\xbdz"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(last_component(path), want) << path;
}

TEST(SessionRegistry, ShellSessionIsNamedAfterTheShellAndSummarisedInKeyOrder) {
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    CreateParams p;
    p.cwd = "/tmp";
    // Sizes out of range are brought to the nearest limit instead of being refused: 0 columns
    // become 1 and 2000 rows become 1000.
    p.cols = 0;
    p.rows = 2000;
    auto s = reg.create(p);
    ASSERT_TRUE(s) << s.error().text();
    auto list = reg.list();
    ASSERT_EQ(list.size(), 1u);
    auto j = list[0].to_json();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The keys are not in alphabetical order, so the JSON object has to keep the order in which
    // they were put in.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "command", "cwd", "cols", "rows", "created_at_ms", "status",
                                              "pid", "buffered_bytes", "idle_ms", "agent", "account_id"}));
    EXPECT_EQ(j["id"], (*s)->id().hyphenated());
    EXPECT_EQ(j["name"], "sh");
    EXPECT_EQ(j["command"], "/bin/sh");
    EXPECT_EQ(j["cwd"], "/tmp");
    EXPECT_EQ(j["cols"], 1);
    EXPECT_EQ(j["rows"], 1000);
    EXPECT_EQ(j["status"], "running");
    EXPECT_EQ(j["pid"], *(*s)->meta().pid);
    EXPECT_EQ(j["agent"], "shell");
    // The key is present with a null value when the session has no account.
    EXPECT_TRUE(j["account_id"].is_null());
    EXPECT_EQ(reg.get((*s)->id()), *s);
}

TEST(SessionRegistry, CommandLineGivesNameDisplayCommandAndAgent) {
    TempDir dir;
    std::string claude = script(dir, "claude", "exec cat");
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    auto s = reg.create(run({claude, "--resume", "abc"}));
    ASSERT_TRUE(s) << s.error().text();
    auto m = (*s)->meta();
    EXPECT_EQ(m.name, "claude");
    // The command shown keeps the program's full path and joins the words with spaces, while the
    // name is the path's last part.
    EXPECT_EQ(m.command, claude + " --resume abc");
    EXPECT_EQ(reg.list()[0].agent, "claude");
    CreateParams named = run({"/bin/sh", "-c", "exec cat"});
    named.name = "mine";
    EXPECT_EQ((*reg.create(named))->meta().name, "mine");
}

TEST(SessionRegistry, WithoutCwdTheSessionUsesHomeOrTheRoot) {
    TempDir home;
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    {
        // HOME is changed after the registry was made, so it has to be read at the time of the
        // creation.
        EnvGuard h("HOME", home.path());
        EXPECT_EQ((*reg.create({}))->meta().cwd, home.path());
    }
    EnvGuard h("HOME", std::nullopt);
    EXPECT_EQ((*reg.create({}))->meta().cwd, "/");
}

TEST(SessionRegistry, TheLimitCountsOnlyRunningSessions) {
    SessionRegistry reg(2, "/bin/sh", 4096, no_grid());
    // This shell ends on one line of input and the next one keeps running, so the test chooses
    // when a place becomes free.
    auto a = reg.create(run({"/bin/sh", "-c", "read x"}));
    auto b = reg.create(run({"/bin/sh", "-c", "exec cat"}));
    ASSERT_TRUE(a && b);
    auto refused = reg.create(run({"/bin/sh"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "too many sessions (max 2)");

    ASSERT_EQ((*a)->try_write_input("\n"), channels::SendStatus::Sent);
    ASSERT_TRUE(wait_for_exit(**a));
    EXPECT_EQ(reg.list().size(), 2u) << "an exited session stays listed";
    EXPECT_EQ(reg.list()[0].status, "exited");
    auto c = reg.create(run({"/bin/sh", "-c", "exec cat"}));
    ASSERT_TRUE(c) << "the exited session is swept to make room";
    // The sweep belongs to create: the list held a and b until then, and holds b and c after it.
    EXPECT_EQ(reg.get((*a)->id()), nullptr);
    EXPECT_EQ(reg.list().size(), 2u);

    // A limit of 0 refuses the very first session; it does not mean unlimited.
    SessionRegistry none(0, "/bin/sh", 4096, no_grid());
    auto zero = none.create({});
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().text(), "too many sessions (max 0)");
}

// Creations spawn outside the lock; the final check keeps the count within
// the limit and the losers' programs do not survive.
TEST(SessionRegistry, ConcurrentCreationsNeverPassTheLimit) {
    SessionRegistry reg(3, "/bin/sh", 4096, no_grid());
    std::vector<std::future<Result<std::shared_ptr<PtySession>>>> all;
    for (int i = 0; i < 8; ++i)
        all.push_back(std::async(std::launch::async, [&] { return reg.create(run({"/bin/sh", "-c", "exec cat"})); }));
    int made = 0;
    for (auto& f : all) {
        auto r = f.get();
        if (r) {
            ++made;
        } else {
            EXPECT_EQ(r.error().text(), "too many sessions (max 3)");
        }
    }
    // Exactly 3 of the 8, not fewer: creations that lose must not take a place away from those
    // that fit.
    EXPECT_EQ(made, 3);
    EXPECT_EQ(reg.list().size(), 3u);
}

TEST(SessionRegistry, AGivenIdIsUsedAndReplacesTheSessionUnderIt) {
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    auto id = SessionId::random();
    CreateParams p = run({"/bin/sh", "-c", "echo $$; exec cat"});
    p.id = id;
    auto first = reg.create(p);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->id(), id);
    // The pid is copied now because it is needed after the session object has been let go.
    pid_t first_pid = static_cast<pid_t>(*(*first)->meta().pid);
    // The same parameters carry the same id, so this replaces the first session and the list stays
    // at one entry.
    auto second = reg.create(p);
    ASSERT_TRUE(second);
    EXPECT_EQ(reg.get(id), *second);
    EXPECT_EQ(reg.list().size(), 1u);
    // Drops the last reference to the replaced session. While the test held it, its program could
    // go on running.
    first->reset();
    EXPECT_TRUE(wait_until([&] { return process_gone(first_pid); })) << "the replaced session is killed once dropped";
}

TEST(SessionRegistry, KillRemovesRunningAndExitedSessionsAndKnowsUnknownIds) {
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    // This program ignores the hangup and loops forever, so killing it takes more than closing its
    // terminal.
    auto running = reg.create(run({"/bin/sh", "-c", "trap '' HUP; while :; do sleep 1; done"}));
    auto exited = reg.create(run({"/bin/sh", "-c", "exit 4"}));
    ASSERT_TRUE(running && exited);
    ASSERT_TRUE(wait_for_exit(**exited));
    EXPECT_FALSE(reg.kill(SessionId::random()));
    EXPECT_EQ(reg.list().size(), 2u);
    EXPECT_TRUE(reg.kill((*exited)->id()));
    // A second kill finds nothing under the id and answers false, just as for an unknown id.
    EXPECT_FALSE(reg.kill((*exited)->id()));
    EXPECT_TRUE(reg.kill((*running)->id()));
    EXPECT_TRUE(reg.list().empty());
    auto st = wait_for_exit(**running);
    ASSERT_TRUE(st) << "a held session still learns its program's end";
    // The loop has no exit of its own, so 1 is the code reported for a program that was killed.
    EXPECT_EQ(st->code, 1u);
}

TEST(SessionRegistry, ListIsOldestFirstAndKillAllEndsEverything) {
    SessionRegistry reg(8, "/bin/sh", 4096, no_grid());
    std::vector<std::shared_ptr<PtySession>> made;
    for (int i = 0; i < 5; ++i) {
        // Sessions 1 and 3 ignore the hangup and the other three end on it, so kill_all has to
        // deal with both kinds.
        auto s = reg.create(run({"/bin/sh", "-c", i % 2 ? "trap '' HUP; while :; do sleep 1; done" : "exec cat"}));
        ASSERT_TRUE(s);
        made.push_back(*s);
    }
    auto list = reg.list();
    ASSERT_EQ(list.size(), 5u);
    // Equal times are allowed because two creations can fall within one millisecond.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].created_at_ms, list[i].created_at_ms);
    std::set<std::string> ids;
    for (const auto& s : list) ids.insert(s.id);
    EXPECT_EQ(ids.size(), 5u);
    reg.kill_all();
    EXPECT_TRUE(reg.list().empty());
    for (auto& s : made) {
        auto st = wait_for_exit(*s);
        ASSERT_TRUE(st);
        EXPECT_TRUE(wait_until([&] { return process_gone(static_cast<pid_t>(*s->meta().pid)); }));
    }
}

TEST(SessionRegistry, SpawnFailuresRegisterNothing) {
    SessionRegistry reg(4, "/bin/sh", 4096, no_grid());
    auto r = reg.create(run({"vk-no-such-program"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "failed to spawn vk-no-such-program");
    CreateParams p = run({"/bin/sh"});
    // The shell itself would start, so the refusal comes from the account id, which has to be a
    // UUID.
    p.account_id = "not-a-uuid";
    auto a = reg.create(p);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().outermost(), "アカウント ID が不正です");
    EXPECT_TRUE(reg.list().empty());
}

}  // namespace
}  // namespace vk::session
