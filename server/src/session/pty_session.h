#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "base/channels/watch.h"
#include "base/result.h"
#include "session/grid/grid_frame.h"
#include "session/grid_settings.h"
#include "session/id.h"
#include "session/pty.h"
#include "session/ring.h"
#include "session/term_size.h"

namespace vk::session {

namespace grid {
class GridState;
struct CtrlEvent;
}  // namespace grid

// What describes a session; only cols and rows change after creation.
struct SessionMeta {
    std::string name;
    std::string command;  // the program, then its arguments, joined by single spaces
    std::string cwd;
    std::optional<std::string> account_id;
    std::optional<std::uint32_t> pid;
    std::uint64_t created_at_ms = 0;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

struct SessionStatus {
    enum class State { Running, Exited };
    State state = State::Running;
    std::optional<std::uint32_t> code;    // exit status 0..255, 1 after a signal; absent when the wait failed
    std::optional<std::string> signal;    // never filled: the ending signal's name is not kept

    bool running() const { return state == State::Running; }
    static SessionStatus exited(std::optional<std::uint32_t> code) { return {State::Exited, code, std::nullopt}; }
    friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

// The bytes of one PTY read (1 to 65536) and the position of the first one.
struct Chunk {
    std::string data;
    std::uint64_t seq = 0;
};

using ChunkPtr = std::shared_ptr<const Chunk>;

// A client that may send a small piece of output itself, right after input
// (an echo), instead of waiting for its forwarder to be woken.
class OutputTap {
public:
    virtual ~OutputTap() = default;
    // Called on the reader thread before the chunk is broadcast; must not
    // block. The chunk is broadcast as well, whether taken or not; true when
    // taken: the tap's own receiver then need not be woken for it.
    virtual bool offer(const Chunk&) { return false; }
    // The same for a grid frame, called just before it is broadcast, with
    // the session's grid held: it must not call into the grid.
    virtual bool offer_frame(const grid::GridFrame&) { return false; }
};
using grid::GridFramePtr;
using CtrlEventPtr = std::shared_ptr<const grid::CtrlEvent>;

inline constexpr std::size_t kInputCapacity = 256;
inline constexpr std::size_t kOutputCapacity = 1024;
inline constexpr std::size_t kGridCapacity = 256;
inline constexpr std::size_t kCtrlCapacity = 64;

// What a raw attachment starts from, taken in one call. The receivers were
// subscribed before the replay was read, so no output after it is missed; a
// chunk whose seq + size is not beyond the replay's end is already in it.
struct RawSnapshot {
    channels::BroadcastReceiver<ChunkPtr> output;
    channels::WatchReceiver<SessionStatus> status_changes;
    RingSnapshot replay;
    SessionStatus status;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// What a grid attachment starts from, taken in one call. The receivers were
// subscribed before the first frame was built: every later change comes as a
// frame with a greater seq, and earlier ones are told apart by theirs.
struct GridSnapshot {
    std::shared_ptr<grid::GridState> grid;
    channels::BroadcastReceiver<GridFramePtr> frames;
    channels::BroadcastReceiver<CtrlEventPtr> ctrl;
    channels::WatchReceiver<SessionStatus> status_changes;
    grid::FirstFrame first;
    SessionStatus status;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

namespace detail {
struct SessionCore;
}

// One program in a pseudo-terminal. It outlives every connection: only kill()
// or the program's own exit ends it. A reader thread numbers the output, keeps
// the newest of it in the replay ring and broadcasts it; a writer thread feeds
// the input queue into the PTY. Every member is safe to call from any thread.
//
// An attachment starts from one call, snapshot_raw() or snapshot_grid(),
// which resizes, subscribes and reads in the order that loses and repeats
// nothing.
class PtySession {
public:
    // Takes over the PTY and starts both threads. Fails with "failed to spawn
    // reader thread" or "failed to spawn writer thread"; the child is then killed.
    // A held session reads no output until release_output() or its end.
    static Result<std::shared_ptr<PtySession>> spawn(SessionId id, pty::PtyHandles handles, SessionMeta meta,
                                                     std::size_t scrollback_bytes, GridSettings grid,
                                                     bool held = false);
    // The last handle gone kills the child, as kill() does; after the
    // program's own exit it leaves what the program left running.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Lets the reader of a held session start; safe to call more than once,
    // and a no-op for a session that was not held.
    void release_output();

    const SessionId& id() const { return id_; }
    SessionMeta meta() const;

    // The input queue (256 blocks) towards the writer thread. Await room with
    // channels::async_send (or session::write_input); once the writer has
    // ended, sends report Closed and the block is dropped.
    channels::QueueSender<std::string>& input() { return input_; }
    channels::SendStatus try_write_input(std::string&& block) { return input_.try_send(std::move(block)); }
    // Writes the block to the terminal at once when no earlier input is
    // queued or being written and the terminal takes it; what it does not
    // take goes into the queue. Never blocks. On Full, `block` holds what is
    // left to send, in order before anything the caller sends next.
    channels::SendStatus write_input_now(std::string& block);

    // Clamps each side to 1..1000. The same size again does nothing; a new size
    // opens a 500 ms window in which output does not count as activity.
    // Resizes from several threads take turns, so the terminal, the size
    // reported and the grid all end at the size asked for last.
    Status resize(std::uint16_t cols, std::uint16_t rows);
    // Ends the session without waiting: hangup to the program's process
    // group, then, after a grace for the program to end what it started,
    // SIGKILL for every process that still comes from the session, those
    // that left its group or its terminal's session included (see
    // session/ending.h). The exit is published once the program has gone,
    // or after four 50 ms checks; never fails.
    void kill();
    // kill() for many sessions at once; returns once all of them are over,
    // and every ending begun before too.
    static void kill_all(const std::vector<std::shared_ptr<PtySession>>& sessions);

    SessionStatus status() const;
    // Position of the next output byte: the number of bytes produced in all.
    std::uint64_t end_seq() const;
    RingSnapshot snapshot_since(std::uint64_t since) const;
    // Milliseconds since the epoch of the last output that counts as activity.
    std::uint64_t last_output_ms() const;

    // Offered each small chunk read soon after input, until it is gone. A
    // tap stands for one receiver of the output or the frames: one that took
    // what it was offered is not woken for it.
    void add_output_tap(std::weak_ptr<OutputTap> tap);

    // Receivers that see only what is sent after the call.
    channels::BroadcastReceiver<ChunkPtr> subscribe_output();
    channels::BroadcastReceiver<GridFramePtr> subscribe_grid();
    channels::BroadcastReceiver<CtrlEventPtr> subscribe_ctrl();
    // Positioned at the current status, which counts as seen.
    channels::WatchReceiver<SessionStatus> subscribe_status();

    bool grid_enabled() const;
    // The session's grid, built on first use in lazy mode; nothing when the
    // session can have no grid.
    std::shared_ptr<grid::GridState> ensure_grid();

    // Resizes to `size` if one is given (a failure is ignored: the snapshot
    // tells the real size), then subscribes to the output and the status and
    // reads the replay from `since`, the status and the size. Without a size
    // the session keeps the one it has when the snapshot is taken, not one
    // read earlier: a size read before would undo a resize made in between.
    RawSnapshot snapshot_raw(std::uint64_t since, std::optional<TermSize> size);
    // ensure_grid(), then as snapshot_raw() with the grid's frames and control
    // events and a first full frame, which is of the size the snapshot gives;
    // nothing when the session can have no grid. Building a lazy grid replays
    // the ring: blocking work.
    std::optional<GridSnapshot> snapshot_grid(std::optional<TermSize> size);

private:
    struct Passkey {};

public:
    PtySession(Passkey, SessionId id, SessionMeta meta, GridSettings grid);

private:
    // resize() with resize_mutex_ held.
    Status resize_in_turn(std::uint16_t cols, std::uint16_t rows);

    SessionId id_;
    // Held through a whole resize, and while a snapshot reads the size with
    // what it starts from, so that the two belong together.
    std::mutex resize_mutex_;
    mutable std::shared_mutex meta_mutex_;
    SessionMeta meta_;
    GridSettings grid_settings_;
    std::atomic<bool> grid_failed_{false};
    channels::QueueSender<std::string> input_;
    channels::BroadcastSender<ChunkPtr> output_;
    channels::BroadcastSender<GridFramePtr> grid_out_;
    channels::BroadcastSender<CtrlEventPtr> ctrl_;
    channels::WatchReceiver<SessionStatus> status_;
    std::shared_ptr<detail::SessionCore> core_;
};

}  // namespace vk::session
