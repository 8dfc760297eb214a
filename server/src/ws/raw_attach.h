#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "ws/outgoing.h"

namespace vk::session {
class PtySession;
}

namespace vk::ws {

// The handle of the task that streams the attached session. It runs on the
// connection's strand and looks at `stopped` after every wait, so once
// abort() returns it puts nothing more on the queue.
struct Forwarder {
    boost::asio::cancellation_signal cancel;
    bool stopped = false;

    void abort() {
        stopped = true;
        cancel.emit(boost::asio::cancellation_type::terminal);
    }
};

// Where a chunk [seq, seq + size) starts to hold bytes past `sent`: the
// offset of its first unsent byte, or nothing when all of it was sent.
std::optional<std::size_t> unsent_offset(std::uint64_t seq, std::size_t size, std::uint64_t sent);

// Attaches the connection to the session in raw mode: stops the current
// forwarder, resizes, queues `attached` and the replay from `since`, makes
// the session the attached one and starts a forwarder for it.
boost::asio::awaitable<void> attach_raw(const std::shared_ptr<session::PtySession>& session, std::uint64_t since,
                                        std::uint16_t cols, std::uint16_t rows, OutSender& out,
                                        std::shared_ptr<Forwarder>& forwarder,
                                        std::shared_ptr<session::PtySession>& attached);

}  // namespace vk::ws
