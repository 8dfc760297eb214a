/*
 * Changes to a stream's position and flags run under the gate's lock, so the forwarder and the
 * reader thread cannot both claim the same output.
 */
#include "ws/direct_lane.h"

namespace vk::ws {

void DirectLane::stop() {
    gate_->locked([this] { stopped_ = true; });
}

void DirectLane::resynced(std::uint64_t next) {
    gate_->locked([&] { next_ = next; });
}

bool DirectLane::send_if_next(std::string_view payload, std::uint64_t at, std::uint64_t end) {
    return gate_->try_send_binary(payload, [&] {
        // With `next_` at 120, a piece starting at 100 or 130 is refused and left to the
        // forwarder.
        if (stopped_ || holding_ || next_ != at) return false;
        next_ = end;
        return true;
    });
}

}  // namespace vk::ws
