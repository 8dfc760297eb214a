// End-to-end figures of the WebSocket path, server and client in one process
// on loopback: output throughput against the PTY alone, and the time from a
// keystroke to its echo.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/io_pool.h"
#include "http/server.h"
#include "session/pty_session.h"
#include "ws/routes.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// 64 MiB, which `head` gets as the decimal text 67108864.
constexpr std::uint64_t kFloodBytes = 64u << 20;

// Pools, registry and listener all live here, and each pool gets a thread that sits in its `run`.
// The destructor joins those threads before any member they use is destroyed.
struct Server {
    // `hardware_concurrency` may return 0 when the count is unknown; the pool then still gets 2.
    vk::IoPool pool{std::max(2u, std::thread::hardware_concurrency())};
    vk::ws::RouteState state;
    std::shared_ptr<vk::http::HttpServer> http;
    std::vector<std::thread> threads;
    std::string dir;
    std::uint16_t port = 0;

    Server() {
        // `mkdtemp` writes the chosen name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vk-ws-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        state.registry = std::make_shared<vk::session::SessionRegistry>(32, "/bin/sh", 262144, vk::session::GridSettings{});
        state.auth_token = std::make_shared<const std::string>("bench");
        state.writers = std::make_shared<vk::IoPool>(pool.size());
        state.session_store = std::make_shared<vk::session::SharedSessionStore>();
        state.sessions_path = std::make_shared<const std::string>(dir + "/sessions.json");
        auto router = std::make_shared<vk::http::Router>();
        vk::ws::add_routes(*router, state);
        http = *vk::http::HttpServer::bind(pool, "127.0.0.1:0", router, state.auth_token);
        http->start();
        std::string addr = *http->local_address();
        port = static_cast<std::uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1)));
        threads.emplace_back([this] { pool.run(); });
        threads.emplace_back([this] { state.writers->run(); });
    }
    // Sessions are killed while the pools still run, then both pools are stopped so that `run`
    // returns and the joins can finish. The directory goes last, when those threads can no longer
    // write to it.
    ~Server() {
        state.registry->kill_all();
        pool.stop();
        state.writers->stop();
        for (auto& t : threads) t.join();
        std::filesystem::remove_all(dir);
    }
};

// A blocking client: its calls are synchronous, so `io` is never run and needs no thread. `io` is
// declared before `ws` because the stream is built on it.
struct Client {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};

    explicit Client(std::uint16_t port) {
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws.read_message_max(64u << 20);
        ws.handshake("127.0.0.1", "/ws?token=bench");
        read_json();  // welcome
    }
    // The next message; `binary` says which kind it was.
    std::string read(bool& binary) {
        beast::flat_buffer b;
        ws.read(b);
        binary = ws.got_binary();
        return beast::buffers_to_string(b.data());
    }
    Json read_json() {
        // Starts as true only to enter the loop, which throws away binary messages until a text
        // one comes.
        bool binary = true;
        std::string s;
        while (binary) s = read(binary);
        return Json::parse(s);
    }
    void text(const Json& j) {
        // The text or binary mode stays set on the stream for later writes, so both senders set it
        // before writing.
        ws.text(true);
        ws.write(asio::buffer(j.dump()));
    }
    void bytes(std::string_view b) {
        ws.binary(true);
        ws.write(asio::buffer(b.data(), b.size()));
    }
    // Creates a session and reads up to its `attached`.
    void create(const std::vector<std::string>& cmd) {
        text({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cmd", cmd}});
        // Whatever comes before `attached` is dropped; output after it is left for the caller's
        // own reads.
        for (;;) {
            bool binary = false;
            std::string s = read(binary);
            if (!binary && Json::parse(s)["type"] == "attached") return;
        }
    }
};

std::vector<std::string> flood_cmd() { return {"head", "-c", std::to_string(kFloodBytes), "/dev/zero"}; }

// The program's output into the ring and the broadcast, drained by one bare
// in-process subscriber.
void BM_PtyOnly(benchmark::State& st) {
    vk::session::SessionRegistry registry(32, "/bin/sh", 262144, vk::session::GridSettings{});
    std::uint64_t total = 0;
    for (auto _ : st) {
        vk::session::CreateParams p;
        p.cmd = flood_cmd();
        auto session = *registry.create(p);
        auto rx = session->subscribe_output();
        vk::session::ChunkPtr chunk;
        for (;;) {
            // An empty result is only a pause of 50 ms, so it ends the loop only once the program
            // has also exited. Received chunks and lags both go round again.
            auto r = rx.recv_for(chunk, std::chrono::milliseconds(50));
            if (r.closed() || (r.empty() && !session->status().running())) break;
        }
        // Counted from the session's end position, not from the chunks received, so chunks this
        // subscriber missed don't lower the figure.
        total += session->end_seq();
        registry.kill(session->id());
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(total));
}
// Wall time, because the work happens in other threads and in the child process, which this
// thread's CPU time would not show.
BENCHMARK(BM_PtyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same program, its output streamed to a WebSocket client.
void BM_EndToEnd(benchmark::State& st) {
    // Started outside the timed loop; connecting the client and creating the session are inside
    // it.
    Server server;
    std::uint64_t received = 0, resyncs = 0;
    for (auto _ : st) {
        Client c(server.port);
        c.create(flood_cmd());
        for (;;) {
            bool binary = false;
            std::string m = c.read(binary);
            if (binary) {
                // Only bytes that reached the client count. Output skipped after a lag is missing
                // from the figure, and `resyncs` tells how often that happened.
                received += m.size();
                continue;
            }
            Json j = Json::parse(m);
            if (j["type"] == "resync") ++resyncs;
            if (j["type"] == "exit") break;
        }
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(received));
    st.counters["resyncs"] = static_cast<double>(resyncs);
}
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// One byte to `cat` in raw mode and back; with arg 1 another session floods
// output to another client at the same time.
void BM_KeystrokeEcho(benchmark::State& st) {
    Server server;
    std::atomic<bool> stop{false};
    std::thread flood;
    std::unique_ptr<Client> noisy;
    if (st.range(0)) {
        noisy = std::make_unique<Client>(server.port);
        noisy->create({"yes", "0123456789abcdef0123456789abcdef"});
        // `create` has returned before this thread starts, so the two never use the client's
        // stream at once. Reading on keeps the endless output of `yes` moving.
        flood = std::thread([&] {
            bool binary;
            while (!stop) noisy->read(binary);
        });
    }
    Client c(server.port);
    // Raw mode hands `cat` a single byte without waiting for a newline, and `-echo` leaves the
    // copy from `cat` as the only `k` that comes back. `ready` is printed after `stty`, so seeing
    // it means both are in force.
    c.create({"/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"});
    for (bool binary = false;;) {
        std::string m = c.read(binary);
        if (binary && m.find("ready") != std::string::npos) break;
    }
    std::vector<double> us;
    for (auto _ : st) {
        auto t0 = Clock::now();
        c.bytes("k");
        // The next key is sent only after this one's echo, so a `k` found here belongs to the key
        // just timed.
        for (bool binary = false;;) {
            std::string m = c.read(binary);
            if (binary && m.find('k') != std::string::npos) break;
        }
        auto dt = std::chrono::duration<double>(Clock::now() - t0).count();
        // The benchmark wants seconds; the samples kept for the percentiles are microseconds.
        st.SetIterationTime(dt);
        us.push_back(dt * 1e6);
    }
    std::sort(us.begin(), us.end());
    st.counters["p50_us"] = us[us.size() / 2];
    // Multiplied before dividing, to stay in whole numbers: 3000 samples give index 2970, and the
    // median above index 1500.
    st.counters["p99_us"] = us[us.size() * 99 / 100];
    if (flood.joinable()) {
        // Raised before the kill, so a read that returns with the session's last messages finds
        // the flag set and doesn't block again.
        stop = true;
        server.state.registry->kill_all();
        flood.join();
    }
}
// The fixed count gives the quiet and the flooded run the same number of samples behind their
// percentiles.
BENCHMARK(BM_KeystrokeEcho)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
