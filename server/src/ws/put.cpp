/*
 * Queues a forwarder's message by trying a non-blocking send, sleeping while the queue is too long
 * and starting over from the stop flag.
 */
#include "ws/put.h"

#include "base/channels/async.h"

namespace vk::ws {

namespace asio = boost::asio;
using protocol::ServerMsg;

asio::awaitable<Put> put(Forwarder& f, OutSender& out, Outgoing& m, std::size_t below) {
    for (;;) {
        if (f.stopped) co_return Put::Stopped;
        if (out.is_closed()) co_return Put::Closed;
        // With `below` at 2, one queued message lets the send through and two make it wait.
        if (out.size() < below) {
            switch (out.try_send(std::move(m))) {
                case channels::SendStatus::Sent: co_return Put::Sent;
                case channels::SendStatus::Closed: co_return Put::Closed;
                // The next round sends `m` again, so a full queue must leave it intact.
                case channels::SendStatus::Full: break;
            }
        }
        auto shorter = channels::below(out, below);
        co_await channels::async_wait_any(shorter);
    }
}

asio::awaitable<Put> put_text(Forwarder& f, OutSender& out, const ServerMsg& msg) {
    Outgoing m = Outgoing::text(msg.to_text());
    Put p = co_await put(f, out, m);
    co_return p;
}

}  // namespace vk::ws
