#pragma once

// What the grid hands out, in a header small enough for the session layer:
// its frames and the values that travel with them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/channels/broadcast.h"

namespace vk::session::grid {

// One encoded frame as every grid watcher of a session shares it.
struct GridFrame {
    std::string bytes;
    // The same change for a client that takes scrolls, when the screen
    // scrolled: the scroll, then only the rows it does not account for.
    // Empty when `bytes` serves every client.
    std::string scrolled;
    std::uint64_t seq = 0;
    std::uint32_t epoch = 0;
    // The output position the grid had been fed up to: the frame shows the
    // screen after exactly that much of the session's output.
    std::uint64_t output_position = 0;
};
using GridFramePtr = std::shared_ptr<const GridFrame>;
using FrameSender = channels::BroadcastSender<GridFramePtr>;
// Called with a frame about to be broadcast; gives how many of its receivers
// it reached by other means, which are then not woken for it.
using FrameOffer = std::function<std::size_t(const GridFrame&)>;

// While output keeps coming, the watchers are sent a frame at most this
// often: the changes in between gather into the next one. Output after a
// quiet spell, such as a keystroke's echo, goes out at once.
using FrameClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kFrameGather{5};

// Output the grid did not see when it was new, replayed from the ring.
struct Replay {
    std::uint64_t from = 0;  // the output position of the first byte
    std::string bytes;
    bool truncated = false;  // the ring had already dropped output
};

// What an attach shows first: a full frame and, from the same moment, whether
// the replay was cut short and how many history lines the grid holds.
struct FirstFrame {
    GridFramePtr frame;
    bool replay_truncated = false;
    std::size_t history_lines = 0;
};

}  // namespace vk::session::grid
