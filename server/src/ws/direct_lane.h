#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "session/pty_session.h"
#include "ws/socket_gate.h"

namespace vk::ws {

// The position one attachment's stream has sent up to, shared by its
// forwarder and the session's reader thread, which sends a piece of output
// read right after input itself when it is the next one in the stream and
// nothing is queued or being written before it: the echo then skips the hop
// to an io thread. Guarded by the gate's lock.
class DirectLane : public session::OutputTap {
public:
    // `next`: where the stream's next message starts.
    DirectLane(std::shared_ptr<SocketGate> gate, std::uint64_t next) : gate_(std::move(gate)), next_(next) {}

    // No direct message goes after this returns: the attachment ends, or
    // its forwarder, whose receiver a message taken here would skip waking.
    void stop();

    // The forwarder's receive: `take(next)` takes what the forwarder sends
    // next and moves `next` past it; it gives true when the forwarder now
    // holds something to send (or repairs a lag), and the reader then sends
    // nothing until the forwarder's next take.
    template <class Take>
    void take(Take&& take) {
        gate_->locked([&] { holding_ = take(next_); });
    }

    // After a lag the stream goes on from `next`.
    void resynced(std::uint64_t next);

protected:
    // Sends `payload`, the stream's part from `at` up to `end`, if it is
    // next; true when it went.
    bool send_if_next(std::string_view payload, std::uint64_t at, std::uint64_t end);

private:
    std::shared_ptr<SocketGate> gate_;
    std::uint64_t next_;
    bool holding_ = false;
    bool stopped_ = false;
};

// A raw stream: positions are output bytes.
class RawLane final : public DirectLane {
public:
    using DirectLane::DirectLane;
    bool offer(const session::Chunk& chunk) override {
        return send_if_next(chunk.data, chunk.seq, chunk.seq + chunk.data.size());
    }
};

// A grid stream: positions are frame numbers, each frame one further than the
// last; a frame that is not the very next (another client's snapshot took a
// number in between) is left to the forwarder.
class GridLane final : public DirectLane {
public:
    GridLane(std::shared_ptr<SocketGate> gate, std::uint64_t next, bool scroll)
        : DirectLane(std::move(gate), next), scroll_(scroll) {}
    bool offer_frame(const session::grid::GridFrame& frame) override {
        return send_if_next(scroll_ && !frame.scrolled.empty() ? frame.scrolled : frame.bytes, frame.seq,
                            frame.seq + 1);
    }

private:
    bool scroll_;
};

}  // namespace vk::ws
