#pragma once

#include <boost/asio/awaitable.hpp>

#include "protocol/server_msg.h"
#include "ws/attachment.h"
#include "ws/outgoing.h"

namespace vk::ws {

enum class Put { Sent, Closed, Stopped };

// Waits for room like channels::async_send, but looks at the stop flag right
// before each attempt: a forwarder aborted while it waited for room must not
// slip its message in behind the next attachment's. With `below`, it waits
// until the queue holds fewer messages than that.
boost::asio::awaitable<Put> put(Forwarder& f, OutSender& out, Outgoing& m, std::size_t below = kOutgoingCapacity);
boost::asio::awaitable<Put> put_text(Forwarder& f, OutSender& out, const protocol::ServerMsg& msg);

}  // namespace vk::ws
