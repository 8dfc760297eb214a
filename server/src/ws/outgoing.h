#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/channels/bounded_queue.h"

namespace vk::ws {

// One WebSocket message on its way to the client. Binary messages point into
// bytes owned elsewhere (a PTY chunk every attachment shares, a replay block),
// so a chunk goes to any number of clients without being copied.
struct Outgoing {
    bool binary = false;
    std::shared_ptr<const void> owner;  // keeps `bytes` alive
    std::string_view bytes;

    static Outgoing text(std::string s) {
        auto held = std::make_shared<const std::string>(std::move(s));
        return Outgoing{false, held, *held};
    }
    static Outgoing binary_view(std::shared_ptr<const void> owner, std::string_view bytes) {
        return Outgoing{true, std::move(owner), bytes};
    }
};

// The connection's queue of outgoing messages: the connection task and its
// forwarder produce, the writer task alone consumes.
inline constexpr std::size_t kOutgoingCapacity = 256;
using OutSender = channels::QueueSender<Outgoing>;
using OutReceiver = channels::QueueReceiver<Outgoing>;

}  // namespace vk::ws
