/*
 * A small blocking HTTP client over loopback sockets. http_request builds the request text, hands
 * it to raw_exchange, which sends it and reads until the server closes, and then splits the reply
 * into status, headers and body, undoing chunked encoding. No timeout is set on the sockets, so a
 * server that keeps the connection open holds the caller.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vk::test {
namespace {

int connect_to(std::uint16_t port) {
    int fd = connect_loopback(port);
    if (fd < 0) throw std::runtime_error("connect failed");
    return fd;
}

// Changes ASCII letters alone, whatever the locale, which is enough for header names.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    // Lower-cases the name asked for, since http_request stores names that way. If a header is
    // repeated, the first one wins.
    for (const auto& [n, v] : headers)
        if (n == lower(name)) return v;
    return std::nullopt;
}

int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure the socket is closed here; on success the caller owns it and must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
    int fd = connect_to(port);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test program. After
        // such an error the reply is still read, because a server may refuse a request before
        // taking all of it.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const Headers& headers, const std::string& body) {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    bool has_length = false;
    for (const auto& [n, v] : headers) {
        req += n + ": " + v + "\r\n";
        if (lower(n) == "content-length") has_length = true;
    }
    // A caller that passes its own Content-Length keeps it, so a test can send a wrong one.
    if (!body.empty() && !has_length) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    std::string raw = raw_exchange(port, req);

    HttpResponse r;
    std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) throw std::runtime_error("no HTTP response: " + raw.substr(0, 200));
    std::string head = raw.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    // Takes the 3 characters after the first space: "HTTP/1.1 200 OK" gives 200.
    r.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers.emplace_back(lower(line.substr(0, colon)), value);
        }
        pos = e + 2;
    }
    r.body = raw.substr(head_end + 4);
    if (auto te = r.header("transfer-encoding"); te && lower(*te) == "chunked") {
        std::string decoded, &b = r.body;
        std::size_t p = 0;
        while (p < b.size()) {
            std::size_t e = b.find("\r\n", p);
            if (e == std::string::npos) break;
            // stoul stops at the first character that is not a hex digit, so a chunk extension is
            // ignored.
            std::size_t n = std::stoul(b.substr(p, e - p), nullptr, 16);
            if (n == 0) break;
            decoded += b.substr(e + 2, n);
            // Skips the size line, the data and the CRLF after it. With "5\r\nhello\r\n0\r\n\r\n",
            // e is 1 and n is 5, so p becomes 10, the start of the final "0".
            p = e + 2 + n + 2;
        }
        r.body = decoded;
    }
    return r;
}

std::string url_encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 from going negative, which isalnum and the index
    // into hex both need. A slash, 0x2F, becomes "%2F".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace vk::test
