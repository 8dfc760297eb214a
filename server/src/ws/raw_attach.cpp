#include "ws/raw_attach.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "base/channels/async.h"
#include "base/log.h"
#include "protocol/server_msg.h"
#include "session/pty_session.h"
#include "wire/control_messages.h"
#include "ws/connection.h"
#include "ws/direct_lane.h"
#include "ws/put.h"

namespace vk::ws {
namespace {

namespace asio = boost::asio;
using protocol::ServerMsg;
using session::ChunkPtr;
using session::PtySession;
using session::SessionStatus;

// The most one message carries. A forwarder that is behind sends what is
// waiting in few large messages rather than one per PTY read, so the server
// is never slower than a socket that keeps up.
constexpr std::size_t kMaxMessage = 1u << 20;
// Output is put on the queue only while it holds fewer messages than this:
// what waits for a slow client stays a few large messages, not a queue full
// of them, and a client that truly cannot keep up is found by the
// broadcast's lag report and resynchronised from the ring.
constexpr std::size_t kQueuedOutput = 2;

// What the chunks waiting in the receiver give past `sent`, joined into one
// message of at most about kMaxMessage bytes, and the receive that ended it:
// a value when the size bound did, else a lag, the end, or nothing more.
struct Gathered {
    Outgoing message;
    channels::Received end;
};

Gathered gather(channels::BroadcastReceiver<ChunkPtr>& output, std::uint64_t& sent) {
    Gathered g;
    g.message.binary = true;
    std::size_t bytes = 0;
    while (bytes < kMaxMessage) {
        ChunkPtr chunk;
        g.end = output.try_recv(chunk);
        if (!g.end.value()) break;
        std::optional<std::size_t> offset = unsent_offset(chunk->seq, chunk->data.size(), sent);
        if (!offset) continue;
        sent = chunk->seq + chunk->data.size();
        std::string_view piece(chunk->data);
        piece.remove_prefix(*offset);
        bytes += piece.size();
        g.message.append(std::move(chunk), piece);
    }
    return g;
}

asio::awaitable<void> forward_loop(Forwarder& f, PtySession& session, channels::BroadcastReceiver<ChunkPtr>& output,
                                   channels::WatchReceiver<SessionStatus>& status, std::uint64_t sent, OutSender& out,
                                   RawLane* lane) {
    for (;;) {
        if (f.stopped) co_return;
        Gathered g;
        auto gather_next = [&](std::uint64_t& next) {
            g = gather(output, next);
            sent = next;
            return !g.message.pieces.empty() || g.end.lagged();
        };
        if (lane)
            lane->take(gather_next);
        else
            gather_next(sent);
        const channels::Received r = g.end;
        const bool sending = !g.message.pieces.empty();
        if (sending && co_await put(f, out, g.message, kQueuedOutput) != Put::Sent) co_return;
        if (r.lagged()) {
            log::warn("server::ws", "client lagged; resyncing from ring", {{"skipped", std::to_string(r.missed)}});
            session::RingSnapshot replay = session.snapshot_since(sent);
            // The bytes that follow start at `from`, later than `sent` when the
            // ring had already dropped some: the client can count from there.
            ServerMsg resync = ServerMsg::Resync{replay.from, replay.truncated};
            if (co_await put_text(f, out, resync) == Put::Stopped) co_return;
            sent = replay.from + replay.bytes.size();
            if (!replay.bytes.empty()) {
                auto held = std::make_shared<const std::string>(std::move(replay.bytes));
                Outgoing m = Outgoing::binary_view(held, *held);
                if (co_await put(f, out, m) == Put::Stopped) co_return;
            }
            if (lane) lane->resynced(sent);
            continue;
        }
        if (r.closed()) co_return;
        // More may have come while the message waited for room.
        if (sending || r.value()) continue;

        // Nothing left to read. The reader thread broadcasts every chunk
        // before it publishes the exit, so seeing the exit only now means
        // the program's last words have all been queued ahead of it.
        SessionStatus now = status.borrow_and_mark();
        if (!now.running()) {
            ServerMsg exit = ServerMsg::Exit{now.code, now.signal};
            co_await put_text(f, out, exit);
            co_return;
        }
        if (status.closed()) co_return;
        co_await channels::async_wait_any(output, status);
    }
}

asio::awaitable<void> forward(std::shared_ptr<Forwarder> self, std::shared_ptr<PtySession> session,
                              channels::BroadcastReceiver<ChunkPtr> output,
                              channels::WatchReceiver<SessionStatus> status, std::uint64_t sent, OutSender out,
                              std::shared_ptr<RawLane> lane) {
    try {
        co_await forward_loop(*self, *session, output, status, sent, out, lane.get());
    } catch (const boost::system::system_error&) {
        // Aborted while waiting: the connection has moved on.
    }
    // A lane without its forwarder would take output nobody then wakes for.
    if (lane) lane->stop();
}

}  // namespace

std::optional<std::size_t> unsent_offset(std::uint64_t seq, std::size_t size, std::uint64_t sent) {
    std::uint64_t end = seq + size;
    if (end <= sent) return std::nullopt;
    return seq >= sent ? 0 : static_cast<std::size_t>(sent - seq);
}

asio::awaitable<std::unique_ptr<Attachment>> attach_raw(const std::shared_ptr<PtySession>& session, std::uint64_t since,
                                                        std::optional<session::TermSize> size, OutSender& out,
                                                        const std::shared_ptr<SocketGate>& gate) {
    session::RawSnapshot start = session->snapshot_raw(since, size);
    session::RingSnapshot& replay = start.replay;
    const std::uint64_t end = replay.from + replay.bytes.size();

    ServerMsg reply = ServerMsg::Attached{session->id().hyphenated(),
                                          start.cols,
                                          start.rows,
                                          end,
                                          replay.truncated,
                                          replay.bytes.size(),
                                          std::string(start.status.running() ? wire::kStatusRunning
                                                                             : wire::kStatusExited),
                                          std::string(wire::kModeRaw),
                                          0,
                                          0};
    co_await send(reply, out);
    if (!replay.bytes.empty()) {
        auto held = std::make_shared<const std::string>(std::move(replay.bytes));
        Outgoing block = Outgoing::binary_view(held, *held);
        co_await channels::async_send(out, block);
    }

    auto forwarder = std::make_shared<Forwarder>();
    std::shared_ptr<RawLane> lane;
    if (gate) {
        // Offered only now: `attached` and the replay are queued, so no
        // echo can overtake them.
        lane = std::make_shared<RawLane>(gate, end);
        session->add_output_tap(lane);
        forwarder->stop_direct = [lane] { lane->stop(); };
    }
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex,
                   forward(forwarder, session, std::move(start.output), std::move(start.status_changes), end, out,
                           std::move(lane)),
                   asio::bind_cancellation_slot(forwarder->cancel.slot(), asio::detached));
    co_return std::make_unique<Attachment>(session, std::move(forwarder));
}

}  // namespace vk::ws
