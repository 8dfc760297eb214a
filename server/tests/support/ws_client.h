#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/http_client.h"

namespace vk::test {

struct WsMessage {
    bool binary = false;
    std::string data;
};

// A WebSocket client for tests: every wait has a deadline, and a read that
// runs out of time stays pending, so the stream is never left half-read.
class WsClient {
public:
    struct Options {
        std::string target = "/ws";  // sent exactly as given
        Headers headers;             // added to the upgrade request
        int receive_buffer = 0;      // SO_RCVBUF before connecting; 0 keeps the default
        std::chrono::milliseconds deadline = std::chrono::seconds(20);
    };

    // Connects and upgrades. A declined upgrade leaves the client closed with
    // the HTTP status and body of the refusal.
    WsClient(std::uint16_t port, Options options);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    bool open() const;
    int refusal_status() const;
    const std::string& refusal_body() const;

    // False when the write failed or timed out.
    bool send_text(std::string_view text);
    bool send_binary(std::string_view bytes);
    bool send_json(const nlohmann::ordered_json& value) { return send_text(value.dump()); }
    // A ping frame; the pong frames that came back are counted as messages
    // are read.
    bool send_ping();
    std::size_t pongs() const;

    // The next message; nothing after the deadline or once the connection ended.
    std::optional<WsMessage> next(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // True once the server ended the connection (a read failed or a close arrived).
    bool ended() const;
    // Reads until the connection ends; true when it did within the deadline.
    bool wait_end(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // The next message, which must be a JSON text (a failure is a test failure
    // and gives a null value).
    nlohmann::ordered_json next_json(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Reads until a text message of that "type"; binary messages on the way
    // are appended to *bytes when given, other texts to *texts.
    nlohmann::ordered_json until_type(std::string_view type, std::string* bytes = nullptr,
                                      std::vector<nlohmann::ordered_json>* texts = nullptr,
                                      std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // A close frame, then the connection is dropped.
    void close();
    // The TCP connection is dropped without a close frame.
    void drop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The target of /ws with the token in the query.
std::string ws_target(const std::string& token);
// Options for /ws with the token, everything else at its default.
WsClient::Options ws_options(const std::string& token);

}  // namespace vk::test
