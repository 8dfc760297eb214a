#include "ws/socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "base/channels/async.h"
#include "base/log.h"
#include "base/memory.h"
#include "http/auth.h"
#include "http/query.h"
#include "ws/connection.h"
#include "ws/socket_gate.h"

namespace vk::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kKeptReadBuffer = 1u << 20;
// A frame the client does not take within this time ends the connection:
// the layer waits as long for a client that has gone silent. Reading
// clients take a frame in moments; this is for one that stopped reading but
// goes on sending, which the layer would never give up on.
constexpr auto kWriteTime = std::chrono::seconds(300);
constexpr auto kWriteCheck = std::chrono::seconds(10);
using Clock = std::chrono::steady_clock;

struct Socket {
    explicit Socket(beast::tcp_stream s) : gate(std::make_shared<SocketGate>()), ws(std::move(s), gate) {}
    beast::tcp_stream& tcp() { return ws.next_layer().tcp(); }
    std::shared_ptr<SocketGate> gate;
    websocket::stream<GatedStream> ws;
    std::atomic<bool> closing{false};  // the connection task has ended; the writer stops
};

// Writes the rest of a direct message the socket did not take whole, holding
// the socket's turn until it is out.
asio::awaitable<void> write_tail(std::shared_ptr<Socket> sock, std::shared_ptr<std::string> tail,
                                 std::shared_ptr<SocketGate::Turn> turn) {
    std::tuple<beast::error_code, std::size_t> written =
        co_await asio::async_write(sock->tcp(), asio::buffer(*tail), use_tuple);
    (void)written;
    turn->release();
}

// What the layer itself would refuse: not a WebSocket opening handshake it
// can answer.
bool acceptable_upgrade(const bhttp::request<bhttp::string_body>& raw) {
    return websocket::is_upgrade(raw) && raw.count(bhttp::field::host) > 0 &&
           raw.count(bhttp::field::sec_websocket_key) > 0 && raw[bhttp::field::sec_websocket_version] == "13";
}

asio::awaitable<void> write_refusal(beast::tcp_stream& stream, const http::Response& r, unsigned version) {
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), version};
    if (!r.content_type.empty()) res.set(bhttp::field::content_type, r.content_type);
    res.keep_alive(false);
    res.body() = r.body;
    res.prepare_payload();
    std::tuple<beast::error_code, std::size_t> written = co_await bhttp::async_write(stream, res, use_tuple);
    (void)written;
    beast::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
}

// The sending half: a copy of the connection's descriptor, written at once
// while the socket takes what comes, and through a socket object of the
// writer's reactor only while the client is slow to take it. Registered with
// that reactor for good, the copy would wake the writer's thread for every
// message the client sends (the reactor watches it for reading too): one more
// thread woken for each keystroke.
class WriterSocket {
public:
    WriterSocket(int fd, tcp protocol, asio::any_io_executor ex) : fd_(fd), protocol_(protocol), ex_(std::move(ex)) {}
    ~WriterSocket() { close(); }
    WriterSocket(const WriterSocket&) = delete;
    WriterSocket& operator=(const WriterSocket&) = delete;

    // Writes every byte of `buffers`, on the writer's strand.
    asio::awaitable<beast::error_code> write(const std::vector<asio::const_buffer>& buffers) {
        std::size_t done = 0;
        const std::size_t total = asio::buffer_size(buffers);
        while (done < total) {
            const ssize_t n = send_now(buffers, done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                co_return beast::error_code(errno, boost::system::system_category());
            break;
        }
        if (done == total) co_return beast::error_code{};
        // The client is slow to take it: the reactor waits for room.
        beast::error_code ec;
        tcp::socket waiting(ex_);
        waiting.assign(protocol_, fd_, ec);
        if (ec) co_return ec;
        // Handed back however the wait ends, the descriptor still this one's.
        struct Lent {
            tcp::socket& s;
            ~Lent() {
                beast::error_code ignored;
                if (s.is_open()) (void)s.release(ignored);
            }
        } lent{waiting};
        beast::buffers_suffix<std::vector<asio::const_buffer>> rest(buffers);
        rest.consume(done);
        std::tuple<beast::error_code, std::size_t> written = co_await asio::async_write(waiting, rest, use_tuple);
        co_return std::get<0>(written);
    }

    // Gives up on the connection under every descriptor (see give_up()).
    void give_up() {
        const linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        ::shutdown(fd_, SHUT_RDWR);
    }

    void close() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    // One non-blocking send of what is left from `done` on.
    ssize_t send_now(const std::vector<asio::const_buffer>& buffers, std::size_t done) const {
        iovec iov[kMostPieces];
        std::size_t count = 0, skip = done;
        for (const asio::const_buffer& b : buffers) {
            if (skip >= b.size()) {
                skip -= b.size();
                continue;
            }
            iov[count].iov_base = const_cast<char*>(static_cast<const char*>(b.data()) + skip);
            iov[count].iov_len = b.size() - skip;
            skip = 0;
            if (++count == kMostPieces) break;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        return ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    static constexpr std::size_t kMostPieces = 64;
    int fd_;
    tcp protocol_;
    asio::any_io_executor ex_;
};

// The sending half on a copy of the connection's descriptor, written on
// `ex`; nothing when no descriptor is left.
std::shared_ptr<WriterSocket> writer_socket(Socket& sock, const asio::any_io_executor& ex) {
    tcp::socket& s = sock.tcp().socket();
    beast::error_code ec;
    const tcp::endpoint local = s.local_endpoint(ec);
    if (ec) return nullptr;
    const int fd = ::fcntl(s.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::make_shared<WriterSocket>(fd, local.protocol(), ex);
}

// The writer's state as its watch sees it; touched only on the writer's strand.
struct WriteWatch {
    explicit WriteWatch(const asio::any_io_executor& ex) : timer(ex) {}
    asio::steady_timer timer;
    // Since when the writer has been waiting to write the frame in hand.
    std::optional<Clock::time_point> writing_since;
    bool done = false;
};

// Gives up on the connection once one frame has waited for the client longer
// than kWriteTime. A timer armed for every frame would cost a flood of small
// frames two system calls each; this one wakes now and then.
asio::awaitable<void> watch_writes(std::shared_ptr<WriteWatch> watch, std::shared_ptr<WriterSocket> out) {
    for (;;) {
        watch->timer.expires_after(kWriteCheck);
        std::tuple<beast::error_code> waited = co_await watch->timer.async_wait(use_tuple);
        if (std::get<0>(waited) || watch->done) co_return;
        if (watch->writing_since && Clock::now() - *watch->writing_since > kWriteTime) {
            log::info("server::ws", "websocket given up: the client takes nothing");
            out->give_up();
            co_return;
        }
    }
}

// Owns the sending half: drains the queue in order, one message per frame,
// the pieces of a message gathered into one write. It writes through a
// socket object of its own, most often on another thread than the
// connection's (the writer pool): sending output, floods above all, is most
// of a connection's work, and the connection's thread must be free for the
// keystrokes it reads. Each frame is written whole under the socket's turn,
// as the WebSocket layer writes its control frames, so the two never mix.
// Its end closes the queue, so producers stop waiting for room.
asio::awaitable<void> write_loop(std::shared_ptr<Socket> sock, std::shared_ptr<WriterSocket> out, OutReceiver rx,
                                 std::shared_ptr<WriteWatch> watch) {
    std::vector<asio::const_buffer> buffers;
    unsigned char header[10];
    for (;;) {
        Outgoing next;
        const channels::RecvStatus got = sock->gate->take(rx, next);
        if (got == channels::RecvStatus::Closed || sock->closing) break;
        if (got == channels::RecvStatus::Empty) {
            co_await channels::async_wait_any(rx);
            continue;
        }
        buffers.clear();
        buffers.emplace_back(header, frame_header(next.size(), next.binary, header));
        for (const Outgoing::Piece& p : next.pieces) buffers.emplace_back(p.bytes.data(), p.bytes.size());
        // The wait for the turn counts: the rest of a direct message may be
        // what the client does not take.
        watch->writing_since = Clock::now();
        std::optional<SocketGate::Turn> turn = sock->gate->turn().try_lock();
        if (!turn) turn = co_await channels::async_lock(sock->gate->turn());
        // Nothing may follow a close frame.
        if (sock->gate->closed()) break;
        const beast::error_code failed = co_await out->write(buffers);
        watch->writing_since.reset();
        turn->release();
        sock->gate->written();
        if (failed) break;
    }
    watch->done = true;
    watch->timer.cancel();
    rx.close();
    out->close();
}

// Arguments by reference: g++ 12 destroys by-value arguments of a co_awaited
// call twice.
asio::awaitable<void> handle_socket(const std::shared_ptr<Socket>& sock, const RouteState& state, Lang lang) {
    auto ex = sock->ws.get_executor();
    const asio::any_io_executor writer_ex =
        state.writers ? asio::any_io_executor(asio::make_strand(state.writers->next())) : asio::any_io_executor(ex);
    std::shared_ptr<WriterSocket> out = writer_socket(*sock, writer_ex);
    if (!out) {
        log::warn("server::ws", "websocket closed: no descriptor left for its output");
        sock->gate->close();
        beast::error_code ignored;
        sock->tcp().socket().close(ignored);
        co_return;
    }
    auto queue = channels::bounded_queue<Outgoing>(kOutgoingCapacity);
    OutSender tx = std::move(queue.first);
    std::weak_ptr<Socket> weak = sock;
    sock->gate->open(sock->tcp().socket().native_handle(), tx, [weak, ex](std::string tail, SocketGate::Turn turn) {
        std::shared_ptr<Socket> s = weak.lock();
        if (!s) return;
        asio::co_spawn(ex,
                       write_tail(s, std::make_shared<std::string>(std::move(tail)),
                                  std::make_shared<SocketGate::Turn>(std::move(turn))),
                       asio::detached);
    });
    auto watch = std::make_shared<WriteWatch>(writer_ex);
    asio::co_spawn(writer_ex, watch_writes(watch, out), asio::detached);
    asio::co_spawn(writer_ex, write_loop(sock, out, std::move(queue.second), watch), asio::detached);

    Connection conn(state, lang, tx, sock->gate);
    co_await conn.start();
    beast::flat_buffer buffer;
    for (;;) {
        std::tuple<beast::error_code, std::size_t> read = co_await sock->ws.async_read(buffer, use_tuple);
        if (std::get<0>(read)) break;
        std::string data = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        // One big message must not pin its size for the connection's life.
        if (buffer.capacity() > kKeptReadBuffer) buffer.shrink_to_fit();
        if (sock->ws.got_text())
            co_await conn.on_text(data);
        else
            co_await conn.on_binary(data);
        // What a large message was parsed or cut into is freed in blocks
        // small enough for the heaps to keep.
        if (data.size() >= memory::kOwnMappingFrom) memory::release_soon();
    }
    conn.close();
    // What is still queued is dropped, and no close frame of our own is sent.
    sock->closing = true;
    tx.close();
    sock->gate->close();
    beast::error_code ignored;
    auto& s = sock->tcp().socket();
    s.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    s.close(ignored);
    log::debug("server::ws", "websocket closed");
}

asio::awaitable<void> upgrade(RouteState state, std::unique_ptr<http::UpgradeRequest> up) {
    const http::Request& req = up->request;
    unsigned version = up->raw.version();
    auto query = http::take_token_query(req);
    if (!query) {
        http::Response refusal = std::move(query).refusal();
        co_await write_refusal(up->stream, refusal, version);
        co_return;
    }
    Lang lang = http::take_lang(req);
    if (!acceptable_upgrade(up->raw)) {
        // The layer answers a handshake it cannot take with its own refusal.
        auto sock = std::make_shared<Socket>(std::move(up->stream));
        std::tuple<beast::error_code> refused = co_await sock->ws.async_accept(up->raw, use_tuple);
        (void)refused;
        beast::error_code ignored;
        sock->gate->close();
        sock->tcp().socket().close(ignored);
        co_return;
    }

    log::info("server", "websocket upgrade requested",
              {{"has_auth_header", req.header("authorization") ? "true" : "false"},
               {"has_query_token", query->token ? "true" : "false"}});
    if (auto refused = http::check_token(req, &*query, *state.auth_token, http::TokenForm::HeaderOrQuery)) {
        log::warn("server", "websocket auth failed");
        co_await write_refusal(up->stream, *refused, version);
        co_return;
    }

    auto sock = std::make_shared<Socket>(std::move(up->stream));
    sock->tcp().expires_never();
    // An echo is one small message: it must not wait for the acknowledgement
    // of what went before it.
    beast::error_code no_delay_failed;
    sock->tcp().socket().set_option(asio::ip::tcp::no_delay(true), no_delay_failed);
    sock->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // One frame per message: output is already gathered into messages of a
    // bounded size.
    sock->ws.auto_fragment(false);
    std::tuple<beast::error_code> accepted = co_await sock->ws.async_accept(up->raw, use_tuple);
    if (std::get<0>(accepted)) {
        beast::error_code ignored;
        sock->gate->close();
        sock->tcp().socket().close(ignored);
        co_return;
    }
    up.reset();
    co_await handle_socket(sock, state, lang);
}

}  // namespace

void ws_handler(const RouteState& state, std::unique_ptr<http::UpgradeRequest> up) {
    auto ex = up->stream.get_executor();
    asio::co_spawn(ex, upgrade(state, std::move(up)), asio::detached);
}

}  // namespace vk::ws
