#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;

// A client that sent a whole head declaring a large body, and then sends the
// body a byte whenever it has waited a while.
struct Trickler {
    const char* what;
    std::string method, target;
    bool with_token;
    int fd = -1;
    std::string answer;
    bool closed = false;
};

// Reads what the server sent; a trickler sends its next byte when nothing
// came within the wait. True once the server has closed the connection.
bool closed_by_server(Trickler& t, int wait_ms) {
    pollfd p{t.fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0) {
        char buf[512];
        const ssize_t n = ::recv(t.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            t.answer.append(buf, static_cast<std::size_t>(n));
            return false;
        }
        return true;
    }
    return ::send(t.fd, "{", 1, MSG_NOSIGNAL) != 1;
}

// A body must arrive within a bound as a head must, and a request without the
// token must not get to send one at all: it is refused once its head is in.
TEST(RequestBody, ATrickledBodyIsCutOffAndOneWithoutTheTokenIsNotWaitedFor) {
    ServerProcess server;
    std::vector<Trickler> clients = {
        {"a project with the token", "POST", "/projects", true},
        {"a chat turn with the token", "POST", "/chat", true},
        {"a health check's body", "GET", "/healthz", false},
        {"a project without the token", "POST", "/projects", false},
        {"a chat turn without the token", "POST", "/chat", false},
    };
    for (auto& c : clients) {
        c.fd = connect_loopback(server.port());
        ASSERT_GE(c.fd, 0) << c.what;
        std::string head = c.method + " " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           "Content-Type: application/json\r\nContent-Length: 1048576\r\n";
        if (c.with_token) head += "Authorization: " + server.bearer() + "\r\n";
        head += "\r\n";
        ASSERT_EQ(::send(c.fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    const bool all_closed = wait_until(
        [&] {
            bool all = true;
            for (auto& c : clients) {
                if (!c.closed) c.closed = closed_by_server(c, 200);
                all = all && c.closed;
            }
            return all;
        },
        120s);
    for (auto& c : clients) {
        EXPECT_TRUE(c.closed) << c.what << " still holds its connection";
        if (!c.with_token && c.method == "POST")
            EXPECT_EQ(c.answer.rfind("HTTP/1.1 401", 0), 0u) << c.what << ": " << c.answer;
        else
            EXPECT_EQ(c.answer.find("HTTP/1.1 200"), std::string::npos) << c.what << ": " << c.answer;
        ::close(c.fd);
    }
    ASSERT_TRUE(all_closed);
    EXPECT_EQ(http_request(server.port(), "GET", "/healthz").body, "ok");
}

}  // namespace
}  // namespace vk::test
