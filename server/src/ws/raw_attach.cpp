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
#include "ws/connection.h"
#include "ws/put.h"

namespace vk::ws {
namespace {

namespace asio = boost::asio;
using protocol::ServerMsg;
using session::ChunkPtr;
using session::PtySession;
using session::SessionStatus;

asio::awaitable<void> forward_loop(Forwarder& f, PtySession& session, channels::BroadcastReceiver<ChunkPtr>& output,
                                   channels::WatchReceiver<SessionStatus>& status, std::uint64_t sent,
                                   OutSender& out) {
    for (;;) {
        if (f.stopped) co_return;
        ChunkPtr chunk;
        channels::Received r = output.try_recv(chunk);
        if (r.value()) {
            std::optional<std::size_t> offset = unsent_offset(chunk->seq, chunk->data.size(), sent);
            if (!offset) continue;
            sent = chunk->seq + chunk->data.size();
            std::string_view bytes(chunk->data);
            bytes.remove_prefix(*offset);
            Outgoing m = Outgoing::binary_view(chunk, bytes);
            Put p = co_await put(f, out, m);
            if (p != Put::Sent) co_return;
            continue;
        }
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
            continue;
        }
        if (r.closed()) co_return;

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
                              channels::WatchReceiver<SessionStatus> status, std::uint64_t sent, OutSender out) {
    try {
        co_await forward_loop(*self, *session, output, status, sent, out);
    } catch (const boost::system::system_error&) {
        // Aborted while waiting: the connection has moved on.
    }
}

}  // namespace

std::optional<std::size_t> unsent_offset(std::uint64_t seq, std::size_t size, std::uint64_t sent) {
    std::uint64_t end = seq + size;
    if (end <= sent) return std::nullopt;
    return seq >= sent ? 0 : static_cast<std::size_t>(sent - seq);
}

asio::awaitable<std::unique_ptr<Attachment>> attach_raw(const std::shared_ptr<PtySession>& session, std::uint64_t since,
                                                        std::uint16_t cols, std::uint16_t rows, OutSender& out) {
    session::RawSnapshot start = session->snapshot_raw(since, cols, rows);
    session::RingSnapshot& replay = start.replay;
    const std::uint64_t end = replay.from + replay.bytes.size();

    ServerMsg reply = ServerMsg::Attached{session->id().hyphenated(),
                                          start.cols,
                                          start.rows,
                                          end,
                                          replay.truncated,
                                          replay.bytes.size(),
                                          start.status.running() ? "running" : "exited",
                                          "raw",
                                          0,
                                          0};
    co_await send(reply, out);
    if (!replay.bytes.empty()) {
        auto held = std::make_shared<const std::string>(std::move(replay.bytes));
        Outgoing block = Outgoing::binary_view(held, *held);
        co_await channels::async_send(out, block);
    }

    auto forwarder = std::make_shared<Forwarder>();
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, forward(forwarder, session, std::move(start.output), std::move(start.status_changes), end, out),
                   asio::bind_cancellation_slot(forwarder->cancel.slot(), asio::detached));
    co_return std::make_unique<Attachment>(session, std::move(forwarder));
}

}  // namespace vk::ws
