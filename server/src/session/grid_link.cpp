#include "session/grid_link.h"

#include "session/grid/grid_state.h"

namespace vk::session::grid_link {

std::shared_ptr<grid::GridState> build(BuildParams params) {
    grid::GridEventProxy proxy(std::move(params.input), std::move(params.ctrl), params.cols, params.rows);
    return std::make_shared<grid::GridState>(params.cols, params.rows, params.history_lines, std::move(proxy));
}

std::unique_lock<std::mutex> lock(grid::GridState& grid) { return std::unique_lock(grid.mutex()); }

void replay(grid::GridState& grid, std::uint64_t from, std::string_view bytes, bool truncated) {
    grid.replay(from, bytes, truncated);
}

void feed(grid::GridState& grid, std::uint64_t seq, std::string_view bytes, bool raw_watchers,
          channels::BroadcastSender<GridFramePtr>& frames) {
    std::lock_guard lock(grid.mutex());
    // One answer per query: a raw client's terminal answers what it is shown,
    // so the grid answers only output that no raw attachment received.
    grid.set_answering(!raw_watchers);
    grid.advance_at(seq, bytes);
    // Frames are built only for watchers; the grid keeps up either way, so a
    // later attach starts from the current screen.
    if (frames.receiver_count() == 0) return;
    if (GridFramePtr frame = grid.damage_frame()) frames.send(std::move(frame));
}

void resize(grid::GridState& grid, std::uint16_t cols, std::uint16_t rows,
            channels::BroadcastSender<GridFramePtr>& frames) {
    std::lock_guard lock(grid.mutex());
    grid.resize(cols, rows);
    // Sent now rather than with the next output: the program may not redraw,
    // and an attach's own full frame would otherwise stand in for it.
    if (frames.receiver_count() == 0) return;
    if (GridFramePtr frame = grid.damage_frame()) frames.send(std::move(frame));
}

}  // namespace vk::session::grid_link
