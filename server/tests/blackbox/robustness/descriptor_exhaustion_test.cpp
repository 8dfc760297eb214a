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

#include "server_stats.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Probe { Answered, Closed, Unanswered };

// One GET /healthz: answered with 200, closed without an answer, or neither
// within the wait.
Probe healthz(std::uint16_t port, std::chrono::milliseconds wait = 3s) {
    const int fd = connect_to(port);
    if (fd < 0) return Probe::Closed;
    const timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string req = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[512];
    Probe result = Probe::Closed;
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) result = Probe::Unanswered;
        break;
    }
    ::close(fd);
    if (got.rfind("HTTP/1.1 200", 0) == 0) return Probe::Answered;
    return got.empty() ? result : Probe::Closed;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// With every descriptor taken by idle connections, the listener cannot take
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

    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        const int fd = connect_to(server.port());
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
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
