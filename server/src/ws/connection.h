#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app_state.h"
#include "messages/messages.h"
#include "protocol/client_msg.h"
#include "protocol/server_msg.h"
#include "ws/outgoing.h"

namespace vk::session {
class PtySession;
}

namespace vk::ws {

struct Forwarder;

// Puts one control message on the outgoing queue, waiting for room; a closed
// queue (the writer has ended) discards it.
boost::asio::awaitable<void> send(const protocol::ServerMsg& message, OutSender& out);

// The features a client is offered in `welcome`.
std::vector<std::string> offered_features(const AppState& state);

// One client's view of at most one session. Every call runs on the
// connection's strand, one client message at a time; the forwarder of the
// attachment runs on the same strand, so aborting it is immediate.
class Connection {
public:
    Connection(AppState state, Lang lang, OutSender out);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Queues `welcome`; nothing is read or sent before it.
    boost::asio::awaitable<void> start();
    boost::asio::awaitable<void> on_text(const std::string& text);
    // Keystrokes for the attached session, handed over unchanged.
    boost::asio::awaitable<void> on_binary(std::string& bytes);
    // The connection ended: the forwarder stops and the session is let go,
    // untouched.
    void close();

    const std::shared_ptr<session::PtySession>& attached() const { return attached_; }

private:
    boost::asio::awaitable<void> dispatch(protocol::ClientMsg& msg);
    boost::asio::awaitable<void> create(protocol::ClientMsg::Create& m);
    boost::asio::awaitable<void> attach(protocol::ClientMsg::Attach& m);
    boost::asio::awaitable<void> kill(const std::string& session_id);
    void abort_forwarder();

    AppState state_;
    Lang lang_;
    OutSender out_;
    std::shared_ptr<session::PtySession> attached_;
    std::shared_ptr<Forwarder> forwarder_;
};

}  // namespace vk::ws
