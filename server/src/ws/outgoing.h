#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "base/channels/bounded_queue.h"

namespace vk::ws {

// One WebSocket message on its way to the client. Binary messages point into
// bytes owned elsewhere (PTY chunks every attachment shares, a replay block,
// a grid frame), so output goes to any number of clients without being
// copied; a message may join several such pieces, which the writer sends as
// one.
struct Outgoing {
    struct Piece {
        std::shared_ptr<const void> owner;  // keeps `bytes` alive
        std::string_view bytes;
    };

    bool binary = false;
    boost::container::small_vector<Piece, 1> pieces;

    static Outgoing text(std::string s) {
        auto held = std::make_shared<const std::string>(std::move(s));
        Outgoing m;
        m.pieces.push_back({held, *held});
        return m;
    }
    static Outgoing binary_view(std::shared_ptr<const void> owner, std::string_view bytes) {
        Outgoing m;
        m.binary = true;
        m.pieces.push_back({std::move(owner), bytes});
        return m;
    }
    void append(std::shared_ptr<const void> owner, std::string_view bytes) {
        pieces.push_back({std::move(owner), bytes});
    }
    std::size_t size() const {
        std::size_t n = 0;
        for (const Piece& p : pieces) n += p.bytes.size();
        return n;
    }
};

// The connection's queue of outgoing messages: the connection task and its
// forwarder produce, the writer task alone consumes.
inline constexpr std::size_t kOutgoingCapacity = 256;
using OutSender = channels::QueueSender<Outgoing>;
using OutReceiver = channels::QueueReceiver<Outgoing>;

}  // namespace vk::ws
