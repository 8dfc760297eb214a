#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vk::test {

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on a new connection ("Connection: close"); the target is sent
// exactly as given, so tests can send any bytes a client might.
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const Headers& headers = {}, const std::string& body = {});

// A TCP connection to the server on 127.0.0.1; -1 when it cannot be made.
int connect_loopback(std::uint16_t port);

// Sends raw bytes and reads until the server closes.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

// Percent-encodes every byte outside the unreserved set.
std::string url_encode(const std::string& s);

}  // namespace vk::test
