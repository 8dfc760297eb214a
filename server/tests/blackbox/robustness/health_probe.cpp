/*
 * Makes one health request on a fresh loopback connection, reads until the server closes or goes
 * silent, and reduces the outcome to one Probe value.
 */
#include "health_probe.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "support/http_client.h"

namespace vk::test {

Probe healthz(std::uint16_t port, std::chrono::milliseconds wait, const std::string& extra_headers) {
    const int fd = connect_loopback(port);
    if (fd < 0) return Probe::Closed;
    // The timeout bounds each recv, not the whole exchange; 1500 ms becomes 1 s and 500000 us.
    const timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string req =
        "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers + "\r\n";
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
    // What arrived decides first: a 200 counts even if a later read timed out, and any other bytes
    // count as Closed.
    if (got.rfind("HTTP/1.1 200", 0) == 0) return Probe::Answered;
    return got.empty() ? result : Probe::Closed;
}

}  // namespace vk::test
