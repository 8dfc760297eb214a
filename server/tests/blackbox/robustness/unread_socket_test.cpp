#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// One masked frame, as a client sends it.
std::string client_frame(unsigned char first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
    if (payload.size() < 126) {
        f += static_cast<char>(0x80 | payload.size());
    } else {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size() & 0xff);
    }
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

bool send_all(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::uint16_t local_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// The bytes the server's side of a loopback connection still has to send,
// from /proc/net/tcp; nothing when the server holds no such connection open
// (none, or one that is closing or closed).
std::optional<unsigned long> server_unsent(std::uint16_t server_port, std::uint16_t client_port) {
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", server_port);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", client_port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        char l[64], r[64];
        unsigned state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x %lx:%lx", l, r, &state, &tx, &rx) != 5) continue;
        constexpr unsigned kEstablished = 1;
        if (local == std::string(l) && remote == std::string(r) && state == kEstablished) return tx;
    }
    return std::nullopt;
}

int tcp_state(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
    return info.tcpi_state;
}

// A WebSocket client that reads the upgrade's answer and then nothing more,
// while its session floods it.
struct Stalled {
    const char* what;
    std::string last_words;  // what it sends once the server is stuck writing to it
    int fd = -1;
    std::uint16_t port = 0;
};

// A client that stops reading and then sends a close, or a frame the
// WebSocket layer refuses: the layer gives up on it within its timeout, and
// with it the TCP connection must go, although the writer still has a
// descriptor of its own blocked in a write the client will never take.
TEST(UnreadSocket, AConnectionTheLayerGivesUpOnEndsUnderEveryDescriptor) {
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh"};
    ServerProcess server(o);
    std::vector<Stalled> clients = {
        {"a close", client_frame(0x88, std::string("\x03\xe8", 2))},
        {"a frame of no known kind", client_frame(0x83, "x")},
    };
    const std::string create =
        nlohmann::json({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cmd", {"/bin/sh", "-c", "exec yes flood"}}})
            .dump();
    for (auto& c : clients) {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        c.port = local_port(c.fd);
        ASSERT_TRUE(send_all(c.fd, "GET " + ws_target(server.token()) +
                                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                       "Sec-WebSocket-Version: 13\r\n\r\n"));
        // The answer's head, a byte at a time, so nothing after it is taken.
        const timeval tv{20, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string head;
        char ch = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(c.fd, &ch, 1, 0) == 1) head += ch;
        ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << c.what << ": " << head;
        ASSERT_TRUE(send_all(c.fd, client_frame(0x81, create)));
    }
    // Stuck: the server's side of each connection holds output it cannot send.
    for (auto& c : clients)
        ASSERT_TRUE(wait_until(
            [&] {
                auto unsent = server_unsent(server.port(), c.port);
                return unsent && *unsent > 0;
            },
            60s))
            << c.what;
    for (auto& c : clients) ASSERT_TRUE(send_all(c.fd, c.last_words)) << c.what;

    // The layer looks at a close handshake that cannot finish when its timer
    // next fires: within half its idle timeout of 300 s.
    for (auto& c : clients) {
        EXPECT_TRUE(wait_until([&] { return tcp_state(c.fd) != TCP_ESTABLISHED; }, 200s))
            << "after " << c.what << ", the connection is still established";
        EXPECT_TRUE(wait_until([&] { return !server_unsent(server.port(), c.port); }, 30s))
            << "after " << c.what << ", the server still holds its side";
        ::close(c.fd);
    }
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").body, "ok");
}

}  // namespace
}  // namespace vk::test
