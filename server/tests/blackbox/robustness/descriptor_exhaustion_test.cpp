#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "health_probe.h"
#include "server_stats.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Asks for GET /healthz with the token on an open connection and keeps it
// open; true when the answer came.
bool answered_keeping_open(int fd, const std::string& bearer) {
    const timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string req = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + bearer + "\r\n\r\n";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return false;
    std::string got;
    char buf[512];
    while (!got.ends_with("\r\n\r\nok")) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// With every descriptor taken by idle connections that showed the token,
// which the server does not let go to make room, the listener cannot take
// another one. It must neither spin on the failing accept nor leave clients
// waiting in the backlog, and it must serve again as soon as descriptors are
// free.
TEST(DescriptorExhaustion, AcceptingRestsRefusesAndRecovers) {
    ServerProcess server;
    const pid_t pid = child_server_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(healthz(server.port()), Probe::Answered);

    // Room for a few more descriptors only.
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = process_stats(pid).open_files + 16;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

    // One at a time, each served before the next comes, until one is not.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = connect_loopback(server.port());
        ASSERT_GE(fd, 0);
        if (!answered_keeping_open(fd, server.bearer())) {
            ::close(fd);
            break;
        }
        idle.push_back(fd);
    }
    ASSERT_LT(idle.size(), 40u) << "the limit was never reached";
    ASSERT_TRUE(wait_until([&] { return process_stats(pid).open_files >= limit.rlim_cur; }));

    // A second of clients knocking while nothing is left: each is turned
    // away at once (not left waiting), and the server stays nearly idle.
    const ProcessStats before = process_stats(pid);
    const auto from = Clock::now();
    int turned_away = 0, other = 0;
    while (Clock::now() - from < 1s) ++(healthz(server.port()) == Probe::Closed ? turned_away : other);
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    const double busy = (process_stats(pid).cpu_seconds - before.cpu_seconds) / wall;
    EXPECT_EQ(other, 0) << "clients answered or left waiting, besides " << turned_away << " turned away";
    EXPECT_LT(busy, 0.2) << "share of one core while out of descriptors";

    for (int fd : idle) ::close(fd);
    const auto closed = Clock::now();
    bool answered = false;
    while (!answered && Clock::now() - closed < 5s) answered = healthz(server.port(), 1s) == Probe::Answered;
    ASSERT_TRUE(answered) << server.stdout_text();
    EXPECT_LT(Clock::now() - closed, 1s) << "healthz answered only after the connections had been closed this long";

    EXPECT_TRUE(server.wait_for_log("accepting again"));
    EXPECT_EQ(count_of(server.stdout_text(), "accepting paused"), 1u) << server.stdout_text();
    EXPECT_EQ(server.stop(), 0) << server.stderr_text();
}

}  // namespace
}  // namespace vk::test
