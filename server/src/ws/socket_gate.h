#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "base/channels/async.h"
#include "base/channels/async_mutex.h"
#include "ws/outgoing.h"

namespace vk::ws {

// Who writes to one WebSocket's TCP socket, and in which order. The writer
// task sends the connection's queue, framing each message itself; the
// WebSocket layer writes its control frames (pong, close); a session's reader
// thread may also send a small binary message itself (an echo), when nothing
// is queued or being written before it, which saves the echo the hop to an io
// thread. Every write holds the socket's turn, so the bytes of two messages
// never mix; a direct message the socket does not take whole keeps the turn
// until an io thread has written the rest.
class SocketGate {
public:
    using Turn = channels::AsyncMutex::Guard;
    // Writes what a direct message left unsent, then lets the turn go.
    using FlushTail = std::function<void(std::string tail, Turn turn)>;

    SocketGate() = default;
    SocketGate(const SocketGate&) = delete;
    SocketGate& operator=(const SocketGate&) = delete;

    // Direct messages may go to `fd` from now on, while `out` is empty and
    // nothing taken from it is still being written.
    void open(int fd, OutSender out, FlushTail flush);
    // No direct message is written after this returns: called before the
    // socket is shut down or closed, and when a close frame goes out.
    void close();
    // Nothing may be written any more: a close frame went out, or the
    // connection is ending.
    bool closed();

    // The writer task's receive: a message taken counts as ahead of any
    // direct one until written() is called.
    channels::RecvStatus take(OutReceiver& rx, Outgoing& into);
    void written();

    channels::AsyncMutex& turn() { return turn_; }

    // Sends `payload` as one binary message now, if the socket is open,
    // nothing is queued, being written or holding the turn, and `claim`
    // (called under the gate's lock) agrees that these bytes are next in
    // their stream. True when the message went, whole or with its rest
    // handed to an io thread; it then counts as sent.
    bool try_send_binary(std::string_view payload, const std::function<bool()>& claim);

    // Runs `f` under the gate's lock, the one a claim runs under: for what a
    // stream shares with the direct path, so that a claim never sees it half
    // changed.
    template <class F>
    decltype(auto) locked(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)();
    }

private:
    std::mutex mutex_;
    int fd_ = -1;
    bool closed_ = false;
    bool in_hand_ = false;
    std::optional<OutSender> out_;
    FlushTail flush_;
    channels::AsyncMutex turn_;
};

// The header of an unmasked, unfragmented WebSocket message of `size` bytes,
// binary or text, as a server sends it; gives its length (2, 4 or 10).
std::size_t frame_header(std::uint64_t size, bool binary, unsigned char (&out)[10]);

// The TCP stream under the WebSocket layer: every write the layer makes
// (pongs, pings, the close frame) is written whole while it holds the
// socket's turn, so other messages fall only between frames.
class GatedStream {
public:
    using executor_type = boost::beast::tcp_stream::executor_type;

    GatedStream(boost::beast::tcp_stream stream, std::shared_ptr<SocketGate> gate)
        : stream_(std::move(stream)), gate_(std::move(gate)) {}
    ~GatedStream() {
        if (gate_) gate_->close();
    }
    GatedStream(GatedStream&&) = default;

    executor_type get_executor() noexcept { return stream_.get_executor(); }
    boost::beast::tcp_stream& tcp() { return stream_; }
    SocketGate& gate() { return *gate_; }

    template <class MutableBuffers, class Handler>
    auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
        return stream_.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class ConstBuffers, class Handler>
    auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
        return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
            [this](auto done, const ConstBuffers& b) {
                // A free turn is taken here and the write starts at once: a
                // coroutine for it would first be posted, one more hand-off
                // between threads for every message.
                if (std::optional<SocketGate::Turn> turn = gate_->turn().try_lock()) {
                    note_close_frame(b);
                    auto ex = boost::asio::get_associated_executor(done, stream_.get_executor());
                    boost::asio::async_write(
                        stream_, b,
                        boost::asio::bind_executor(ex, [turn = std::move(*turn), done = std::move(done)](
                                                           boost::beast::error_code ec, std::size_t n) mutable {
                            // Let go before the layer hears of it: its next write may start
                            // from inside the handler.
                            turn.release();
                            std::move(done)(ec, n);
                        }));
                    return;
                }
                boost::asio::co_spawn(
                    stream_.get_executor(), write_whole(b),
                    [done = std::move(done)](std::exception_ptr e,
                                             std::pair<boost::beast::error_code, std::size_t> r) mutable {
                        if (e) r = {boost::asio::error::operation_aborted, 0};
                        std::move(done)(r.first, r.second);
                    });
            },
            handler, buffers);
    }

private:
    // A close frame (final, opcode 8; the handshake's answer starts with
    // 'H') is the last thing on the socket.
    template <class ConstBuffers>
    void note_close_frame(const ConstBuffers& buffers) {
        unsigned char first = 0;
        if (boost::asio::buffer_copy(boost::asio::buffer(&first, 1), buffers) == 1 && first == 0x88) gate_->close();
    }

    template <class ConstBuffers>
    boost::asio::awaitable<std::pair<boost::beast::error_code, std::size_t>> write_whole(ConstBuffers buffers) {
        std::optional<SocketGate::Turn> turn = gate_->turn().try_lock();
        if (!turn) turn = co_await channels::async_lock(gate_->turn());
        note_close_frame(buffers);
        auto [ec, n] =
            co_await boost::asio::async_write(stream_, buffers, boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return std::pair{ec, n};
    }

    boost::beast::tcp_stream stream_;
    std::shared_ptr<SocketGate> gate_;
};

// Ends the TCP connection under every descriptor of its socket, dropping what
// is still unsent, for a client the server gives up on. Closing one
// descriptor alone would leave the connection open through the writer's copy,
// with the writer blocked for as long as the client does not read.
void give_up(boost::asio::ip::tcp::socket& s);

// The WebSocket layer ends the stream through these: no direct message after.
// It closes the socket when it gives up on the client (a close handshake or
// a silence that ran out of time, a bad frame it could not answer), so the
// close gives up on the connection under every descriptor.
void beast_close_socket(GatedStream& s);
void teardown(boost::beast::role_type role, GatedStream& s, boost::beast::error_code& ec);
template <class Handler>
void async_teardown(boost::beast::role_type role, GatedStream& s, Handler&& handler) {
    s.gate().close();
    boost::beast::websocket::async_teardown(role, s.tcp().socket(), std::forward<Handler>(handler));
}

}  // namespace vk::ws
