/*
 * Drives a Beast WebSocket stream from the calling thread: each operation starts asynchronously,
 * then run_until runs the io_context until the handler sets its flag or the time is up. Handlers
 * therefore run only inside these calls, and a read left pending by a timeout can complete during
 * a later send. Its result then waits in read_done for next(), on which wait_end, next_json and
 * until_type build. Once ended is set, sends fail and next() gives nothing.
 */
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace vk::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct WsClient::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> stream{io};
    std::chrono::milliseconds deadline{0};
    bool open = false;
    // Set by a failed read or by drop(), and not cleared again. A failed read leaves open as it
    // was, so the two flags are checked together.
    bool ended = false;
    int status = 0;
    std::string body;
    beast::flat_buffer buffer;
    bool reading = false;
    std::optional<std::pair<beast::error_code, WsMessage>> read_done;
    std::size_t pongs = 0;

    // Runs handlers until done() holds; false when the deadline came first.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (!done()) {
            auto now = Clock::now();
            if (now >= end) return false;
            // An io_context that ran out of work stays stopped; without the restart the next run
            // would return at once.
            io.restart();
            // A count of 0 means either that the time ran out or that no work is left; stopped()
            // tells the second case.
            if (io.run_one_for(end - now) == 0 && io.stopped() && !done()) {
                // Nothing is pending that could ever make done() true.
                if (Clock::now() < end) return done();
            }
        }
        return true;
    }

    void start_read() {
        // Beast allows one read at a time. After a timeout the earlier read is still pending, and
        // the next call waits for that one.
        if (reading || ended) return;
        reading = true;
        stream.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            reading = false;
            WsMessage m;
            if (!ec) {
                m.binary = stream.got_binary();
                m.data = beast::buffers_to_string(buffer.data());
            }
            // async_read appends to the buffer, so without this the next message would begin with
            // the bytes of this one.
            buffer.consume(buffer.size());
            read_done.emplace(ec, std::move(m));
        });
    }

    void drop() {
        beast::error_code ignored;
        auto& sock = beast::get_lowest_layer(stream).socket();
        if (sock.is_open()) {
            sock.shutdown(tcp::socket::shutdown_both, ignored);
            // Closing makes pending operations complete with an error, but their handlers still
            // have to be run.
            sock.close(ignored);
        }
        open = false;
        ended = true;
        // A pending read must finish before the buffers it uses go away.
        run_until([this] { return !reading; }, std::chrono::seconds(5));
    }

    bool send(bool binary, std::string_view data) {
        if (!open || ended) return false;
        stream.binary(binary);
        bool done = false;
        beast::error_code ec;
        stream.async_write(asio::buffer(data.data(), data.size()), [&](beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        return finish_write(done, ec);
    }

    bool ping() {
        if (!open || ended) return false;
        bool done = false;
        beast::error_code ec;
        stream.async_ping({}, [&](beast::error_code e) {
            ec = e;
            done = true;
        });
        return finish_write(done, ec);
    }

    bool finish_write(bool& done, beast::error_code& ec) {
        if (!run_until([&] { return done; }, deadline)) {
            drop();
            // The handler refers to done and ec in the caller's frame, so it has to run before
            // that frame is gone.
            run_until([&] { return done; }, std::chrono::seconds(5));
            return false;
        }
        return !ec;
    }
};

WsClient::WsClient(std::uint16_t port, Options options) : impl_(std::make_unique<Impl>()) {
    Impl& c = *impl_;
    c.deadline = options.deadline;
    auto& sock = beast::get_lowest_layer(c.stream).socket();
    sock.open(tcp::v4());
    // The size has to be set before connecting, since TCP settles its window scaling in the
    // opening exchange; hence the socket is opened by hand above.
    if (options.receive_buffer > 0) sock.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    bool done = false;
    beast::error_code ec;
    sock.async_connect(ep, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!c.run_until([&] { return done; }, c.deadline) || ec) {
        ADD_FAILURE() << "connect failed: " << ec.message();
        c.drop();
        return;
    }
    Headers headers = options.headers;
    c.stream.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    c.stream.control_callback([&c](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ++c.pongs;
    });
    websocket::response_type res;
    done = false;
    c.stream.async_handshake(res, "127.0.0.1", options.target, [&](beast::error_code e) {
        ec = e;
        done = true;
    });
    if (!c.run_until([&] { return done; }, c.deadline)) {
        ADD_FAILURE() << "handshake timed out";
        c.drop();
        c.run_until([&] { return done; }, std::chrono::seconds(5));
        return;
    }
    c.status = static_cast<int>(res.result_int());
    c.body = res.body();
    // Not reported as a test failure: a declined upgrade, say with a 401, is an outcome tests look
    // at through refusal_status() and refusal_body().
    if (ec) {
        c.drop();
        return;
    }
    c.open = true;
}

WsClient::~WsClient() {
    if (impl_) impl_->drop();
}

bool WsClient::open() const { return impl_->open && !impl_->ended; }
int WsClient::refusal_status() const { return impl_->status; }
const std::string& WsClient::refusal_body() const { return impl_->body; }
bool WsClient::send_text(std::string_view text) { return impl_->send(false, text); }
bool WsClient::send_binary(std::string_view bytes) { return impl_->send(true, bytes); }
bool WsClient::send_ping() { return impl_->ping(); }
std::size_t WsClient::pongs() const { return impl_->pongs; }
bool WsClient::ended() const { return impl_->ended; }

std::optional<WsMessage> WsClient::next(std::chrono::milliseconds deadline) {
    Impl& c = *impl_;
    if (c.ended) return std::nullopt;
    // If a read already finished during a send, this starts the following one, and run_until
    // returns at once with the stored result. Messages keep their order, since the new handler
    // cannot run before read_done is emptied.
    c.start_read();
    if (!c.run_until([&] { return c.read_done.has_value(); }, deadline)) return std::nullopt;
    auto r = std::move(*c.read_done);
    c.read_done.reset();
    if (r.first) {
        c.ended = true;
        return std::nullopt;
    }
    return std::move(r.second);
}

bool WsClient::wait_end(std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    while (!impl_->ended) {
        auto now = Clock::now();
        if (now >= end) return false;
        // Messages are thrown away. Each round gets only the time left: with 20 s and a message
        // after 15 s, the next wait is 5 s.
        next(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
    }
    return true;
}

nlohmann::ordered_json WsClient::next_json(std::chrono::milliseconds deadline) {
    auto m = next(deadline);
    if (!m) {
        ADD_FAILURE() << "no message within the deadline";
        return nullptr;
    }
    if (m->binary) {
        ADD_FAILURE() << "binary message where a text was expected (" << m->data.size() << " bytes)";
        return nullptr;
    }
    auto j = nlohmann::ordered_json::parse(m->data, nullptr, false);
    if (j.is_discarded()) ADD_FAILURE() << "not JSON: " << m->data;
    return j;
}

nlohmann::ordered_json WsClient::until_type(std::string_view type, std::string* bytes,
                                            std::vector<nlohmann::ordered_json>* texts,
                                            std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    for (;;) {
        auto now = Clock::now();
        // One deadline covers the whole search, so a stream of other messages cannot prolong it.
        auto m = now < end ? next(std::chrono::duration_cast<std::chrono::milliseconds>(end - now)) : std::nullopt;
        if (!m) {
            ADD_FAILURE() << "no \"" << type << "\" message within the deadline";
            return nullptr;
        }
        if (m->binary) {
            if (bytes) *bytes += m->data;
            continue;
        }
        auto j = nlohmann::ordered_json::parse(m->data, nullptr, false);
        // Text that is not a JSON object, unparsable text included, cannot match and goes to texts
        // like any other type.
        if (j.is_object() && j.value("type", "") == type) return j;
        if (texts) texts->push_back(std::move(j));
    }
}

void WsClient::close() {
    Impl& c = *impl_;
    if (c.open && !c.ended) {
        bool done = false;
        c.stream.async_close(websocket::close_code::normal, [&](beast::error_code) { done = true; });
        // The close completes after the server's own close frame, so a server that does not answer
        // is cut off at the deadline.
        if (!c.run_until([&] { return done; }, c.deadline)) {
            c.drop();
            c.run_until([&] { return done; }, std::chrono::seconds(5));
        }
    }
    c.drop();
}

void WsClient::drop() { impl_->drop(); }

// Encoded so that a character such as & in the token does not end the query value early.
std::string ws_target(const std::string& token) { return "/ws?token=" + url_encode(token); }

WsClient::Options ws_options(const std::string& token) {
    WsClient::Options o;
    o.target = ws_target(token);
    return o;
}

}  // namespace vk::test
