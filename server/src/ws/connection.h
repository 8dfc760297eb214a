#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "messages/messages.h"
#include "protocol/client_msg.h"
#include "protocol/server_msg.h"
#include "session/term_size.h"
#include "ws/outgoing.h"
#include "ws/routes.h"

namespace vk::session {
class PtySession;
}

namespace vk::ws {

class Attachment;
class Resizes;
class SocketGate;

// Puts one control message on the outgoing queue, waiting for room; a closed
// queue (the writer has ended) discards it.
boost::asio::awaitable<void> send(const protocol::ServerMsg& message, OutSender& out);

// The features a client is offered in `welcome`.
std::vector<std::string> offered_features(const RouteState& state);

// One client's view of at most one session. Every call runs on the
// connection's strand, one client message at a time; the forwarder of the
// attachment runs on the same strand, so aborting it is immediate.
class Connection {
public:
    // With a gate, raw echoes may go to the socket without the queue.
    Connection(RouteState state, Lang lang, OutSender out, std::shared_ptr<SocketGate> gate = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Queues `welcome`; nothing is read or sent before it.
    boost::asio::awaitable<void> start();
    boost::asio::awaitable<void> on_text(const std::string& text);
    // Keystrokes for the attached session, handed over unchanged.
    boost::asio::awaitable<void> on_binary(std::string& bytes);
    // The connection ended: the stream stops and the session is let go,
    // untouched.
    void close();

private:
    boost::asio::awaitable<void> dispatch(protocol::ClientMsg& msg);
    boost::asio::awaitable<void> create(protocol::ClientMsg::Create& m);
    boost::asio::awaitable<void> attach(protocol::ClientMsg::Attach& m);
    // Replaces the attachment: the current stream stops before anything of
    // the next is read or sent; when the next cannot be made (no grid), the
    // session stays attached without a stream. `scroll`: a grid client that
    // reads scrolled-rows frames.
    boost::asio::awaitable<void> attach_to(const std::shared_ptr<session::PtySession>& session, bool grid,
                                           std::uint64_t since, std::optional<session::TermSize> size, bool scroll);
    boost::asio::awaitable<void> kill(const std::string& session_id);
    // Until the sizes asked for are in force.
    boost::asio::awaitable<void> settle_resizes();
    std::shared_ptr<session::PtySession> attached() const;

    RouteState state_;
    Lang lang_;
    OutSender out_;
    std::shared_ptr<SocketGate> gate_;
    std::unique_ptr<Attachment> attachment_;
    std::unique_ptr<Resizes> resizes_;  // made at the first resize
};

}  // namespace vk::ws
