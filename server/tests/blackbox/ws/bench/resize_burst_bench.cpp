// A burst of resizes on a grid session with a long history, as a client that
// sends one per mouse move makes them: how long the sender's own connection
// takes to answer a ping sent right after the burst, and how long until the
// program sees the last size.
//
// Environment:
//   VK_RESIZE_SERVER   the server binary to run, default the one of this build
//   VK_RESIZE_COUNT    resizes per burst, default 2000
//   VK_RESIZE_REPS     bursts per pair of sizes, default 3; the figures are medians

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/server_process.h"
#include "support/ws_client.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace vk::test;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Sizes {
    const char* name;
    int a_cols, a_rows, b_cols, b_rows;
};

struct Figures {
    double pong_ms = 0;
    double final_size_ms = 0;
};

Figures burst(const ServerProcess& server, const Sizes& s, int count, const std::string& noted) {
    WsClient::Options o;
    o.target = ws_target(server.token());
    o.deadline = std::chrono::seconds(120);
    WsClient ws(server.port(), o);
    (void)ws.next_json();
    std::remove(noted.c_str());
    const std::string script = "seq 1 12000; echo ready; while read l; do stty size > '" + noted + ".tmp'; mv '" +
                               noted + ".tmp' '" + noted + "'; done";
    ws.send_json(
        {{"type", "create"}, {"cols", 100}, {"rows", 30}, {"mode", "grid"}, {"cmd", {"/bin/sh", "-c", script}}});
    Json attached = ws.until_type("attached", nullptr, nullptr, std::chrono::seconds(120));
    // The history is in once the program reads: its first noted size.
    ws.send_binary("\n");
    wait_until([&] { return exists(noted); }, std::chrono::seconds(120));

    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const bool b = i % 2 == 1;
        ws.send_json({{"type", "resize"}, {"cols", b ? s.b_cols : s.a_cols}, {"rows", b ? s.b_rows : s.a_rows}});
    }
    ws.send_json({{"type", "ping"}, {"ts", 7}});
    Figures f;
    (void)ws.until_type("pong", nullptr, nullptr, std::chrono::seconds(300));
    f.pong_ms = ms_since(start);
    const bool last_b = (count - 1) % 2 == 1;
    const std::string want =
        std::to_string(last_b ? s.b_rows : s.a_rows) + " " + std::to_string(last_b ? s.b_cols : s.a_cols) + "\n";
    ws.send_binary("\n");
    wait_until([&] { return exists(noted) && read_text(noted) == want; }, std::chrono::seconds(300));
    f.final_size_ms = ms_since(start);
    ws.send_json({{"type", "kill"}, {"session_id", attached.value("session_id", "")}});
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const int count = env_int("VK_RESIZE_COUNT", 2000);
    const int reps = env_int("VK_RESIZE_REPS", 3);
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh", "--grid-mode", "eager", "--grid-history-lines", "10000"};
    if (const char* bin = std::getenv("VK_RESIZE_SERVER")) o.binary = bin;
    ServerProcess server(o);
    TempDir dir;
    const Sizes pairs[] = {{"80x24 <-> 200x60", 80, 24, 200, 60}, {"1000x1000 <-> 1x1", 1000, 1000, 1, 1}};
    for (const Sizes& s : pairs) {
        std::vector<double> pong, final_size;
        for (int r = 0; r < reps; ++r) {
            Figures f = burst(server, s, count, dir / "size");
            pong.push_back(f.pong_ms);
            final_size.push_back(f.final_size_ms);
        }
        std::printf("%-20s %d resizes: pong after %.1f ms, program at the last size after %.1f ms (medians of %d)\n",
                    s.name, count, median(pong), median(final_size), reps);
    }
    return 0;
}
