// Resident memory of the real server around bursts of large WebSocket
// messages: at rest, at the end of each burst and after it, idle with no
// session left. A server that gives memory back returns near its resting
// size after every burst; one that keeps freed buffers grows round by round.
//
//   vk_ws_memory_bench [rounds] [connections] [messages per connection] [MiB per message]

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// One client: a session whose program reads everything, fed with large
// keystroke messages, and large control messages (a ping carrying a big
// extra field); a ping at the end proves the server has taken them all.
bool burst(const ServerProcess& server, int messages, std::size_t bytes) {
    WsClient::Options o;
    o.target = ws_target(server.token());
    WsClient c(server.port(), o);
    if (!c.open() || c.next_json().value("type", "") != "welcome") return false;
    c.send_json({{"type", "create"}, {"cols", 80}, {"rows", 24},
                 {"cmd", {"/bin/sh", "-c", "stty raw -echo; exec cat >/dev/null"}}});
    const Json attached = c.until_type("attached", nullptr, nullptr, 60s);
    if (attached.is_null()) return false;
    const std::string keys(bytes, 'k');
    const std::string ping = Json({{"type", "ping"}, {"ts", 1}, {"pad", std::string(bytes, 'p')}}).dump();
    for (int i = 0; i < messages; ++i) {
        if (!c.send_binary(keys) || !c.send_text(ping)) return false;
        if (c.until_type("pong", nullptr, nullptr, 120s).is_null()) return false;
    }
    c.send_json({{"type", "kill"}, {"session_id", attached.value("session_id", "")}});
    c.send_json({{"type", "ping"}, {"ts", 2}});
    const bool ok = !c.until_type("pong", nullptr, nullptr, 60s).is_null();
    c.close();
    return ok;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int connections = argc > 2 ? std::atoi(argv[2]) : 8;
    const int messages = argc > 3 ? std::atoi(argv[3]) : 8;
    const std::size_t bytes = (argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8) << 20;

    ServerProcess::Options options;
    options.args = {"--shell", "/bin/sh"};
    ServerProcess server(options);
    const pid_t pid = child_server_pid();
    if (pid < 0) {
        std::fprintf(stderr, "server process not found\n");
        return 1;
    }
    http_request(server.port(), "GET", "/healthz");
    std::this_thread::sleep_for(2s);
    const auto rest = process_stats(pid);
    std::printf("%d rounds of %d connections x %d x (%zu MiB keystrokes + %zu MiB control message)\n", rounds,
                connections, messages, bytes >> 20, bytes >> 20);
    std::printf("at rest                   %8.1f MiB\n", mib(rest.rss_kib));
    for (int r = 1; r <= rounds; ++r) {
        std::vector<std::thread> clients;
        std::vector<char> ok(static_cast<std::size_t>(connections), 0);
        for (int i = 0; i < connections; ++i)
            clients.emplace_back([&, i] { ok[static_cast<std::size_t>(i)] = burst(server, messages, bytes); });
        for (auto& t : clients) t.join();
        for (char k : ok)
            if (!k) {
                std::fprintf(stderr, "a client of round %d failed\n", r);
                return 1;
            }
        const auto end = process_stats(pid);
        // Housekeeping runs every 2 s; give the server a few passes.
        std::this_thread::sleep_for(5s);
        const auto idle = process_stats(pid);
        std::printf("round %d: peak %8.1f MiB, at its end %8.1f MiB, idle after it %8.1f MiB\n", r,
                    mib(idle.peak_rss_kib), mib(end.rss_kib), mib(idle.rss_kib));
    }
    return server.stop() == 0 ? 0 : 1;
}
