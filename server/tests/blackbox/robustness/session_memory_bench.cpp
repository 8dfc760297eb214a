// Resident memory of the real server around many sessions, and the output
// they push through meanwhile: at rest; with 32 large grid sessions (1000
// columns by 1000 rows) that have filled their screens and history; 5 s after
// they were killed and their clients gone; then rounds of 32 raw sessions
// that flood their clients and are killed, each with the throughput of its
// flood. A server that gives memory back returns near its resting size after
// every round.
//
//   vk_session_memory_bench [server binary] [rounds] [MiB per flooding session]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server_stats.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace {

using namespace vk::test;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int kSessions = 32;

// A client that creates a session with `cmd` and reads everything it sends
// until the program has exited; then kills it. Gives the bytes of output that
// came, or -1.
long long run_session(const ServerProcess& server, const std::string& mode, int cols, int rows,
                      const std::string& script) {
    WsClient::Options o = ws_options(server.token());
    o.deadline = 300s;
    WsClient c(server.port(), o);
    if (!c.open() || c.next_json().value("type", "") != "welcome") return -1;
    c.send_json(
        {{"type", "create"}, {"cols", cols}, {"rows", rows}, {"mode", mode}, {"cmd", {"/bin/sh", "-c", script}}});
    long long bytes = 0;
    std::string session;
    for (;;) {
        auto m = c.next(300s);
        if (!m) return -1;
        if (m->binary) {
            bytes += static_cast<long long>(m->data.size());
            continue;
        }
        const Json j = Json::parse(m->data);
        const std::string type = j.value("type", "");
        if (type == "attached") session = j.value("session_id", "");
        if (type == "exit") break;
        if (type == "error") return -1;
    }
    c.send_json({{"type", "kill"}, {"session_id", session}});
    c.send_json({{"type", "ping"}, {"ts", 1}});
    if (c.until_type("pong", nullptr, nullptr, 60s).is_null()) return -1;
    c.close();
    return bytes;
}

// All sessions at once; the total bytes, or -1 when one failed.
long long all_at_once(const std::function<long long()>& one) {
    std::vector<std::thread> clients;
    std::vector<long long> got(kSessions, 0);
    for (int i = 0; i < kSessions; ++i) clients.emplace_back([&, i] { got[static_cast<std::size_t>(i)] = one(); });
    for (auto& t : clients) t.join();
    long long total = 0;
    for (long long g : got) {
        if (g < 0) return -1;
        total += g;
    }
    return total;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    ServerProcess::Options options;
    if (argc > 1 && *argv[1]) options.binary = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const long long flood_mib = argc > 3 ? std::atoll(argv[3]) : 16;
    options.args = {"--shell", "/bin/sh"};
    ServerProcess server(options);
    const pid_t pid = server.pid();
    http_request(server.port(), "GET", "/healthz");
    std::this_thread::sleep_for(2s);
    std::printf("fresh                          %8.1f MiB\n", mib(process_stats(pid).rss_kib));

    // Lines of 1000 characters: the screen and 5000 rows of history filled.
    const std::string fill =
        "i=0; line=$(printf '%01000d' 7); while [ $i -lt 6000 ]; do echo \"$line\"; "
        "i=$((i+1)); done";
    if (all_at_once([&] { return run_session(server, "grid", 1000, 1000, fill); }) < 0) {
        std::fprintf(stderr, "a grid session failed\n");
        return 1;
    }
    std::printf("32 grid sessions 1000x1000     %8.1f MiB (peak %.1f)\n", mib(process_stats(pid).rss_kib),
                mib(process_stats(pid).peak_rss_kib));
    std::this_thread::sleep_for(5s);
    std::printf("5 s after they were killed     %8.1f MiB\n", mib(process_stats(pid).rss_kib));

    const std::string flood = "head -c " + std::to_string(flood_mib << 20) + " /dev/zero | tr '\\0' 'x' | fold -w 100";
    for (int r = 1; r <= rounds; ++r) {
        const auto from = Clock::now();
        const long long bytes = all_at_once([&] { return run_session(server, "raw", 120, 40, flood); });
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        if (bytes < 0) {
            std::fprintf(stderr, "a client of round %d failed\n", r);
            return 1;
        }
        const auto end = process_stats(pid);
        std::this_thread::sleep_for(5s);
        const auto idle = process_stats(pid);
        std::printf("round %d: %6.1f MiB/s over %5.1f s, at its end %8.1f MiB, 5 s later %8.1f MiB (peak %.1f)\n", r,
                    static_cast<double>(bytes) / (1 << 20) / seconds, seconds, mib(end.rss_kib), mib(idle.rss_kib),
                    mib(idle.peak_rss_kib));
    }
    return server.stop() == 0 ? 0 : 1;
}
