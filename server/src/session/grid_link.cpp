/*
 * Passes the session's calls on to a grid and keeps no state of its own. A new grid is filled from
 * the ring by replay_ring or from live output by feed; when feed returns a time, flush is due
 * then.
 */
#include "session/grid_link.h"

#include "session/grid/grid_state.h"

namespace vk::session::grid_link {

std::shared_ptr<grid::GridState> build(BuildParams params) {
    // The sizes are plain integers, so they can still be read below after both senders are moved
    // out.
    grid::GridEventProxy proxy(std::move(params.input), std::move(params.ctrl), params.cols, params.rows);
    return std::make_shared<grid::GridState>(params.cols, params.rows, params.history_lines, std::move(proxy));
}

bool replay_ring(grid::GridState& grid, const std::function<std::optional<RingSnapshot>()>& install) {
    // `install` runs under the grid's non-recursive lock, so it must not call the grid's locking
    // members.
    return grid.replay_from([&]() -> std::optional<grid::Replay> {
        std::optional<RingSnapshot> ring = install();
        if (!ring) return std::nullopt;
        return grid::Replay{ring->from, std::move(ring->bytes), ring->truncated};
    });
}

std::optional<grid::FrameClock::time_point> feed(grid::GridState& grid, std::uint64_t seq, std::string_view bytes,
                                                 bool raw_watchers, bool after_input,
                                                 channels::BroadcastSender<GridFramePtr>& frames,
                                                 const grid::FrameOffer& offer) {
    // One answer per query: a raw client's terminal answers what it is shown,
    // so the grid answers only output that no raw attachment received.
    return grid.feed(seq, bytes, !raw_watchers, frames, after_input, grid::FrameClock::now(), offer);
}

void flush(grid::GridState& grid, channels::BroadcastSender<GridFramePtr>& frames) { grid.flush(frames); }

void resize(grid::GridState& grid, std::uint16_t cols, std::uint16_t rows,
            channels::BroadcastSender<GridFramePtr>& frames) {
    // Without `frames`, watchers would not see the new size until a later frame.
    grid.resize(cols, rows, frames);
}

grid::FirstFrame first_frame(grid::GridState& grid) { return grid.first_frame(); }

}  // namespace vk::session::grid_link
