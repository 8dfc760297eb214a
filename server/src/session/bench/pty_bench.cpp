// Throughput of output through a session (ring, broadcast and, when asked,
// the grid) against the same program on a PTY that a bare loop drains; and
// the cost of idle shell sessions.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "session/pty.h"
#include "session/pty_session.h"
#include "session/registry.h"

namespace {

using namespace vk::session;

constexpr const char* kBytes = "67108864";  // 64 MiB per run

// The program waits for a line, so timing starts when the output does.
pty::SpawnRequest writer_request() {
    pty::SpawnRequest req;
    req.program = "/bin/sh";
    req.args = {"-c", std::string("read go; yes 'the quick brown fox jumps over the lazy dog 0123456789' | head -c ") +
                          kBytes};
    req.cwd = "/";
    return req;
}

void wait_exit(PtySession& s) {
    auto rx = s.subscribe_status();
    while (rx.borrow().running()) rx.changed_for(std::chrono::seconds(1));
}

std::uint64_t rss_kib(const std::string& statm) {
    std::ifstream in(statm);
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

std::size_t entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// 32 interactive shells with the default ring and a lazy grid, once they have
// printed their prompt: what the server holds for them. It runs first, while
// no earlier session's threads are still winding down.
void BM_IdleShellSessions(benchmark::State& state) {
    constexpr int kSessions = 32;
    for (auto _ : state) {
        std::uint64_t before = rss_kib("/proc/self/statm");
        std::size_t threads = entries("/proc/self/task"), fds = entries("/proc/self/fd");
        SessionRegistry reg(kSessions, "/bin/sh", 262144, GridSettings{true, true, 2000});
        std::vector<std::shared_ptr<PtySession>> sessions;
        for (int i = 0; i < kSessions; ++i) sessions.push_back(*reg.create({}));
        for (auto& s : sessions)
            while (s->end_seq() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::uint64_t after = rss_kib("/proc/self/statm");
        std::uint64_t children = 0;
        for (auto& s : sessions) children += rss_kib("/proc/" + std::to_string(*s->meta().pid) + "/statm");
        state.counters["server_kib_per_session"] = double(after - before) / kSessions;
        state.counters["child_kib_per_session"] = double(children) / kSessions;
        state.counters["threads_per_session"] = double(entries("/proc/self/task") - threads) / kSessions;
        state.counters["fds_per_session"] = double(entries("/proc/self/fd") - fds) / kSessions;
        sessions.clear();
        reg.kill_all();
    }
}
BENCHMARK(BM_IdleShellSessions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// args: 0 subscribers / 1 subscriber draining on its own thread; grid 0 off / 1 eager.
void BM_SessionOutput(benchmark::State& state) {
    const bool subscriber = state.range(0) != 0;
    GridSettings grid{state.range(1) != 0, false, 2000};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto handles = pty::spawn(writer_request());
        SessionMeta meta;
        auto session = *PtySession::spawn(SessionId::random(), std::move(*handles), meta, 262144, grid);
        std::atomic<bool> stop{false};
        std::thread drain;
        if (subscriber) {
            drain = std::thread([rx = session->subscribe_output(), &stop]() mutable {
                ChunkPtr c;
                while (!stop.load()) rx.recv_for(c, std::chrono::milliseconds(50));
            });
        }
        state.ResumeTiming();
        session->try_write_input("\n");
        wait_exit(*session);
        state.PauseTiming();
        bytes += session->end_seq();
        stop = true;
        if (drain.joinable()) drain.join();
        session.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SessionOutput)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePtyDrain(benchmark::State& state) {
    std::uint64_t bytes = 0;
    std::vector<char> buf(65536);
    for (auto _ : state) {
        state.PauseTiming();
        auto handles = pty::spawn(writer_request());
        int fd = handles->master.get();
        state.ResumeTiming();
        (void)::write(fd, "\n", 1);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n > 0) {
                bytes += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) continue;
            break;
        }
        handles->child->wait();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BarePtyDrain)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace
