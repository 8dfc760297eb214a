#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "health_probe.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The soft limit of open descriptors of a process, from /proc.
std::uint64_t soft_open_files_limit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(14));
        std::uint64_t soft = 0;
        fields >> soft;
        return soft;
    }
    return 0;
}

// Clients that open a connection, dawdle over a request head, a byte a
// second, and open a new one as soon as the server cuts them off.
class Crowd {
public:
    Crowd(std::uint16_t port, std::size_t size) : port_(port), fds_(size, -1) {
        thread_ = std::thread([this] { run(); });
    }
    ~Crowd() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    std::size_t cut_off() const { return cut_off_; }

private:
    int open() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return fd;
    }

    void run() {
        static const std::string start = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        std::vector<std::size_t> sent(fds_.size(), 0);
        auto next_byte = Clock::now();
        while (!stop_) {
            const bool trickle = Clock::now() >= next_byte;
            if (trickle) next_byte = Clock::now() + 1s;
            std::vector<pollfd> polled;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    fds_[i] = open();
                    sent[i] = 0;
                }
                // The start of the head goes once the connection is made.
                short events = POLLIN;
                if (sent[i] == 0) events |= POLLOUT;
                polled.push_back({fds_[i], events, 0});
            }
            ::poll(polled.data(), polled.size(), 100);
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                const short got = polled[i].revents;
                bool cut = (got & (POLLERR | POLLHUP)) != 0;
                if (!cut && (got & POLLIN)) {
                    char buf[256];
                    cut = ::recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT) <= 0;
                }
                if (!cut && sent[i] == 0 && (got & POLLOUT)) {
                    cut = ::send(fds_[i], start.data(), start.size(), MSG_NOSIGNAL) < 0;
                    sent[i] = start.size();
                } else if (!cut && trickle && sent[i] > 0) {
                    cut = ::send(fds_[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
                }
                if (cut) {
                    ::close(fds_[i]);
                    fds_[i] = -1;
                    ++cut_off_;
                }
            }
        }
    }

    std::uint16_t port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> cut_off_{0};
    std::thread thread_;
};

// Room for the crowd and this test's own connections.
bool raise_own_limit(std::uint64_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= needed) return true;
    if (limit.rlim_max < needed) return false;
    limit.rlim_cur = needed;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The server takes what its hard limit allows; the programs of its sessions
// get the limit it was started with.
TEST(CrowdedDescriptors, TheServerRaisesItsSoftLimitButNotItsPrograms) {
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh"};
    o.open_files = {{1024, 4096}};
    ServerProcess server(o);
    EXPECT_EQ(soft_open_files_limit(server.pid()), 4096u);

    WsClient ws(server.port(), ws_options(server.token()));
    ASSERT_TRUE(ws.open());
    ASSERT_TRUE(ws.send_json({{"type", "create"},
                              {"cols", 80},
                              {"rows", 24},
                              {"cmd", {"/bin/sh", "-c", "echo limit=$(ulimit -n); exec cat"}}}));
    std::string out;
    EXPECT_TRUE(wait_until([&] {
        auto m = ws.next(1s);
        if (m && m->binary) out += m->data;
        return out.find("limit=1024") != std::string::npos;
    })) << out;
}

// 1500 clients that dawdle over their requests and come back as soon as they
// are cut off, against a server whose limit is 1024 descriptors, soft and
// hard: requests with the token and WebSocket sessions, old and new, go on.
TEST(CrowdedDescriptors, RequestsWithTheTokenGetThroughACrowdOfSlowClients) {
    constexpr std::size_t kCrowd = 1500;
    ASSERT_TRUE(raise_own_limit(kCrowd + 256)) << "the test needs a hard descriptor limit above " << kCrowd + 256;
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh"};
    o.open_files = {{1024, 1024}};
    ServerProcess server(o);
    const std::string token = "Authorization: " + server.bearer() + "\r\n";

    WsClient before(server.port(), ws_options(server.token()));
    ASSERT_TRUE(before.open());
    ASSERT_EQ(before.next_json()["type"], "welcome");

    Crowd crowd(server.port(), kCrowd);
    // The server is full once it has had to cut clients off by the hundred.
    ASSERT_TRUE(wait_until([&] { return crowd.cut_off() >= 500; }, 120s)) << crowd.cut_off() << " cut off";

    int answered = 0;
    std::string failures;  // which probe, and how
    constexpr int kProbes = 20;
    for (int i = 0; i < kProbes; ++i) {
        const Probe p = healthz(server.port(), 20s, token);
        if (p == Probe::Answered)
            ++answered;
        else
            failures += " " + std::to_string(i) + (p == Probe::Closed ? ":closed" : ":unanswered");
    }
    EXPECT_EQ(answered, kProbes) << "health checks with the token answered, of " << kProbes << ";" << failures;

    ASSERT_TRUE(before.send_json({{"type", "ping"}, {"ts", 5}}));
    EXPECT_EQ(before.until_type("pong", nullptr, nullptr, 60s)["ts"], 5) << "the open WebSocket stopped answering";

    WsClient::Options wo = ws_options(server.token());
    wo.deadline = 60s;
    WsClient fresh(server.port(), wo);
    ASSERT_TRUE(fresh.open()) << "a new WebSocket could not connect: " << fresh.refusal_status();
    ASSERT_TRUE(fresh.send_json(
        {{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cmd", {"/bin/sh", "-c", "echo started; exec cat"}}}));
    std::string out;
    EXPECT_TRUE(wait_until(
        [&] {
            auto m = fresh.next(1s);
            if (m && m->binary) out += m->data;
            return out.find("started") != std::string::npos;
        },
        60s))
        << "a new session did not start: " << out;
    EXPECT_GT(crowd.cut_off(), 500u);
}

}  // namespace
}  // namespace vk::test
