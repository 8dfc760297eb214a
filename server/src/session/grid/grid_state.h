#pragma once

// A session's server-side screen: the terminal engine fed with the session's
// output, and the frames a grid client is sent of it (frame_format.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/grid/encode.h"
#include "session/grid/events.h"
#include "session/grid/grid_frame.h"
#include "vt/terminal.h"

namespace vk::session::grid {

namespace vt = ::vk::vt;

// A search hit: the line (negative for history) and the byte offsets of the
// match in the line's text, end exclusive.
struct SearchMatch {
    std::int32_t line = 0;
    std::uint16_t start = 0;
    std::uint16_t end = 0;
    friend bool operator==(const SearchMatch&, const SearchMatch&) = default;
};

// Safe to call from any thread: every member takes the grid's own lock, so
// the session's reader thread, its resize and the WebSocket layer's requests
// never see it half changed. Line numbers: 0 is the top screen line, -1 the
// newest history line. Line and column values from clients may be anything;
// they are clamped to the grid and computed in 64 bits.
class GridState {
public:
    GridState(std::uint16_t columns, std::uint16_t rows, std::size_t history_lines, GridEventProxy proxy);
    GridState(const GridState&) = delete;
    GridState& operator=(const GridState&) = delete;

    // Feeds output as it is read.
    void advance(std::string_view bytes);
    // Feeds the part of the output from `position` on that the grid has not
    // seen yet, so that a replay of the ring and the live feed that overlaps
    // it never repeat or lose a byte.
    void advance_at(std::uint64_t position, std::string_view bytes);
    // The reader thread's step: advance_at, with the program's queries
    // answered or not (set_answering); then, when anyone watches `frames`,
    // the damage frame goes there, unless one went out less than
    // kFrameGather before `now`: the frame is then held back and gives the
    // time at which flush() is to send it. `after_input`: the program was
    // sent input since the last feed, and what it answers, a keystroke's
    // echo above all, is never held back. Frames are built only for
    // watchers; the grid keeps up either way, so a later attach starts from
    // the screen.
    // `offer`, when given, is handed the frame that goes out at once, if one
    // does, just before it is broadcast and with the grid still held: a
    // watcher that sends it itself then has it before any later frame, and
    // when every watcher did, no forwarder is woken for it.
    std::optional<FrameClock::time_point> feed(std::uint64_t position, std::string_view bytes, bool answering,
                                               FrameSender& frames, bool after_input = false,
                                               FrameClock::time_point now = FrameClock::now(),
                                               const FrameOffer& offer = {});
    // Sends the frame feed() held back, if there is one.
    void flush(FrameSender& frames, FrameClock::time_point now = FrameClock::now());
    // Replays old output from `position` (a lazy build from the ring): its
    // queries were answered and its events announced when it was new, so
    // neither happens again. `truncated`: the ring had already dropped output.
    void replay(std::uint64_t position, std::string_view bytes, bool truncated);
    // A lazy build in one hold of the lock: `install` makes the grid visible
    // to the live feed and gives what to replay, or nothing when the grid is
    // not wanted after all (false). The live feed's next bytes wait until the
    // replay is done, so none of them comes before the output it follows.
    bool replay_from(const std::function<std::optional<Replay>()>& install);
    // The output position the grid has been fed up to.
    std::uint64_t fed_to() const;

    // A full frame of the screen for one client. When the watchers are up to
    // date it is the point the next changes are counted from; while a frame
    // is held back for them, their next frame still carries every row
    // changed since their last one.
    GridFramePtr snapshot();
    // snapshot() with what an attach reports beside it.
    FirstFrame first_frame();
    // A full frame when one is due (first frame, after a resize), else the
    // rows that changed since the last frame, else nothing.
    GridFramePtr damage_frame();
    // Up to `lines` history rows from `from_line` towards the screen, or
    // nothing when there is no history or no line in range.
    GridFramePtr scrollback(std::int64_t from_line, std::int64_t lines);
    // Forward: the lines below `from_line` to the bottom of the screen.
    // Backward: the lines above `from_line` up to the oldest history line.
    std::vector<SearchMatch> search(std::string_view query, std::int64_t from_line, bool backward) const;
    // The text between two cells, both included; points outside the grid are
    // moved to its first or last cell.
    std::string bounds_to_string(std::int64_t start_line, std::int64_t start_column, std::int64_t end_line,
                                 std::int64_t end_column) const;

    // The next frame is a full one; size queries report the new size. A
    // snapshot for one client counts as that full frame, so whoever else
    // watches must be sent a frame right after the resize: given `frames`,
    // it goes there at once, since the program may not redraw.
    void resize(std::uint16_t columns, std::uint16_t rows);
    void resize(std::uint16_t columns, std::uint16_t rows, FrameSender& frames);
    void set_replay_truncated();
    // Whether the program's queries are answered by the grid (see GridEventProxy).
    void set_answering(bool answering);

    // While one of these lives, damage frames carry their compact scrolled
    // form as well (GridFrame::scrolled); without one it is not built.
    class ScrollWatch {
    public:
        ScrollWatch() = default;
        // `grid` outlives the watch.
        explicit ScrollWatch(GridState& grid);
        ScrollWatch(ScrollWatch&& other) noexcept : grid_(std::exchange(other.grid_, nullptr)) {}
        ScrollWatch& operator=(ScrollWatch&&) = delete;
        ~ScrollWatch();

    private:
        GridState* grid_ = nullptr;
    };

    std::uint64_t seq() const;
    std::uint32_t epoch() const { return epoch_; }
    bool replay_truncated() const;
    std::size_t history_lines() const;
    std::uint16_t columns() const;
    std::uint16_t rows() const;
    // The engine itself, for tests that compare it with a model while
    // nothing else touches the grid.
    const vt::Terminal& terminal() const { return terminal_; }

private:
    // Everything below runs with mutex_ held.
    void feed_unlocked(std::uint64_t position, std::string_view bytes);
    void replay_unlocked(std::uint64_t position, std::string_view bytes, bool truncated);
    void resize_unlocked(std::uint16_t columns, std::uint16_t rows);
    GridFramePtr damage_frame_unlocked();
    void send_damage(FrameSender& frames, FrameClock::time_point now, const FrameOffer& offer = {});
    // Each screen row's hash and its cells up to the last that is not a
    // default blank (what a frame writes of it).
    struct RowHashes {
        std::vector<std::uint64_t> hashes;
        std::vector<std::uint16_t> used;
    };
    RowHashes hash_screen();
    void keep_hashes(RowHashes rows);
    GridFramePtr client_frame();
    GridFramePtr build_full();
    GridFramePtr full_frame(RowHashes rows);
    GridFramePtr finish(const FrameBuilder& builder, std::int32_t base_line, const FrameBuilder* scrolled = nullptr);
    FrameBuilder scrolled_rows(const RowHashes& rows);
    // What a frame tells besides its rows: the trailer and the flags.
    struct Status {
        GridFrameTrailer trailer;
        std::uint8_t flags = 0;
        friend bool operator==(const Status&, const Status&) = default;
    };
    Status status() const;
    std::uint8_t frame_flags() const;

    mutable std::mutex mutex_;
    std::size_t scroll_watchers_ = 0;
    GridEventProxy proxy_;
    vt::Terminal terminal_;
    std::vector<std::uint64_t> row_hashes_;
    std::vector<std::uint16_t> row_used_;  // beside each hash: the cells it covers
    // Rows the watchers' next frame carries whatever their hash says: they
    // changed while a frame was held back and a client was shown them.
    std::vector<bool> resend_;
    std::uint64_t seq_ = 0;
    const std::uint32_t epoch_;
    bool force_full_ = true;
    bool replay_truncated_ = false;
    std::uint64_t fed_to_ = 0;
    // The status the watchers were last sent: a frame without changed rows
    // still goes out when the cursor or a mode moved.
    Status sent_status_;
    // When the watchers were last sent a frame, and whether changes since
    // then wait for flush().
    FrameClock::time_point last_sent_{};
    bool held_ = false;
    mutable vt::Line scratch_;
};

}  // namespace vk::session::grid
