#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "session/term_size.h"
#include "ws/attachment.h"
#include "ws/outgoing.h"

namespace vk::ws {

class SocketGate;

// Where a chunk [seq, seq + size) starts to hold bytes past `sent`: the
// offset of its first unsent byte, or nothing when all of it was sent.
std::optional<std::size_t> unsent_offset(std::uint64_t seq, std::size_t size, std::uint64_t sent);

// Attaches to the session in raw mode: resizes to `size` if given, queues `attached` and the
// replay from `since`, and starts the forwarder of the new attachment. The
// caller has stopped the stream of the one before. With a gate, the
// session's reader thread sends an echo to the socket itself when nothing
// waits before it.
boost::asio::awaitable<std::unique_ptr<Attachment>> attach_raw(const std::shared_ptr<session::PtySession>& session,
                                                               std::uint64_t since,
                                                               std::optional<session::TermSize> size, OutSender& out,
                                                               const std::shared_ptr<SocketGate>& gate = nullptr);

}  // namespace vk::ws
