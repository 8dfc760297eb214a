#include "http/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/blocking.h"
#include "base/io_pool.h"
#include "base/log.h"
#include "base/text.h"
#include "http/auth.h"
#include "http/upgrade.h"

namespace vk::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

constexpr std::size_t kMaxBody = 2097152;
constexpr std::size_t kMaxHeader = 64 * 1024;
// How long accepting rests after it failed for want of descriptors or memory.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// At most this many waiting connections are refused in one go.
constexpr int kMaxRefusedAtOnce = 64;

bool out_of_descriptors(const boost::system::error_code& ec) {
    return ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system;
}
constexpr std::size_t kMaxDrain = 4 * kMaxBody;
constexpr auto kDrainTime = std::chrono::seconds(2);
// A request's head must arrive whole within this time, counted from when the
// connection became ready for it; otherwise a client that sends nothing, or a
// byte now and then, would hold a descriptor for ever. An upgraded WebSocket
// leaves this limit behind with its head.
constexpr auto kHeadTime = std::chrono::seconds(10);
// A body, too, must arrive within a bound, counted from the end of its head:
// this long, and one second more for every so many bytes it declares.
constexpr auto kBodyTime = std::chrono::seconds(10);
constexpr std::size_t kBodyBytesPerSecond = 128 * 1024;

std::chrono::steady_clock::duration body_time(std::optional<std::uint64_t> declared) {
    const std::uint64_t bytes = std::min<std::uint64_t>(declared.value_or(kMaxBody), kMaxBody);
    return kBodyTime + std::chrono::seconds(bytes / kBodyBytesPerSecond);
}

struct Conn;
using ConnList = std::list<std::weak_ptr<Conn>>;

struct Conn {
    explicit Conn(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    bool busy = false;  // touched only on the connection's strand
    bool gone = false;  // the stream was handed to an upgrade
    // Its place among the strangers while it is one (guarded by the
    // server's mutex): a connection that has not yet shown the token.
    std::optional<ConnList::iterator> stranger;
};

// The descriptors this process holds now.
std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// How many strangers may hold a connection at once: the descriptors left
// once the server is up, but a reserve, kept for the server's own users when
// strangers crowd in: their requests and WebSockets, the sessions'
// terminals, the data files.
std::size_t stranger_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    const std::size_t total = limit.rlim_cur;
    const std::size_t reserve = std::clamp<std::size_t>(total / 8, 32, 512) + open_descriptors();
    return total > reserve + 1 ? total - reserve : 1;
}

// The end of the request head in the bytes read so far, searching from
// `from` (the head's bytes must not be searched again as more arrive).
std::size_t head_end(std::string_view bytes, std::size_t from) {
    std::size_t at = bytes.find("\r\n\r\n", from);
    return at == std::string_view::npos ? 0 : at + 4;
}

// The first Authorization value exactly as sent. The parser drops the blanks
// that end a header value, but the token check compares the whole value, so
// a token followed by a space or a tab must not pass as the token. A value
// folded onto the next line keeps its line break, which no token holds.
std::optional<std::string> sent_authorization(std::string_view head) {
    std::size_t line = head.find("\r\n");
    while (line != std::string_view::npos && line + 2 < head.size()) {
        std::size_t start = line + 2;
        std::size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos || end == start) break;
        std::string_view field = head.substr(start, end - start);
        line = end;
        std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || text::ascii_lower(field.substr(0, colon)) != "authorization") continue;
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        std::string out(value);
        if (end + 2 < head.size() && (head[end + 2] == ' ' || head[end + 2] == '\t')) out += "\r\n";
        return out;
    }
    return std::nullopt;
}

Request to_request(const bhttp::request<bhttp::string_body>& raw, bool too_large,
                   const std::optional<std::string>& authorization) {
    Request r;
    r.method = std::string(raw.method_string());
    std::string_view target = raw.target();
    std::size_t q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    for (const auto& f : raw) {
        std::string name(f.name_string());
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        r.headers.emplace_back(std::move(name), std::string(f.value()));
    }
    if (authorization)
        for (auto& [name, value] : r.headers)
            if (name == "authorization") {
                value = *authorization;
                break;
            }
    r.body = raw.body();
    r.body_too_large = too_large;
    return r;
}

// The sanitizer build checks the type of an error category the first time an
// error code of it is made, and that check takes a pipe, two descriptors. A
// connection's read ends with codes of these categories; made once here, at
// the start, they are checked while descriptors are free. Otherwise the first
// client to hang up while all descriptors are taken stops the server.
void meet_error_categories() {
    const beast::error_code codes[] = {asio::error::eof, asio::error::connection_reset, beast::error::timeout,
                                       bhttp::error::end_of_stream};
    for (const beast::error_code& ec : codes) (void)ec.failed();
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Impl(IoPool& pool, std::shared_ptr<const Router> r, std::shared_ptr<const std::string> token)
        : pool(pool), io(pool.main()), acceptor(io), router(std::move(r)), token(std::move(token)) {
        hold_spare();
        meet_error_categories();
    }
    ~Impl() {
        if (spare >= 0) ::close(spare);
    }

    IoPool& pool;
    asio::io_context& io;
    // The accept loop and the closing of the listener run here, never at once.
    asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(io)};
    tcp::acceptor acceptor;
    // A descriptor held back for the moment all others are taken: it lets
    // the listener take waiting connections only to close them, so their
    // clients learn at once instead of waiting in the backlog.
    int spare = -1;
    std::shared_ptr<const Router> router;
    std::shared_ptr<const std::string> token;
    std::mutex mutex;
    ConnList conns;
    // Connections that have shown no token yet, oldest first. Past their
    // limit the oldest is let go for each that comes: a crowd of clients
    // that open connections and dawdle over their requests then wears only
    // itself out, and a request with the token still finds a descriptor.
    ConnList strangers;
    std::size_t max_strangers = std::numeric_limits<std::size_t>::max();
    std::size_t active = 0;
    bool stopping = false;
    std::function<void()> on_drained;

    void leave(Conn& c, ConnList::iterator it) {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex);
            conns.erase(it);
            forget_stranger(c);
            --active;
            if (stopping && active == 0) done = std::exchange(on_drained, nullptr);
        }
        if (done) asio::post(io, done);
    }

    // Under the mutex.
    void forget_stranger(Conn& c) {
        if (!c.stranger) return;
        strangers.erase(*c.stranger);
        c.stranger.reset();
    }

    // The connection showed the token: it is no longer let go for others.
    void trust(Conn& c) {
        std::lock_guard lock(mutex);
        forget_stranger(c);
    }

    // Under the mutex: takes the oldest stranger off the list, to be let go.
    std::shared_ptr<Conn> take_oldest_stranger() {
        while (!strangers.empty()) {
            std::shared_ptr<Conn> c = strangers.front().lock();
            strangers.pop_front();
            if (!c) continue;
            c->stranger.reset();
            return c;
        }
        return nullptr;
    }

    // Ends a connection, whatever it is doing: what it waits for fails, and
    // its coroutine ends. Run on the connection's own strand.
    static asio::awaitable<void> let_go(std::shared_ptr<Conn> c) {
        if (c->gone) co_return;
        beast::error_code ignored;
        c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        c->stream.socket().close(ignored);
        co_return;
    }

    void hold_spare() {
        if (spare < 0) spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    // Gives up the spare descriptor to take waiting connections and close
    // them, then holds it again. The listener is non-blocking, so this stops
    // when none is waiting.
    void refuse_waiting() {
        if (spare < 0 || !acceptor.is_open()) return;
        ::close(spare);
        spare = -1;
        for (int i = 0; i < kMaxRefusedAtOnce; ++i) {
            const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            ::close(fd);
        }
        hold_spare();
    }

    asio::awaitable<void> accept_loop() {
        auto self = shared_from_this();
        bool paused = false;
        for (;;) {
            // Nothing that owns a resource may be a temporary inside a co_await
            // expression: g++ 12 destroys such temporaries twice.
            auto strand = asio::make_strand(pool.next());
            tcp::socket socket(strand);
            beast::error_code ec;
            co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
                // That client gave up before it was taken; the next one is not affected.
                if (ec == asio::error::connection_aborted) continue;
                // Out of descriptors (or memory) the listener stays readable and
                // every retry fails at once: rest instead of spinning, and say so
                // once until accepting works again.
                if (!paused) log::warn("http", "accepting paused", {{"error", ec.message()}});
                paused = true;
                // The strangers' limit keeps a reserve; once something else
                // has taken that too, the waiting are turned away.
                if (out_of_descriptors(ec)) refuse_waiting();
                asio::steady_timer pause(io, kAcceptPause);
                beast::error_code ignored;
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                continue;
            }
            if (paused) log::info("http", "accepting again");
            paused = false;
            auto conn = std::make_shared<Conn>(std::move(socket));
            ConnList::iterator it;
            std::shared_ptr<Conn> going;
            {
                std::lock_guard lock(mutex);
                if (stopping) continue;
                it = conns.insert(conns.end(), conn);
                conn->stranger = strangers.insert(strangers.end(), conn);
                ++active;
                if (strangers.size() > max_strangers) going = take_oldest_stranger();
            }
            // The next connection is taken once this one's descriptor is
            // free: were the closes only queued, a machine short of cores
            // would accept faster than it closes, the connections let go
            // would still hold the descriptors the newcomers came in for,
            // and the reserve kept for the server's own users would go too.
            if (going) {
                const auto strand_of_going = going->stream.get_executor();
                asio::awaitable<void> closing = let_go(std::move(going));
                co_await asio::co_spawn(strand_of_going, std::move(closing), asio::use_awaitable);
            }
            asio::co_spawn(conn->stream.get_executor(), serve(conn, it), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<Conn> c, ConnList::iterator it) {
        auto self = shared_from_this();
        struct Leave {
            Impl* impl;
            Conn* c;
            ConnList::iterator it;
            ~Leave() { impl->leave(*c, it); }
        } leave_guard{this, c.get(), it};
        beast::flat_buffer buffer;
        for (;;) {
            c->busy = false;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
            }
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(kMaxHeader);
            parser.body_limit(kMaxBody);
            c->stream.expires_after(kHeadTime);
            beast::error_code hec;
            co_await read_head_bytes(c.get(), buffer, hec);
            std::optional<std::string> authorization;
            if (!hec) {
                std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
                if (std::size_t end = head_end(bytes, 0)) authorization = sent_authorization(bytes.substr(0, end));
                std::tuple<beast::error_code, std::size_t> header_read =
                    co_await bhttp::async_read_header(c->stream, buffer, parser, use_tuple);
                hec = std::get<0>(header_read);
            }
            c->stream.expires_never();
            // A declared length past the limit fails here, with the header
            // read: the route still answers it (413 from a JSON route).
            bool too_large = hec == bhttp::error::body_limit;
            if (hec && !too_large) {
                if (hec != bhttp::error::end_of_stream && hec != asio::error::operation_aborted &&
                    hec != asio::error::eof && hec != asio::error::connection_reset &&
                    hec != asio::error::bad_descriptor && hec != beast::error::timeout)
                    co_await write_error(c.get(), 400);
                break;
            }
            c->busy = true;
            Request req = to_request(parser.get(), too_large, authorization);
            if (carries_token(req, *token)) trust(*c);
            bool head = req.method == "HEAD";
            auto match = router->match(req.method, req.path);
            for (auto& [name, value] : match.params) req.params[name] = value;

            const bool body_coming = too_large || !parser.is_done();
            if (match.status == 200 && match.body_token) {
                if (auto refused = refuse_before_body(req, *match.body_token, *token)) {
                    bool written = co_await write_response(c.get(), *refused, parser.get().version(), false, head);
                    if (written && body_coming) co_await drain(c.get());
                    break;
                }
            }
            if (!too_large && !parser.is_done()) {
                const auto declared = parser.content_length();
                c->stream.expires_after(body_time(declared ? std::optional<std::uint64_t>(*declared) : std::nullopt));
                std::tuple<beast::error_code, std::size_t> body_read =
                    co_await bhttp::async_read(c->stream, buffer, parser, use_tuple);
                c->stream.expires_never();
                beast::error_code bec = std::get<0>(body_read);
                if (bec == bhttp::error::body_limit) {
                    too_large = true;
                } else if (bec == beast::error::timeout) {
                    // Cut off: the stream closed itself.
                    break;
                } else if (bec) {
                    co_await write_error(c.get(), 400);
                    break;
                }
            }
            req.body = std::move(parser.get().body());
            req.body_too_large = too_large;

            if (match.upgrade && too_large) {
                co_await write_error(c.get(), 400);
                break;
            }
            if (match.upgrade) {
                auto up = std::make_unique<UpgradeRequest>(
                    UpgradeRequest{std::move(c->stream), std::move(buffer), parser.release(), std::move(req)});
                c->gone = true;
                (*match.upgrade)(std::move(up));
                co_return;
            }

            Response res;
            if (match.status != 200) {
                res = empty_reply(match.status);
            } else {
                const Handler* h = match.handler;
                try {
                    auto job = [h, &req] { return (*h)(req); };
                    res = co_await run_blocking(job);
                } catch (const std::exception& e) {
                    log::error("http", "handler failed", {{"error", e.what()}});
                    res = text_reply(500, "internal error");
                }
            }
            bool keep = parser.get().keep_alive() && !too_large;
            {
                std::lock_guard lock(mutex);
                if (stopping) keep = false;
            }
            unsigned version = parser.get().version();
            bool written = co_await write_response(c.get(), res, version, keep, head);
            if (written && too_large) co_await drain(c.get());
            if (!written || !keep) break;
        }
        if (!c->gone) {
            beast::error_code ignored;
            c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            c->stream.socket().close(ignored);
        }
    }

    // Reads until the buffer holds a whole request head, or as much as a head
    // may take (the parser then refuses it), so its bytes can be seen before
    // the parser trims them. The error is left in `ec`: g++ 12 mishandles an
    // error code given back by a coroutine.
    asio::awaitable<void> read_head_bytes(Conn* c, beast::flat_buffer& buffer, beast::error_code& ec) {
        std::size_t searched = 0;
        for (;;) {
            std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
            if (head_end(bytes, searched) || bytes.size() > kMaxHeader) co_return;
            searched = bytes.size() < 3 ? 0 : bytes.size() - 3;
            beast::error_code read_ec;
            std::size_t n = co_await c->stream.async_read_some(buffer.prepare(4096),
                                                               asio::redirect_error(asio::use_awaitable, read_ec));
            buffer.commit(n);
            if (read_ec) {
                // What came before the end still goes to the parser, which
                // answers a request cut short as it always has.
                if (buffer.size() == 0 || read_ec == beast::error::timeout) ec = read_ec;
                co_return;
            }
        }
    }

    asio::awaitable<bool> write_response(Conn* c, const Response& r, unsigned version, bool keep,
                                         bool head) {
        bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(r.status), version};
        if (!r.content_type.empty()) res.set(bhttp::field::content_type, r.content_type);
        res.keep_alive(keep);
        res.body() = r.body;
        res.prepare_payload();
        if (r.status == 204) res.erase(bhttp::field::content_length);
        bhttp::response_serializer<bhttp::string_body> sr{res};
        beast::error_code ec;
        if (head) {
            std::tie(ec, std::ignore) = co_await bhttp::async_write_header(c->stream, sr, use_tuple);
        } else {
            std::tie(ec, std::ignore) = co_await bhttp::async_write(c->stream, sr, use_tuple);
        }
        co_return !ec;
    }

    // The body of a refused request may still be on its way, and a client
    // that reads the reply only once it has sent everything would lose the
    // reply to the reset of a close with unread data. So what comes is read
    // and dropped, for a bounded time and amount, before the socket closes.
    asio::awaitable<void> drain(Conn* c) {
        beast::error_code ignored;
        c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        c->stream.expires_after(kDrainTime);
        std::vector<char> sink(64 * 1024);
        std::size_t left = kMaxDrain;
        while (left > 0) {
            std::tuple<beast::error_code, std::size_t> read =
                co_await c->stream.async_read_some(asio::buffer(sink), use_tuple);
            if (std::get<0>(read)) break;
            left -= std::min(left, std::get<1>(read));
        }
        c->stream.expires_never();
    }

    asio::awaitable<void> write_error(Conn* c, int status) {
        Response bad = text_reply(status, "bad request");
        co_await write_response(c, bad, 11, false, false);
    }
};

Result<std::shared_ptr<HttpServer>> HttpServer::bind(IoPool& pool, const std::string& bind_text,
                                                     std::shared_ptr<const Router> router,
                                                     std::shared_ptr<const std::string> token) {
    auto impl = std::make_shared<Impl>(pool, std::move(router), std::move(token));
    std::string host = bind_text, port;
    if (auto colon = bind_text.rfind(':'); colon != std::string::npos) {
        host = bind_text.substr(0, colon);
        port = bind_text.substr(colon + 1);
    } else {
        return Error("invalid socket address");
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(pool.main());
    beast::error_code ec;
    auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) return Error("could not resolve to any address");
    beast::error_code last;
    for (const auto& entry : results) {
        tcp::acceptor& a = impl->acceptor;
        beast::error_code e;
        a.open(entry.endpoint().protocol(), e);
        if (!e) a.set_option(asio::socket_base::reuse_address(true), e);
        if (!e) a.bind(entry.endpoint(), e);
        if (!e) a.listen(asio::socket_base::max_listen_connections, e);
        // Refusing waiting connections takes them without waiting for one.
        if (!e) a.non_blocking(true, e);
        if (!e) return std::shared_ptr<HttpServer>(new HttpServer(impl));
        last = e;
        beast::error_code ignored;
        a.close(ignored);
    }
    return Error(last.message());
}

HttpServer::~HttpServer() = default;

Result<std::string> HttpServer::local_address() const {
    beast::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    if (ec) return Error(ec.message());
    std::string host = ep.address().to_string();
    if (ep.address().is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

void HttpServer::start() {
    // Counted now, when everything the server keeps open for itself is open.
    impl_->max_strangers = stranger_limit();
    asio::co_spawn(impl_->accept_strand, impl_->accept_loop(), asio::detached);
}

void HttpServer::shutdown(std::function<void()> done) {
    auto impl = impl_;
    std::vector<std::shared_ptr<Conn>> open;
    bool drained;
    {
        std::lock_guard lock(impl->mutex);
        impl->stopping = true;
        impl->on_drained = std::move(done);
        for (auto& w : impl->conns)
            if (auto c = w.lock()) open.push_back(c);
        drained = impl->active == 0;
    }
    asio::post(impl->accept_strand, [impl] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
    // Idle connections are waiting for a next request that will never be
    // served: close them. Busy ones close after their reply.
    for (auto& c : open)
        asio::post(c->stream.get_executor(), [c] {
            if (!c->busy && !c->gone) {
                beast::error_code ignored;
                c->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                c->stream.socket().close(ignored);
            }
        });
    if (drained) {
        std::function<void()> d;
        {
            std::lock_guard lock(impl->mutex);
            d = std::exchange(impl->on_drained, nullptr);
        }
        if (d) asio::post(impl->io, d);
    }
}

}  // namespace vk::http
