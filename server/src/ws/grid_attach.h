#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "messages/messages.h"
#include "protocol/client_msg.h"
#include "session/term_size.h"
#include "ws/attachment.h"
#include "ws/outgoing.h"

namespace vk::session {
class PtySession;
}

namespace vk::ws {

class SocketGate;

// Attaches to the session in grid mode: builds the grid if the session has
// none yet, resizes to `size` if given, queues `attached` and a full-screen frame, and starts a
// forwarder that relays the session's frames and control events, in their
// scrolled form where they have one when `scroll` is set. The caller
// has stopped the stream of the attachment before. Without a grid it sends
// "grid_unsupported" and gives nothing. With a `gate`, the session's reader
// thread may send a frame right after input itself.
boost::asio::awaitable<std::unique_ptr<Attachment>> attach_grid(const std::shared_ptr<session::PtySession>& session,
                                                                std::optional<session::TermSize> size, bool scroll,
                                                                Lang lang, OutSender& out,
                                                                const std::shared_ptr<SocketGate>& gate = nullptr);

// Answers scrollback_request, search or copy_range from the attached
// session's grid (built on first use); "not_attached" without a session and
// "grid_only" when it can have no grid.
boost::asio::awaitable<void> answer_grid_request(const std::shared_ptr<session::PtySession>& attached,
                                                 const protocol::ClientMsg& msg, Lang lang, OutSender& out);

}  // namespace vk::ws
