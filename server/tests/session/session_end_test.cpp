// Ending a session with the test process as the reaper of orphans, as the
// server is: what the program started goes, however it left the program's
// group or session, and nothing else does.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/process.h"
#include "helpers.h"
#include "session/ending.h"
#include "session/pty.h"
#include "session/registry.h"

namespace vk::session::testing {
namespace {

class Adopting : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(process::adopt_orphans()); }
};
const auto* const adopting = ::testing::AddGlobalTestEnvironment(new Adopting);

std::string stat_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    return stat;
}

// Running, not a zombie.
bool running(pid_t pid) {
    const std::string stat = stat_of(pid);
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

pid_t parent_of(pid_t pid) {
    const std::string stat = stat_of(pid);
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos ? 0 : static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));
}

// This process's children that have exited and wait to be reaped.
std::vector<pid_t> zombie_children() {
    std::vector<pid_t> out;
    DIR* tasks = ::opendir("/proc/self/task");
    while (dirent* e = tasks ? ::readdir(tasks) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
        for (pid_t pid; in >> pid;)
            if (!running(pid) && !process_gone(pid)) out.push_back(pid);
    }
    if (tasks) ::closedir(tasks);
    return out;
}

pid_t read_pid(const std::string& file) {
    std::string text;
    EXPECT_TRUE(test::wait_until([&] { return !(text = test::read_text(file)).empty() && text.back() == '\n'; }))
        << file;
    return text.empty() ? 0 : static_cast<pid_t>(std::atol(text.c_str()));
}

CreateParams command(const std::string& script) {
    CreateParams p;
    p.cmd = std::vector<std::string>{"/bin/sh", "-c", script};
    return p;
}

// What an agent does with its tools, each noting its pid in `dir`: one in a
// session of its own, one whose parent has already gone (an orphan before
// the kill), and one in the program's group that ignores the hangup.
std::string starts_tools(const test::TempDir& dir) {
    return "setsid sh -c 'echo $$ > " + dir / "own" +
           "; exec sleep 1000' </dev/null >/dev/null 2>&1 &\n"
           "sh -c \"setsid sh -c 'echo \\$\\$ > " +
           dir / "orphan" +
           "; exec sleep 1000' </dev/null >/dev/null 2>&1 &\"\n"
           "sh -c 'trap \"\" HUP; echo $$ > " +
           dir / "stubborn" +
           "; exec sleep 1000' </dev/null >/dev/null 2>&1 &\n"
           "echo up; exec cat";
}

TEST(SessionEnd, EndsWhatLeftTheProgramsGroupOrSessionAndNothingThatCameFromElsewhere) {
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{});
    test::TempDir ended_dir, other_dir;
    auto ended = reg.create(command(starts_tools(ended_dir)));
    auto other = reg.create(command(starts_tools(other_dir)));
    ASSERT_TRUE(ended && other);
    // The server's own child, beside the sessions.
    auto own = process::Child::spawn({{"sleep", "1000"}, std::nullopt, env::ChildEnv{}});
    ASSERT_TRUE(own);

    std::vector<pid_t> tools, others;
    for (const char* name : {"own", "orphan", "stubborn"}) {
        tools.push_back(read_pid(ended_dir / name));
        others.push_back(read_pid(other_dir / name));
    }
    // The orphan's parent is gone: it is this process's child now, and no
    // longer linked to the program.
    EXPECT_TRUE(test::wait_until([&] { return parent_of(tools[1]) == ::getpid(); }));

    ASSERT_TRUE(reg.kill((*ended)->id()));
    auto st = wait_for_exit(**ended);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, 1u);
    for (pid_t pid : tools) EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }, 60s)) << pid;
    ending::wait_all();
    for (pid_t pid : others) EXPECT_TRUE(running(pid)) << "another session's " << pid;
    EXPECT_TRUE(running(own->pid())) << "the server's own child";
    EXPECT_TRUE((*other)->status().running());

    // A server stop ends the rest the same way.
    reg.kill_all();
    for (pid_t pid : others) EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }, 60s)) << pid;
    EXPECT_TRUE(running(own->pid()));
}

// Sessions ended together share each reading of the processes: each still
// takes only its own, and what came from a session that runs on stays.
TEST(SessionEnd, SessionsEndedTogetherEachTakeOnlyTheirOwn) {
    SessionRegistry reg(16, "/bin/sh", 4096, GridSettings{});
    constexpr int kEnded = 6;
    std::vector<std::unique_ptr<test::TempDir>> dirs;
    std::vector<std::shared_ptr<PtySession>> ended;
    for (int i = 0; i < kEnded; ++i) {
        dirs.push_back(std::make_unique<test::TempDir>());
        auto s = reg.create(command(starts_tools(*dirs.back())));
        ASSERT_TRUE(s);
        ended.push_back(*s);
    }
    test::TempDir other_dir;
    auto other = reg.create(command(starts_tools(other_dir)));
    ASSERT_TRUE(other);
    auto own = process::Child::spawn({{"sleep", "1000"}, std::nullopt, env::ChildEnv{}});
    ASSERT_TRUE(own);
    std::vector<pid_t> tools, others;
    for (const char* name : {"own", "orphan", "stubborn"}) {
        for (const auto& dir : dirs) tools.push_back(read_pid(*dir / name));
        others.push_back(read_pid(other_dir / name));
    }
    for (const auto& s : ended) ASSERT_TRUE(reg.kill(s->id()));
    for (pid_t pid : tools) EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }, 60s)) << pid;
    ending::wait_all();
    for (pid_t pid : others) EXPECT_TRUE(running(pid)) << "the running session's " << pid;
    EXPECT_TRUE(running(own->pid())) << "the server's own child";
    reg.kill_all();
    for (pid_t pid : others) EXPECT_TRUE(test::wait_until([&] { return process_gone(pid); }, 60s)) << pid;
}

// A session created again under its id (a record brought back) replaces the
// one the registry held, which then ends; the new one's tools are its own.
TEST(SessionEnd, ASessionBackUnderItsIdIsNotTakenForTheOneItReplaced) {
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{});
    test::TempDir old_dir, new_dir;
    CreateParams first = command(starts_tools(old_dir));
    first.id = SessionId::random();
    CreateParams again = command(starts_tools(new_dir));
    again.id = first.id;
    auto replaced = reg.create(first);
    ASSERT_TRUE(replaced);
    pid_t old_tool = read_pid(old_dir / "own");
    ASSERT_TRUE(reg.create(again));
    pid_t new_tool = read_pid(new_dir / "own");
    replaced->reset();  // the last handle of the replaced one
    EXPECT_TRUE(test::wait_until([&] { return process_gone(old_tool); }, 60s));
    ending::wait_all();
    EXPECT_TRUE(running(new_tool));
    reg.kill_all();
    EXPECT_TRUE(test::wait_until([&] { return process_gone(new_tool); }, 60s));
}

// The hangup comes with time to use: a program that ends its tool itself,
// slowly, gets to do it before anything is killed.
TEST(SessionEnd, TheProgramHasItsGraceToEndWhatItStarted) {
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{});
    test::TempDir dir;
    const std::string script = "setsid sh -c 'trap \"echo ended > " + dir / "tool-end" + "; exit 0\" TERM; echo $$ > " +
                               dir / "tool" +
                               "; while :; do sleep 1; done' </dev/null >/dev/null 2>&1 &\n"
                               "trap 'sleep 0.5; kill -TERM $(cat " +
                               dir / "tool" + "); echo cleaned > " + dir / "cleaned" +
                               "; exit 0' HUP\n"
                               "echo up; while :; do sleep 1; done";
    auto s = reg.create(command(script));
    ASSERT_TRUE(s);
    pid_t tool = read_pid(dir / "tool");
    ASSERT_TRUE(wait_for_output(**s, "up"));
    ASSERT_TRUE(reg.kill((*s)->id()));
    EXPECT_TRUE(wait_for_exit(**s));
    EXPECT_TRUE(test::wait_until([&] { return process_gone(tool); }, 60s));
    ending::wait_all();
    EXPECT_EQ(test::read_text(dir / "cleaned"), "cleaned\n");
    EXPECT_EQ(test::read_text(dir / "tool-end"), "ended\n") << "the tool ended by its own program";
}

// A session whose program ended by itself leaves what it meant to leave
// when it is swept; a kill of it takes that along.
TEST(SessionEnd, AnExitedSessionsLeftoversGoOnlyWithAKill) {
    SessionRegistry reg(8, "/bin/sh", 4096, GridSettings{});
    test::TempDir dir;
    // The program goes once its job has left its session: before, the
    // hangup of the program's end would reach the job too.
    const std::string leave = "setsid sh -c 'echo $$ > " + dir / "left" +
                              "; exec sleep 1000' </dev/null >/dev/null 2>&1 &\n"
                              "until [ -s " +
                              dir / "left" + " ]; do sleep 0.01; done; exit 0";
    auto swept = reg.create(command(leave));
    ASSERT_TRUE(swept);
    pid_t left = read_pid(dir / "left");
    ASSERT_TRUE(wait_for_exit(**swept));
    std::remove((dir / "left").c_str());
    swept->reset();

    auto killed = reg.create(command(leave));  // sweeps the first one
    ASSERT_TRUE(killed);
    pid_t left_by_killed = read_pid(dir / "left");
    ASSERT_TRUE(wait_for_exit(**killed));
    ASSERT_TRUE(reg.kill((*killed)->id()));
    EXPECT_TRUE(test::wait_until([&] { return process_gone(left_by_killed); }, 60s));
    ending::wait_all();
    EXPECT_TRUE(running(left)) << "swept, not killed";
    ::kill(left, SIGKILL);
    EXPECT_TRUE(test::wait_until([&] { return process_gone(left); }));
}

// The moment between a program's exit and its reaping: swept then, the
// session still leaves what its program meant to leave, and a kill then
// still takes it along.
TEST(SessionEnd, AnExitedButUnreapedProgramIsSweptAsAnExitedOne) {
    for (bool after_exit : {false, true}) {
        test::TempDir dir;
        const std::string leave = "setsid sh -c 'echo $$ > " + dir / "left" +
                                  "; exec sleep 1000' </dev/null >/dev/null 2>&1 &\n"
                                  "until [ -s " +
                                  dir / "left" + " ]; do sleep 0.01; done; exit 0";
        auto handles = pty::spawn(spawn_request("/bin/sh", {"-c", leave}));
        ASSERT_TRUE(handles);
        auto child = handles->child;
        pid_t left = read_pid(dir / "left");
        // Nobody reaps it here: it stays exited and unreaped.
        ASSERT_TRUE(test::wait_until([&] { return child->exited(); }));
        ending::begin({{child, handles->mark, after_exit}});
        ending::wait_all();
        if (after_exit) {
            EXPECT_TRUE(test::wait_until([&] { return process_gone(left); }, 60s)) << "killed, so it goes";
        } else {
            EXPECT_TRUE(running(left)) << "swept, so it stays";
            ::kill(left, SIGKILL);
        }
        EXPECT_TRUE(child->wait()) << "the hold was given back: the child can be reaped";
        EXPECT_TRUE(test::wait_until([&] { return process_gone(left); }));
    }
}

// Orphans are reaped as they exit, while every status the server's own
// child-process code waits for still reaches it.
TEST(OrphanReaper, ReapsOrphansAndNeverTakesTheStatusOfAnOwnedChild) {
    std::vector<std::thread> runs;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        runs.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                const int code = (i * 10 + round) % 250 + 1;
                // The inner shell leaves its job behind and goes: an orphan
                // that exits while the owned child is still being waited for.
                auto r = process::run(
                    {{"/bin/sh", "-c", "sh -c 'sleep 0.01 &' </dev/null >/dev/null 2>&1; exit " + std::to_string(code)},
                     std::nullopt,
                     env::ChildEnv{}});
                if (!r || r->exit_code != code) ++wrong;
            }
        });
    std::vector<std::shared_ptr<PtySession>> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(start_sh("sh -c 'sleep 0.01 &'; exit " + std::to_string(20 + i)));
    for (auto& t : runs) t.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(sessions[i]);
        auto st = wait_for_exit(*sessions[i]);
        ASSERT_TRUE(st);
        EXPECT_EQ(st->code, static_cast<std::uint32_t>(20 + i));
    }
    sessions.clear();
    std::vector<pid_t> zombies;
    EXPECT_TRUE(test::wait_until([&] { return (zombies = zombie_children()).empty(); }, 60s))
        << zombies.size() << " unreaped, the first " << zombies.front();
}

}  // namespace
}  // namespace vk::session::testing
