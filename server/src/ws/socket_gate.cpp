/*
 * Decides under one mutex whether a direct message may go out ahead of the connection's queue, and
 * writes it before letting the mutex go. Because take(), written() and close() need the same
 * mutex, none of them can slip between that decision and the bytes. The turn is a second lock that
 * outlives the call when a message goes out only in part. The stream's closing functions shut the
 * gate first and touch the socket afterwards.
 */
#include "ws/socket_gate.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace vk::ws {

void SocketGate::open(int fd, OutSender out, FlushTail flush) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    out_ = std::move(out);
    flush_ = std::move(flush);
}

void SocketGate::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool SocketGate::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

channels::RecvStatus SocketGate::take(OutReceiver& rx, Outgoing& into) {
    std::lock_guard lock(mutex_);
    const channels::RecvStatus got = rx.try_recv(into);
    // Marked under the lock that covered the receive, or a direct send could find the queue empty
    // while its last message is still unwritten.
    if (got == channels::RecvStatus::Received) in_hand_ = true;
    return got;
}

void SocketGate::written() {
    std::lock_guard lock(mutex_);
    in_hand_ = false;
}

std::size_t frame_header(std::uint64_t size, bool binary, unsigned char (&out)[10]) {
    out[0] = binary ? 0x82 : 0x81;  // the final and only frame of the message
    if (size < 126) {
        out[1] = static_cast<unsigned char>(size);
        return 2;
    }
    if (size <= 0xffff) {
        // Lengths go high byte first: 300 is 0x012c, giving 126, 0x01, 0x2c, while 65536 needs the
        // ten-byte form.
        out[1] = 126;
        out[2] = static_cast<unsigned char>(size >> 8);
        out[3] = static_cast<unsigned char>(size);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>(size >> (8 * (7 - i)));
    return 10;
}

bool SocketGate::try_send_binary(std::string_view payload, const std::function<bool()>& claim) {
    std::lock_guard lock(mutex_);
    if (closed_ || fd_ < 0 || in_hand_ || !out_ || out_->size() > 0) return false;
    // Waiting here could deadlock, since the stream's writes call close(), which needs the mutex,
    // while holding the turn.
    std::optional<Turn> turn = turn_.try_lock();
    if (!turn || !claim()) return false;

    unsigned char header[10];
    const std::size_t header_size = frame_header(payload.size(), true, header);
    std::string frame;
    frame.reserve(header_size + payload.size());
    frame.append(reinterpret_cast<const char*>(header), header_size);
    frame.append(payload);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The connection is failing; its reading side ends it.
            return true;
        }
        break;
    }
    // This runs with the mutex held, so the callback must not call the gate's locking methods on
    // this thread.
    if (done < frame.size()) flush_(frame.substr(done), std::move(*turn));
    return true;
}

void give_up(boost::asio::ip::tcp::socket& s) {
    boost::beast::error_code ignored;
    // The last descriptor to close then resets the connection instead of
    // waiting to send what a client that does not read will never take.
    s.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    s.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

void beast_close_socket(GatedStream& s) {
    // Waits out a direct send in progress, so none can use the descriptor number after it is
    // closed.
    s.gate().close();
    give_up(s.tcp().socket());
    boost::beast::error_code ignored;
    s.tcp().socket().close(ignored);
}

void teardown(boost::beast::role_type role, GatedStream& s, boost::beast::error_code& ec) {
    s.gate().close();
    boost::beast::websocket::teardown(role, s.tcp().socket(), ec);
}

}  // namespace vk::ws
