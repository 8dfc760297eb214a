#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// A client that opened a connection and then stalls in its request head.
struct Stalled {
    const char* what;
    std::string sent_first;
    bool trickles;  // one more header byte whenever it has waited a while
    int fd = -1;
    bool closed = false;
};

// Whether the server has closed the connection; a trickling client sends its
// next byte when nothing came within the wait.
bool closed_by_server(Stalled& c, int wait_ms) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) {
        char buf[512];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        return n <= 0;
    }
    if (c.trickles && ::send(c.fd, "a", 1, MSG_NOSIGNAL) != 1) return true;
    return false;
}

// Clients that never finish a request head must not hold their descriptors
// for ever, whether they send nothing, stop half-way or send a byte now and
// then; a WebSocket, once upgraded, is quiet just as long and stays.
TEST(SlowClients, AnUnfinishedRequestHeadIsCutOffButAnUpgradedSocketStays) {
    ServerProcess server;
    WsClient ws(server.port(), ws_options(server.token()));
    ASSERT_TRUE(ws.open());
    EXPECT_EQ(ws.next_json()["type"], "welcome");

    std::vector<Stalled> stalled = {
        {"silent", "", false},
        {"half a request line", "GET /heal", false},
        {"a header byte at a time", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", true},
    };
    for (auto& c : stalled) {
        c.fd = connect_loopback(server.port());
        ASSERT_GE(c.fd, 0) << c.what;
        ASSERT_EQ(::send(c.fd, c.sent_first.data(), c.sent_first.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.sent_first.size()));
    }
    bool all_closed = wait_until(
        [&] {
            bool all = true;
            for (auto& c : stalled) {
                if (!c.closed) c.closed = closed_by_server(c, 200);
                all = all && c.closed;
            }
            return all;
        },
        90s);
    for (auto& c : stalled) {
        EXPECT_TRUE(c.closed) << c.what << " still holds its connection";
        ::close(c.fd);
    }
    ASSERT_TRUE(all_closed);

    ASSERT_TRUE(ws.send_json({{"type", "ping"}, {"ts", 7}}));
    EXPECT_EQ(ws.until_type("pong")["ts"], 7) << "the WebSocket was cut off with the stalled requests";
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").body, "ok");
}

}  // namespace
}  // namespace vk::test
