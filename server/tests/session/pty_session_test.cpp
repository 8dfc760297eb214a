#include <gtest/gtest.h>

#include <sched.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/time.h"
#include "helpers.h"
#include "session/grid/grid_state.h"
#include "session/input.h"

namespace vk::session {
namespace {

using namespace testing;
using test::TempDir;
using test::wait_until;

// Every byte is numbered once: chunks follow each other without gaps, none is
// larger than one read, and together they are what the ring holds.
TEST(PtySession, ChunksNumberTheOutputWithoutGapsAndMatchTheRing) {
    auto s = start_sh("stty -echo; read go; head -c 300000 /dev/zero | tr '\\0' x; echo; echo end");
    ASSERT_TRUE(s);
    auto rx = s->subscribe_output();
    std::uint64_t first = s->end_seq();
    ASSERT_EQ(s->try_write_input("\n"), channels::SendStatus::Sent);
    std::string got;
    std::uint64_t next = first;
    bool lost = false;
    ASSERT_TRUE(wait_until([&] {
        ChunkPtr c;
        for (auto r = rx.try_recv(c); !r.empty(); r = rx.try_recv(c)) {
            if (!r.value()) {
                lost = true;
                continue;
            }
            EXPECT_EQ(c->seq, next);
            EXPECT_GE(c->data.size(), 1u);
            EXPECT_LE(c->data.size(), 65536u);
            next = c->seq + c->data.size();
            got += c->data;
        }
        return got.find("end") != std::string::npos;
    }));
    EXPECT_FALSE(lost);
    auto snap = s->snapshot_since(first);
    EXPECT_EQ(snap.from, first);
    EXPECT_FALSE(snap.truncated);
    EXPECT_EQ(snap.bytes.substr(0, got.size()), got);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), 300000);
    ASSERT_TRUE(wait_for_exit(*s));
    EXPECT_EQ(s->end_seq(), snap.from + snap.bytes.size());
}

TEST(PtySession, TheRingKeepsOnlyTheNewestOutput) {
    auto s = start_sh("head -c 50000 /dev/zero | tr '\\0' y; echo tail-mark", 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(wait_for_exit(*s));
    auto snap = s->snapshot_since(0);
    EXPECT_EQ(snap.bytes.size(), 1000u);
    EXPECT_TRUE(snap.truncated);
    EXPECT_EQ(snap.from, s->end_seq() - 1000);
    EXPECT_NE(snap.bytes.find("tail-mark"), std::string::npos);
}

// A held session reads nothing until released, so a subscriber that comes
// first gets every byte; killing it unreleased still ends it.
TEST(PtySession, AHeldSessionReadsNothingUntilReleasedOrKilled) {
    auto s = start({"/bin/sh", "-c", "echo first; exec cat"}, 1 << 20, 80, 24, true);
    ASSERT_TRUE(s);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(s->end_seq(), 0u);
    auto rx = s->subscribe_output();
    s->release_output();
    s->release_output();
    std::string got;
    ASSERT_TRUE(wait_until([&] {
        ChunkPtr c;
        for (auto r = rx.try_recv(c); r.value(); r = rx.try_recv(c)) got += c->data;
        return got.find("first") != std::string::npos;
    }));
    EXPECT_EQ(got.substr(0, 5), "first");

    auto unreleased = start({"/bin/sh", "-c", "echo never; exec cat"}, 1 << 20, 80, 24, true);
    ASSERT_TRUE(unreleased);
    unreleased->kill();
    EXPECT_TRUE(wait_for_exit(*unreleased));
}

// Hundreds of blocks sent as fast as the queue takes them reach the program
// whole and in order, from a thread and from a coroutine alike.
TEST(PtySession, InputBlocksIntoCatAreNeverLost) {
    constexpr int kBlocks = 600;
    for (bool from_coroutine : {false, true}) {
        auto s = start_sh("stty -echo; echo ready; exec cat");
        ASSERT_TRUE(s);
        ASSERT_TRUE(wait_for_output(*s, "ready"));
        auto block = [](int i) { return "block-" + std::to_string(i) + "-" + std::string(i % 40, 'z') + "\n"; };
        if (from_coroutine) {
            boost::asio::io_context io;
            auto done = boost::asio::co_spawn(
                io,
                [&]() -> boost::asio::awaitable<void> {
                    for (int i = 0; i < kBlocks; ++i) {
                        std::string b = block(i);
                        co_await write_input(*s, b);
                    }
                },
                boost::asio::use_future);
            io.run();
            done.get();
        } else {
            for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(s->input().send(block(i)));
        }
        std::string last = "block-" + std::to_string(kBlocks - 1) + "-";
        ASSERT_TRUE(wait_for_output(*s, last)) << output(*s).size();
        std::string out = output(*s);
        std::size_t at = out.find("ready");
        for (int i = 0; i < kBlocks; ++i) {
            std::string want = block(i);
            want.insert(want.size() - 1, "\r");
            auto found = out.find(want, at);
            ASSERT_NE(found, std::string::npos) << "block " << i << (from_coroutine ? " (coroutine)" : "");
            at = found + want.size();
        }
    }
}

// Blocks larger than the terminal takes at once are written partly by the
// caller and finished by the writer thread; the blocks after them must wait
// their turn rather than slip in between.
TEST(PtySession, BlocksTheTerminalTakesOnlyInPartKeepTheirOrder) {
    constexpr int kBlocks = 48;
    constexpr std::size_t kBlockSize = 9000;
    auto s = start_sh("stty raw -echo; echo ready; exec cat");
    ASSERT_TRUE(s);
    ASSERT_TRUE(wait_for_output(*s, "ready\n"));
    std::string all;
    for (int i = 0; i < kBlocks; ++i)
        all += std::string(kBlockSize, static_cast<char>('A' + i % 26)) + std::to_string(i);
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < kBlocks; ++i) {
                std::string b = std::string(kBlockSize, static_cast<char>('A' + i % 26)) + std::to_string(i);
                co_await write_input(*s, b);
            }
        },
        boost::asio::use_future);
    io.run();
    done.get();
    auto echoed = [&] {
        std::string out = output(*s);
        return out.substr(out.find("ready\n") + 6);
    };
    ASSERT_TRUE(test::wait_until([&] { return echoed().size() >= all.size(); })) << echoed().size();
    EXPECT_TRUE(echoed() == all) << "the echo differs from what was sent";
}

TEST(PtySession, ResizeClampsAndTheProgramSeesTheNewSize) {
    auto s = start_sh("stty -echo; while read line; do echo size=$(stty size); done");
    ASSERT_TRUE(s);
    struct Case {
        std::uint16_t cols, rows;
        std::uint16_t want_cols, want_rows;
    };
    const Case cases[] = {{0, 5000, 1, 1000}, {132, 43, 132, 43}, {1001, 0, 1000, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s->resize(c.cols, c.rows));
        EXPECT_EQ(s->meta().cols, c.want_cols);
        EXPECT_EQ(s->meta().rows, c.want_rows);
        ASSERT_EQ(s->try_write_input("\n"), channels::SendStatus::Sent);
        EXPECT_TRUE(wait_for_output(*s, "size=" + std::to_string(c.want_rows) + " " + std::to_string(c.want_cols)));
    }
}

// Output right after a size change is the program redrawing, not activity.
TEST(PtySession, AResizeOpensAQuietWindowButTheSameSizeDoesNot) {
    auto s = start_sh("stty -echo; while read line; do echo got-$line; done");
    ASSERT_TRUE(s);
    ASSERT_TRUE(wait_until([&] { return now_ms() > s->last_output_ms(); }));
    std::uint64_t before = s->last_output_ms();
    std::uint64_t resized_at = now_ms();
    ASSERT_TRUE(s->resize(100, 30));
    ASSERT_EQ(s->try_write_input("a\n"), channels::SendStatus::Sent);
    ASSERT_TRUE(wait_for_output(*s, "got-a"));
    if (now_ms() < resized_at + 500) {
        EXPECT_EQ(s->last_output_ms(), before);
    }

    ASSERT_TRUE(wait_until([&] { return now_ms() >= resized_at + 500; }));
    ASSERT_TRUE(s->resize(100, 30));
    ASSERT_EQ(s->try_write_input("b\n"), channels::SendStatus::Sent);
    ASSERT_TRUE(wait_for_output(*s, "got-b"));
    EXPECT_GT(s->last_output_ms(), before);
}

TEST(PtySession, ExitIsPublishedOnceWithTheProgramsCode) {
    struct Case {
        std::string script;
        std::uint32_t code;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 7", 7}, {"kill -TERM $$", 1}, {"exit 255", 255}};
    for (const auto& c : cases) {
        // The program waits for a line, so the receiver is there before the exit.
        auto s = start_sh("read go; " + c.script);
        ASSERT_TRUE(s);
        auto rx = s->subscribe_status();
        ASSERT_EQ(s->try_write_input("\n"), channels::SendStatus::Sent);
        ASSERT_TRUE(rx.changed_for(20s)) << c.script;
        EXPECT_EQ(rx.borrow(), SessionStatus::exited(c.code)) << c.script;
        EXPECT_FALSE(rx.changed_for(20s)) << "published once, then the reader's sender is gone";
        auto late = s->subscribe_status();
        EXPECT_FALSE(late.has_changed());
        EXPECT_EQ(late.borrow().code, c.code);
        EXPECT_EQ(s->status(), SessionStatus::exited(c.code));
    }
}

// A program that ignores the hangup, one that closed its terminal but keeps
// running, and one whose own children ignore it: kill() ends them all.
TEST(PtySession, KillEndsProgramsThatResistOrHideFromTheTerminal) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"ignores SIGHUP", "trap '' HUP; echo $$ > " + dir / "pid" + "; echo up; while :; do sleep 1; done"},
        {"closed its terminal", "echo $$ > " + dir / "pid" + "; echo up; exec sleep 1000 <&- >&- 2>&-"},
        {"child ignores SIGHUP",
         "(trap '' HUP; exec sleep 1000) & echo $! > " + dir / "pid" + "; echo up; wait"},
    };
    for (const auto& c : cases) {
        std::remove((dir / "pid").c_str());
        auto s = start_sh(c.script);
        ASSERT_TRUE(s);
        ASSERT_TRUE(wait_for_output(*s, "up")) << c.what;
        ASSERT_TRUE(wait_until([&] { return !test::read_text(dir / "pid").empty(); }));
        pid_t pid = std::stoi(test::read_text(dir / "pid"));
        EXPECT_TRUE(s->status().running()) << c.what;
        s->kill();
        auto st = wait_for_exit(*s);
        ASSERT_TRUE(st) << c.what;
        EXPECT_EQ(st->code, 1u) << c.what;
        EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << c.what;
    }
}

// Running, not a zombie: one killed stays a zombie until it is reaped, which
// the system may do at any time.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// Whatever the program leaves behind holding the terminal, its own exit ends
// the session. The job ignores the hangup the system sends the terminal's
// process group when the program, its session's leader, exits: else it dies
// with the program and closes the terminal, and the session ends on that.
TEST(PtySession, ExitEndsTheSessionEvenWhenABackgroundJobKeepsTheTerminal) {
    TempDir dir;
    auto s = start_sh("trap '' HUP; sleep 1000 & echo $! > " + dir / "bg" + "; echo bye; exit 3");
    ASSERT_TRUE(s);
    auto st = wait_for_exit(*s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, 3u);
    EXPECT_TRUE(wait_for_output(*s, "bye"));
    pid_t bg = std::stoi(test::read_text(dir / "bg"));
    EXPECT_TRUE(running(bg)) << "it was only the session that ended";
    ::kill(bg, SIGKILL);
}

TEST(PtySession, TheLastHandleGoneKillsTheProgramAndLeavesNoThreadsOrDescriptors) {
    auto fds = count_entries("/proc/self/fd");
    auto threads = count_entries("/proc/self/task");
    {
        // Whatever the first session sets up once for the process is not a leak.
        auto s = start_sh("exit 0");
        ASSERT_TRUE(s && wait_for_exit(*s));
    }
    wait_until([&] { return count_entries("/proc/self/task") <= threads; }, 5s);
    threads = count_entries("/proc/self/task");
    wait_until([&] { return count_entries("/proc/self/fd") <= fds; }, 5s);
    fds = count_entries("/proc/self/fd");
    std::vector<pid_t> pids;
    {
        std::vector<std::shared_ptr<PtySession>> sessions;
        for (int i = 0; i < 4; ++i) {
            auto s = start_sh(i % 2 ? "trap '' HUP; echo up; while :; do sleep 1; done" : "echo up; exec cat");
            ASSERT_TRUE(s);
            ASSERT_TRUE(wait_for_output(*s, "up"));
            pids.push_back(static_cast<pid_t>(*s->meta().pid));
            sessions.push_back(s);
        }
        auto exited = start_sh("exit 0");
        ASSERT_TRUE(exited && wait_for_exit(*exited));
        sessions.push_back(exited);
    }
    for (pid_t pid : pids) EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << pid;
    // Earlier sessions of this process may still be winding down; none of
    // these may be left.
    EXPECT_TRUE(wait_until([&] { return count_entries("/proc/self/task") <= threads; }))
        << count_entries("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_TRUE(wait_until([&] { return count_entries("/proc/self/fd") <= fds; }))
        << count_entries("/proc/self/fd") << " descriptors, " << fds << " before";
}

// The scheduling policy of the session's reader thread, found by its name;
// -1 while there is no such thread.
int reader_policy(const PtySession& s) {
    const std::string name = "pty-r-" + s.id().hyphenated().substr(0, 8);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return ::sched_getscheduler(std::stoi(task.path().filename()));
    }
    return -1;
}

// A reader that forwarded a flood since the last input lets interactive
// sessions go first, and input gives it its place back before the program
// answers; an ordinary amount of output leaves it where it was.
TEST(PtySession, AReaderYieldsAfterAFloodUntilInputComes) {
    struct Case {
        std::uint64_t flood;
        int policy_after_flood;
    };
    for (const Case& c : {Case{64 * 1024, SCHED_OTHER}, Case{2 * 1024 * 1024, SCHED_BATCH}}) {
        SCOPED_TRACE(c.flood);
        auto s = start_sh("stty -echo; read go; head -c " + std::to_string(c.flood) +
                          " /dev/zero; read again; echo answered; read end");
        ASSERT_TRUE(s);
        ASSERT_TRUE(wait_until([&] { return reader_policy(*s) == SCHED_OTHER; }));
        const std::uint64_t start = s->end_seq();
        std::string go = "\n";
        ASSERT_EQ(s->write_input_now(go), channels::SendStatus::Sent);
        ASSERT_TRUE(wait_until([&] { return s->end_seq() >= start + c.flood; }));
        // The policy is chosen before the bytes that made it so are counted.
        EXPECT_EQ(reader_policy(*s), c.policy_after_flood);
        std::string again = "\n";
        ASSERT_EQ(s->write_input_now(again), channels::SendStatus::Sent);
        EXPECT_TRUE(wait_until([&] { return reader_policy(*s) == SCHED_OTHER; }));
        ASSERT_TRUE(wait_for_output(*s, "answered"));
        EXPECT_EQ(reader_policy(*s), SCHED_OTHER);
    }
}

TEST(PtySession, InputAfterTheEndIsDroppedWithoutAReport) {
    auto s = start_sh("exit 0");
    ASSERT_TRUE(s && wait_for_exit(*s));
    EXPECT_TRUE(wait_until([&] { return s->try_write_input("late") == channels::SendStatus::Closed; }));
    EXPECT_FALSE(s->input().send("later"));
}

TEST(PtySession, GridOffMeansRawOnlyAndALazyGridIsBuiltOnce) {
    for (bool enabled : {false, true}) {
        pty::SpawnRequest req = spawn_request("/bin/sh", {"-c", "echo before; exec cat"});
        auto handles = pty::spawn(req);
        ASSERT_TRUE(handles);
        GridSettings grid{enabled, true, 100};
        auto spawned = PtySession::spawn(SessionId::random(), std::move(*handles), SessionMeta{}, 1 << 16, grid);
        ASSERT_TRUE(spawned);
        auto s = *spawned;
        ASSERT_TRUE(wait_for_output(*s, "before"));
        EXPECT_EQ(s->grid_enabled(), enabled);
        if (!enabled) {
            EXPECT_EQ(s->ensure_grid(), nullptr);
            continue;
        }
        std::vector<std::future<std::shared_ptr<grid::GridState>>> builds;
        for (int i = 0; i < 4; ++i) builds.push_back(std::async(std::launch::async, [&] { return s->ensure_grid(); }));
        auto first = builds[0].get();
        ASSERT_NE(first, nullptr);
        for (std::size_t i = 1; i < builds.size(); ++i) EXPECT_EQ(builds[i].get(), first);
        EXPECT_EQ(s->ensure_grid(), first);
    }
}

// An attachment's one call: what it reports and what its receivers bring
// afterwards join without a gap or a repeat, however busy the program is.
TEST(PtySession, ARawSnapshotJoinsItsReplayToWhatFollows) {
    auto s = start_sh("i=0; while [ $i -lt 3000 ]; do echo line $i; i=$((i+1)); done; echo end");
    ASSERT_TRUE(s);
    ASSERT_TRUE(wait_for_output(*s, "line 100"));
    RawSnapshot start = s->snapshot_raw(0, TermSize{100, 30});
    EXPECT_EQ(start.cols, 100);
    EXPECT_EQ(start.rows, 30);
    EXPECT_EQ(start.replay.from, 0u);
    std::string seen = start.replay.bytes;
    std::uint64_t at = start.replay.from + start.replay.bytes.size();
    ASSERT_TRUE(wait_until([&] {
        ChunkPtr c;
        for (auto r = start.output.try_recv(c); r.value(); r = start.output.try_recv(c)) {
            const std::uint64_t end = c->seq + c->data.size();
            if (end <= at) continue;
            seen += c->data.substr(static_cast<std::size_t>(at > c->seq ? at - c->seq : 0));
            at = end;
        }
        return seen.find("end") != std::string::npos;
    }));
    ASSERT_TRUE(wait_for_exit(*s));
    EXPECT_EQ(seen, output(*s).substr(0, seen.size()));
    EXPECT_FALSE(start.status_changes.borrow().running()) << "the exit reaches the snapshot's status receiver";
}

TEST(PtySession, AGridSnapshotBuildsTheGridAndComesBeforeEveryLaterFrame) {
    auto with_grid = [](bool enabled) -> std::shared_ptr<PtySession> {
        pty::SpawnRequest req = spawn_request("/bin/sh", {"-c", "echo before; read go; echo after; exec cat"});
        auto handles = pty::spawn(req);
        if (!handles) return nullptr;
        auto s = PtySession::spawn(SessionId::random(), std::move(*handles), SessionMeta{}, 1 << 16,
                                   GridSettings{enabled, true, 100});
        return s ? *s : nullptr;
    };
    auto s = with_grid(true);
    ASSERT_TRUE(s);
    ASSERT_TRUE(wait_for_output(*s, "before"));
    std::optional<GridSnapshot> start = s->snapshot_grid(TermSize{60, 20});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->grid, s->ensure_grid());
    EXPECT_EQ((std::pair{start->cols, start->rows}), (std::pair<std::uint16_t, std::uint16_t>{60, 20}));
    EXPECT_TRUE(start->status.running());
    EXPECT_FALSE(start->first.replay_truncated);
    ASSERT_TRUE(start->first.frame);
    EXPECT_NE(start->grid->bounds_to_string(0, 0, 0, 59).find("before"), std::string::npos);
    ASSERT_EQ(s->try_write_input("\n"), channels::SendStatus::Sent);
    GridFramePtr later;
    ASSERT_TRUE(start->frames.recv_for(later, 20s).value());
    EXPECT_GT(later->seq, start->first.frame->seq);

    auto off = with_grid(false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->snapshot_grid(TermSize{80, 24})) << "a session without a grid gives none";
}

}  // namespace
}  // namespace vk::session
