/*
 * Streams a session's screen to one client as numbered frames and answers single requests about
 * its history. `attach_grid` takes a snapshot, queues `attached` and the first frame, then spawns
 * `forward` and returns an `Attachment` holding the forwarder. `forward_loop` then sends frames
 * first, control events when no frame waits, and the exit last. Given a gate, a `GridLane` shares
 * the stream's position with the session's reader thread, which may then send a frame itself.
 * `answer_grid_request` works beside the stream and puts its replies straight on the outgoing
 * queue.
 */
#include "ws/grid_attach.h"

#include <algorithm>
#include <limits>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "base/blocking.h"
#include "base/channels/async.h"
#include "base/log.h"
#include "protocol/server_msg.h"
#include "session/grid/grid_state.h"
#include "session/pty_session.h"
#include "wire/control_messages.h"
#include "ws/connection.h"
#include "ws/direct_lane.h"
#include "ws/put.h"

namespace vk::ws {
namespace {

namespace asio = boost::asio;
using protocol::ClientMsg;
using protocol::ServerMsg;
using session::CtrlEventPtr;
using session::GridFramePtr;
using session::PtySession;
using session::SessionStatus;
using session::grid::CtrlEvent;
using session::grid::GridState;

// A frame with an empty `scrolled` goes out in its plain form even to a client that asked for
// scrolling.
asio::awaitable<Put> put_frame(Forwarder& f, OutSender& out, const GridFramePtr& frame, bool scroll) {
    Outgoing m = Outgoing::binary_view(frame, scroll && !frame->scrolled.empty() ? frame->scrolled : frame->bytes);
    Put p = co_await put(f, out, m);
    co_return p;
}

// A bell carries no text, so it leaves the switch for the common return at the end.
ServerMsg control_message(const CtrlEvent& e) {
    switch (e.kind) {
        case CtrlEvent::Kind::Title: return ServerMsg::Title{e.text};
        case CtrlEvent::Kind::Clipboard: return ServerMsg::Clipboard{std::string(wire::kClipboardStore), e.text};
        case CtrlEvent::Kind::Bell: break;
    }
    return ServerMsg::Bell{};
}

struct GridStreams {
    channels::BroadcastReceiver<GridFramePtr> frames;
    channels::BroadcastReceiver<CtrlEventPtr> ctrl;
    channels::WatchReceiver<SessionStatus> status;
};

// `last_seq` is the frame `attach_grid` has already queued. A pass sends at most one message and
// then starts over, which is what keeps frames ahead of control events.
asio::awaitable<void> forward_loop(Forwarder& f, GridState& grid, GridStreams& in, std::uint64_t last_seq, bool scroll,
                                   OutSender& out, GridLane* lane) {
    // Positions are the number of the frame to send next.
    std::uint64_t next_seq = last_seq + 1;
    for (;;) {
        // Checked on each pass, because the stream may have been stopped while a send or the wait
        // was suspended.
        if (f.stopped) co_return;
        GridFramePtr frame;
        channels::Received r;
        // With `next` at 8 and frames 6, 7 and 9 waiting, 6 and 7 are dropped, 9 is taken and
        // `next` becomes 10. A lag also gives true, which keeps the reader from sending until the
        // snapshot has gone out.
        auto take_next = [&](std::uint64_t& next) {
            // Frames built before the last one sent (the first or a later
            // full frame, or one the reader sent) are covered by it.
            do {
                r = in.frames.try_recv(frame);
            } while (r.value() && frame->seq < next);
            if (r.value()) next = frame->seq + 1;
            return r.value() || r.lagged();
        };
        // With a lane, the position that counts is the lane's own, read and moved under the gate's
        // lock; `next_seq` then only carries the new position after a lag.
        if (lane)
            lane->take(take_next);
        else
            take_next(next_seq);
        if (r.value()) {
            if (co_await put_frame(f, out, frame, scroll) != Put::Sent) co_return;
            continue;
        }
        if (r.lagged()) {
            log::debug("server::ws", "grid client lagged; resending snapshot", {{"skipped", std::to_string(r.missed)}});
            // The missed frames are gone from the receiver, so one full frame stands in for them.
            // If it is number 40, the stream goes on from 41 and older frames still waiting are
            // dropped by `take_next`.
            GridFramePtr full = grid.snapshot();
            next_seq = full->seq + 1;
            if (lane) lane->resynced(next_seq);
            if (co_await put_frame(f, out, full, scroll) != Put::Sent) co_return;
            continue;
        }
        if (r.closed()) co_return;

        CtrlEventPtr event;
        channels::Received c = in.ctrl.try_recv(event);
        if (c.value()) {
            ServerMsg msg = control_message(*event);
            // Only a stop ends the stream here, while a frame that was not sent ends it whatever
            // the reason.
            if (co_await put_text(f, out, msg) == Put::Stopped) co_return;
            continue;
        }
        // Lost titles, clipboard texts and bells are not made up for; the next pass reads on from
        // what is still there.
        if (c.lagged()) continue;
        if (c.closed()) co_return;

        // Nothing left to read. The reader thread sends the frames of the
        // program's last output before it publishes the exit, so the last
        // screen is already queued ahead of `exit`.
        SessionStatus now = in.status.borrow_and_mark();
        if (!now.running()) {
            ServerMsg exit = ServerMsg::Exit{now.code, now.signal};
            co_await put_text(f, out, exit);
            co_return;
        }
        // Nobody is left to publish an exit, so the stream ends without one.
        if (in.status.closed()) co_return;
        // It doesn't matter which of the three woke it, as the next pass tries them all again in
        // order. The last take found nothing, so the reader may send frames directly during this
        // wait.
        co_await channels::async_wait_any(in.frames, in.ctrl, in.status);
    }
}

// Runs detached after `attach_grid` has returned, so it owns its arguments; `forward_loop` can
// borrow them by reference because this coroutine outlives it.
asio::awaitable<void> forward(std::shared_ptr<Forwarder> self, std::shared_ptr<PtySession> session,
                              std::shared_ptr<GridState> grid, std::shared_ptr<GridStreams> in, std::uint64_t last_seq,
                              bool scroll, OutSender out, std::shared_ptr<GridLane> lane) {
    // Frames built before this take the plain form, which the client reads too.
    const GridState::ScrollWatch watch = scroll ? GridState::ScrollWatch(*grid) : GridState::ScrollWatch();
    // An abort surfaces as an exception from a wait. It is caught here so that the lane below is
    // still stopped.
    try {
        co_await forward_loop(*self, *grid, *in, last_seq, scroll, out, lane.get());
    } catch (const boost::system::system_error&) {
        // Aborted while waiting: the connection has moved on.
    }
    // A lane without its forwarder would take output nobody then wakes for.
    if (lane) lane->stop();
}

// Building a lazy grid replays the whole ring through the terminal engine:
// off the threads that stream sessions.
asio::awaitable<std::shared_ptr<GridState>> grid_of(const std::shared_ptr<PtySession>& session) {
    // The job holds its own pointer, which keeps the session alive while another thread works on
    // it.
    std::shared_ptr<PtySession> s = session;
    auto job = [s] { return s->ensure_grid(); };
    std::shared_ptr<GridState> grid = co_await run_blocking(job);
    co_return grid;
}

}  // namespace

// Gives null after sending the refusal when the session can have no grid; the caller then keeps
// its old attachment, whose stream it has already stopped.
asio::awaitable<std::unique_ptr<Attachment>> attach_grid(const std::shared_ptr<PtySession>& session,
                                                         std::optional<session::TermSize> size, bool scroll, Lang lang,
                                                         OutSender& out, const std::shared_ptr<SocketGate>& gate) {
    std::shared_ptr<PtySession> s = session;
    auto job = [s, size] { return s->snapshot_grid(size); };
    std::optional<session::GridSnapshot> start = co_await run_blocking(job);
    if (!start) {
        ServerMsg refusal = protocol::grid_unsupported_error(lang);
        co_await send(refusal, out);
        co_return nullptr;
    }
    const GridFramePtr first = start->first.frame;
    // Clamped, not cut off: 5000000000 lines are reported as 4294967295, where a plain cast would
    // give 705032704.
    const auto history_lines = static_cast<std::uint32_t>(
        std::min<std::size_t>(start->first.history_lines, std::numeric_limits<std::uint32_t>::max()));

    // Number, byte size and epoch describe the frame queued right after this, so nothing of this
    // stream may come between the two.
    ServerMsg reply = ServerMsg::Attached{session->id().hyphenated(),
                                          start->cols,
                                          start->rows,
                                          first->seq,
                                          start->first.replay_truncated,
                                          first->bytes.size(),
                                          std::string(start->status.running() ? wire::kStatusRunning
                                                                              : wire::kStatusExited),
                                          std::string(wire::kModeGrid),
                                          first->epoch,
                                          history_lines};
    co_await send(reply, out);
    // The first frame goes out plain whatever `scroll` says.
    Outgoing frame = Outgoing::binary_view(first, first->bytes);
    co_await channels::async_send(out, frame);

    // Shared with the coroutine, which goes on reading these after this function and `start` are
    // gone.
    auto in = std::make_shared<GridStreams>(
        GridStreams{std::move(start->frames), std::move(start->ctrl), std::move(start->status_changes)});
    auto forwarder = std::make_shared<Forwarder>();
    std::shared_ptr<GridLane> lane;
    if (gate) {
        // Offered only now: `attached` and the first frame are queued, so no
        // echo can overtake them.
        lane = std::make_shared<GridLane>(gate, first->seq + 1, scroll);
        session->add_output_tap(lane);
        // The callback has its own reference to the lane, since the local one is moved into
        // `forward` below.
        forwarder->stop_direct = [lane] { lane->stop(); };
    }
    auto ex = co_await asio::this_coro::executor;
    // Runs on the connection's own executor. The cancellation slot lives in the forwarder, which
    // both `forward` and the `Attachment` keep alive.
    asio::co_spawn(ex, forward(forwarder, session, start->grid, in, first->seq, scroll, out, std::move(lane)),
                   asio::bind_cancellation_slot(forwarder->cancel.slot(), asio::detached));
    co_return std::make_unique<Attachment>(session, std::move(forwarder));
}

// A raw attachment will do as well: `grid_of` asks the session for its grid whatever the stream's
// mode, and only a null grid is refused.
asio::awaitable<void> answer_grid_request(const std::shared_ptr<PtySession>& attached, const ClientMsg& msg,
                                          Lang lang, OutSender& out) {
    if (!attached) {
        ServerMsg refusal = protocol::not_attached_error(lang);
        co_await send(refusal, out);
        co_return;
    }
    std::shared_ptr<GridState> grid = co_await grid_of(attached);
    if (!grid) {
        ServerMsg refusal = protocol::grid_only_error(lang);
        co_await send(refusal, out);
        co_return;
    }
    // Answered on the blocking pool: a long history makes each of these a
    // walk over all of it, which must not hold up the connections that share
    // this thread.
    if (const auto* m = std::get_if<ClientMsg::ScrollbackRequest>(&msg.kind)) {
        // The job takes copies of the request's fields, as it runs on another thread.
        auto job = [grid, from = m->from_line, lines = m->lines] { return grid->scrollback(from, lines); };
        GridFramePtr frame = co_await run_blocking(job);
        // Without a frame the client gets no reply at all.
        if (!frame) co_return;
        Outgoing bytes = Outgoing::binary_view(frame, frame->bytes);
        co_await channels::async_send(out, bytes);
    } else if (const auto* m = std::get_if<ClientMsg::Search>(&msg.kind)) {
        // A missing direction, or one that is not the backward word, searches forward.
        const bool backward = m->direction && *m->direction == wire::kDirectionBackward;
        // Turning the matches into a reply is part of the job too, as there may be many.
        auto job = [grid, query = m->query, from = m->from_line, backward] {
            std::vector<session::grid::SearchMatch> found = grid->search(query, from, backward);
            ServerMsg::SearchResult result;
            result.matches.reserve(found.size());
            for (const auto& hit : found) result.matches.push_back({hit.line, hit.start, hit.end});
            return ServerMsg(std::move(result));
        };
        ServerMsg reply = co_await run_blocking(job);
        co_await send(reply, out);
    } else if (const auto* m = std::get_if<ClientMsg::CopyRange>(&msg.kind)) {
        auto job = [grid, c = *m] {
            return ServerMsg(
                ServerMsg::ClipboardData{grid->bounds_to_string(c.start_line, c.start_col, c.end_line, c.end_col)});
        };
        ServerMsg reply = co_await run_blocking(job);
        co_await send(reply, out);
    }
}

}  // namespace vk::ws
