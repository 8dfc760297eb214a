#pragma once

// Where the session meets its server-side grid. The session owns the slot and
// calls these at the points where a grid takes part; the grid module gives
// them their work. Every call is safe from any thread: the grid locks itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "session/pty_session.h"
#include "session/ring.h"

namespace vk::session::grid_link {

struct BuildParams {
    std::uint16_t cols = 1;  // at least 1
    std::uint16_t rows = 1;
    std::size_t history_lines = 0;
    channels::QueueSender<std::string> input;  // for the terminal's replies
    channels::BroadcastSender<CtrlEventPtr> ctrl;
};

// A new grid, or nothing.
std::shared_ptr<grid::GridState> build(BuildParams params);
// The lazy build's replay: `install` makes the grid visible to the reader
// thread and gives the ring's content, or nothing when another grid won the
// slot (false). The reader thread's next bytes wait for the replay to finish.
bool replay_ring(grid::GridState& grid, const std::function<std::optional<RingSnapshot>()>& install);
// The reader thread's step: feed the bytes read at output position `seq`
// and, when someone watches, send the damage frame, or hold it back while
// output keeps coming: then flush() is due at the time given. `raw_watchers`:
// the read went to raw attachments, whose own terminals answer the program's
// queries. `after_input`: the program was sent input since the last read.
// `offer` is handed the frame that goes out at once, if one does, before it
// is broadcast.
std::optional<grid::FrameClock::time_point> feed(grid::GridState& grid, std::uint64_t seq, std::string_view bytes,
                                                 bool raw_watchers, bool after_input,
                                                 channels::BroadcastSender<GridFramePtr>& frames,
                                                 const grid::FrameOffer& offer);
// Sends the frame held back, if any.
void flush(grid::GridState& grid, channels::BroadcastSender<GridFramePtr>& frames);
// Resize the terminal; watchers get the new screen as a full frame at once.
void resize(grid::GridState& grid, std::uint16_t cols, std::uint16_t rows,
            channels::BroadcastSender<GridFramePtr>& frames);
// What a grid attachment shows first.
grid::FirstFrame first_frame(grid::GridState& grid);

}  // namespace vk::session::grid_link
