/*
 * Keeps a session's terminal fed with output and encodes its screen, history and searches for
 * clients. Changes are found by comparing line hashes with a baseline, the state the watchers were
 * last sent: row_hashes_, row_used_, resend_ and sent_status_, together with the engine's damage
 * marks. A damage frame moves that baseline forward, and so does a client's full frame unless
 * changes are being held back. Methods that take mutex_ hand over to helpers that expect it held,
 * so sequence numbers follow the order in which the screen states were captured.
 */
#include "session/grid/grid_state.h"

#include <algorithm>

#include "session/grid/row_hash.h"
#include "session/grid/scroll_match.h"
#include "wire/utf8.h"

namespace vk::session::grid {

// The terminal's callback captures this, so the object must stay at its address. A zero dimension
// becomes 1, and the proxy is then given the size the terminal really has, since it was built
// separately with the caller's numbers.
GridState::GridState(std::uint16_t columns, std::uint16_t rows, std::size_t history_lines, GridEventProxy proxy)
    : proxy_(std::move(proxy)),
      terminal_(vt::TerminalConfig{std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1),
                                       history_lines},
                [this](vt::Event&& e) { proxy_.send_event(std::move(e)); }),
      epoch_(wire::kEpoch) {
    proxy_.set_size(terminal_.columns(), terminal_.screen_lines());
    terminal_.reset_damage();
}

// For output that carries no position: it is taken to follow directly on what was fed before, so
// nothing is skipped as already seen.
void GridState::advance(std::string_view bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(mutex_);
    terminal_.feed(bytes);
    fed_to_ += bytes.size();
}

// Feeds only the part the grid has not seen. With fed_to_ at 100, 30 bytes at position 90 end at
// 120, so the first 10 are skipped and 20 are fed. A chunk ending at or before fed_to_ does
// nothing; one starting beyond it is fed whole and the gap is passed over.
void GridState::feed_unlocked(std::uint64_t position, std::string_view bytes) {
    const std::uint64_t end = position + bytes.size();
    if (end <= fed_to_) return;
    const std::uint64_t seen = fed_to_ > position ? fed_to_ - position : 0;
    terminal_.feed(bytes.substr(static_cast<std::size_t>(seen)));
    fed_to_ = end;
}

void GridState::advance_at(std::uint64_t position, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    feed_unlocked(position, bytes);
}

// Expects the lock held. Without receivers no frame is built, so the hashes and damage marks stay
// as they were and the changes remain to be found by a later frame.
void GridState::send_damage(FrameSender& frames, FrameClock::time_point now, const FrameOffer& offer) {
    held_ = false;
    // Counted under the lock, after the change: an attach that subscribes
    // later takes its first frame after this one and so sees the change.
    if (frames.receiver_count() == 0) return;
    if (GridFramePtr frame = damage_frame_unlocked()) {
        if (offer) {
            // The membership mark is taken before the offer, so that the count of receivers
            // reached can be related to the subscribers there were at that moment.
            const std::uint64_t mark = frames.membership();
            const std::size_t reached = offer(*frame);
            frames.send_covered(std::move(frame), mark, reached);
        } else {
            frames.send(std::move(frame));
        }
        // Set only when a frame went out: output that changed nothing visible does not make the
        // next change wait.
        last_sent_ = now;
    }
}

// Feeds at once but may put off the frame, returning the time at which the caller should flush.
// With a frame sent at 100 ms, output at 103 ms is held and 105 ms is returned; output at 105 ms
// or later is sent directly. Output after input skips the wait, and without receivers there is
// nothing to hold for.
std::optional<FrameClock::time_point> GridState::feed(std::uint64_t position, std::string_view bytes, bool answering,
                                                      FrameSender& frames, bool after_input, FrameClock::time_point now,
                                                      const FrameOffer& offer) {
    std::lock_guard lock(mutex_);
    proxy_.set_answering(answering);
    feed_unlocked(position, bytes);
    const FrameClock::time_point due = last_sent_ + kFrameGather;
    if (!after_input && now < due && frames.receiver_count() > 0) {
        held_ = true;
        return due;
    }
    send_damage(frames, now, offer);
    return std::nullopt;
}

// Does nothing when a later feed or resize has already sent the held changes, so a timer that
// fires late is harmless. The due time is not checked again here.
void GridState::flush(FrameSender& frames, FrameClock::time_point now) {
    std::lock_guard lock(mutex_);
    if (held_) send_damage(frames, now);
}

// Muting covers the whole feed, so old queries are not answered a second time. Unlike
// feed_unlocked this skips no overlap and sets fed_to_ outright to the end of the replayed bytes;
// live output is then trimmed against that position.
void GridState::replay_unlocked(std::uint64_t position, std::string_view bytes, bool truncated) {
    proxy_.set_muted(true);
    terminal_.feed(bytes);
    proxy_.set_muted(false);
    fed_to_ = position + bytes.size();
    if (truncated) replay_truncated_ = true;
}

void GridState::replay(std::uint64_t position, std::string_view bytes, bool truncated) {
    std::lock_guard lock(mutex_);
    replay_unlocked(position, bytes, truncated);
}

// The callback runs with the lock held, so no output can be fed between its fetching the replay
// and the replay being applied. When it returns nothing, the grid is left untouched.
bool GridState::replay_from(const std::function<std::optional<Replay>()>& install) {
    std::lock_guard lock(mutex_);
    std::optional<Replay> r = install();
    if (!r) return false;
    replay_unlocked(r->from, r->bytes, r->truncated);
    return true;
}

std::uint64_t GridState::fed_to() const {
    std::lock_guard lock(mutex_);
    return fed_to_;
}

void GridState::resize_unlocked(std::uint16_t columns, std::uint16_t rows) {
    terminal_.resize(std::max<std::uint16_t>(columns, 1), std::max<std::uint16_t>(rows, 1));
    proxy_.set_size(terminal_.columns(), terminal_.screen_lines());
    // A change of columns alone leaves the number of row hashes equal, so the size comparison in
    // damage_frame_unlocked would miss it.
    force_full_ = true;
}

void GridState::resize(std::uint16_t columns, std::uint16_t rows) {
    std::lock_guard lock(mutex_);
    resize_unlocked(columns, rows);
}

// Resizing and sending under one lock keeps other output from getting in between, and the frame
// does not wait for the gather interval.
void GridState::resize(std::uint16_t columns, std::uint16_t rows, FrameSender& frames) {
    std::lock_guard lock(mutex_);
    resize_unlocked(columns, rows);
    send_damage(frames, FrameClock::now());
}

void GridState::set_replay_truncated() {
    std::lock_guard lock(mutex_);
    replay_truncated_ = true;
}

void GridState::set_answering(bool answering) {
    std::lock_guard lock(mutex_);
    proxy_.set_answering(answering);
}

// While at least one watch exists, damage frames also carry the compact form. The watch keeps a
// pointer to the grid and locks it again on destruction, so the grid must outlive it.
GridState::ScrollWatch::ScrollWatch(GridState& grid) : grid_(&grid) {
    std::lock_guard lock(grid_->mutex_);
    ++grid_->scroll_watchers_;
}

GridState::ScrollWatch::~ScrollWatch() {
    if (!grid_) return;
    std::lock_guard lock(grid_->mutex_);
    --grid_->scroll_watchers_;
}

std::uint64_t GridState::seq() const {
    std::lock_guard lock(mutex_);
    return seq_;
}

bool GridState::replay_truncated() const {
    std::lock_guard lock(mutex_);
    return replay_truncated_;
}

std::size_t GridState::history_lines() const {
    std::lock_guard lock(mutex_);
    return terminal_.history_size();
}

std::uint16_t GridState::columns() const {
    std::lock_guard lock(mutex_);
    return terminal_.columns();
}

std::uint16_t GridState::rows() const {
    std::lock_guard lock(mutex_);
    return terminal_.screen_lines();
}

// Takes no lock, as the frame builders call it while holding mutex_.
std::uint8_t GridState::frame_flags() const {
    std::uint8_t flags = 0;
    if (replay_truncated_) flags |= wire::FrameFlags::ReplayTruncated;
    if (terminal_.mode() & wire::TerminalModeBits::AltScreen) flags |= wire::FrameFlags::AltScreen;
    return flags;
}

GridState::Status GridState::status() const {
    return {make_trailer(terminal_.cursor(), terminal_.cursor_style().shape, terminal_.columns(), terminal_.mode()),
            frame_flags()};
}

// Both forms get the same sequence number, flags and trailer, so a client may apply either one and
// end at the same point. History frames take a number from this counter too.
GridFramePtr GridState::finish(const FrameBuilder& builder, std::int32_t base_line, const FrameBuilder* scrolled) {
    const Status s = status();
    ++seq_;
    auto frame = std::make_shared<GridFrame>();
    frame->bytes = builder.finish(s.flags, epoch_, seq_, base_line, terminal_.columns(), s.trailer);
    if (scrolled) frame->scrolled = scrolled->finish(s.flags, epoch_, seq_, base_line, terminal_.columns(), s.trailer);
    frame->seq = seq_;
    frame->epoch = epoch_;
    frame->output_position = fed_to_;
    return frame;
}

// Only lines the engine marks as touched since the hashes were stored need
// hashing again; the hashes and the damage marks are always renewed together.
GridState::RowHashes GridState::hash_screen() {
    const auto lines = static_cast<std::size_t>(terminal_.screen_lines());
    RowHashes rows{std::vector<std::uint64_t>(lines), std::vector<std::uint16_t>(lines)};
    // After a change in the number of lines the old entries belong to another layout, so every
    // line is hashed afresh.
    const bool reuse = row_hashes_.size() == lines && row_used_.size() == lines;
    for (std::size_t i = 0; i < lines; ++i) {
        const int y = static_cast<int>(i);
        if (reuse && !terminal_.line_damaged(y)) {
            rows.hashes[i] = row_hashes_[i];
            rows.used[i] = row_used_[i];
            continue;
        }
        const vt::LineView line = terminal_.line(y, scratch_);
        const std::size_t used = used_cells(line);
        rows.hashes[i] = row_hash(line, used);
        rows.used[i] = static_cast<std::uint16_t>(used);
    }
    return rows;
}

void GridState::keep_hashes(RowHashes rows) {
    row_hashes_ = std::move(rows.hashes);
    row_used_ = std::move(rows.used);
}

GridFramePtr GridState::build_full() {
    FrameBuilder builder(wire::FrameKind::Full);
    const int lines = terminal_.screen_lines();
    for (int y = 0; y < lines; ++y) {
        const vt::LineView line = terminal_.line(y, scratch_);
        // Blank rows are left out, so a reader must take a row missing from a full frame as empty.
        if (std::all_of(line.cells.begin(), line.cells.end(), [](const vt::Cell& c) { return c.blank(); }))
            continue;
        builder.add_row(line, static_cast<std::uint64_t>(y));
    }
    return finish(builder, 0);
}

// Makes the current screen the new baseline. The hashes must have been computed before this call,
// because hash_screen relies on the damage marks that are cleared here.
GridFramePtr GridState::full_frame(RowHashes rows) {
    keep_hashes(std::move(rows));
    resend_.clear();
    terminal_.reset_damage();
    force_full_ = false;
    sent_status_ = status();
    return build_full();
}

GridFramePtr GridState::client_frame() {
    if (!held_) return full_frame(hash_screen());
    // The watchers have not been sent the changes held back, so the changes
    // are still counted from what they were sent; the rows changed so far go
    // out to them in any case, even if changed back before their frame.
    const std::vector<std::uint64_t> now = hash_screen().hashes;
    // Example: the watchers have A, the screen turns to B, a client attaches and is shown B, then
    // the line returns to A. Its hash equals the stored one, yet the new client still needs the
    // row, which the mark ensures. Resizing keeps marks left by earlier attaches. If the line
    // count differs, the next damage frame is full anyway.
    if (now.size() == row_hashes_.size()) {
        resend_.resize(now.size(), false);
        for (std::size_t y = 0; y < now.size(); ++y)
            if (now[y] != row_hashes_[y]) resend_[y] = true;
    }
    return build_full();
}

GridFramePtr GridState::snapshot() {
    std::lock_guard lock(mutex_);
    return client_frame();
}

FirstFrame GridState::first_frame() {
    std::lock_guard lock(mutex_);
    GridFramePtr frame = client_frame();
    return {std::move(frame), replay_truncated_, terminal_.history_size()};
}

GridFramePtr GridState::damage_frame() {
    std::lock_guard lock(mutex_);
    return damage_frame_unlocked();
}

GridFramePtr GridState::damage_frame_unlocked() {
    // Decided before hashing, against the stored baseline; row by row comparison below needs both
    // hash lists to be equally long.
    const bool full_due = force_full_ || row_hashes_.size() != terminal_.screen_lines();
    RowHashes rows = hash_screen();
    if (full_due) return full_frame(std::move(rows));
    const std::vector<std::uint64_t>& hashes = rows.hashes;
    FrameBuilder builder(wire::FrameKind::Rows);
    for (std::size_t y = 0; y < hashes.size(); ++y)
        if (hashes[y] != row_hashes_[y] || (y < resend_.size() && resend_[y]))
            builder.add_row(terminal_.line(static_cast<int>(y), scratch_), y);
    std::optional<FrameBuilder> scrolled;
    // Must come before keep_hashes, since the compact form is worked out from the old row_hashes_
    // and row_used_.
    if (scroll_watchers_ > 0) scrolled = scrolled_rows(rows);
    keep_hashes(std::move(rows));
    resend_.clear();
    terminal_.reset_damage();
    const Status now = status();
    // A cursor move or mode change alone still yields a frame, with no rows; null means that
    // neither rows nor status differ from what was sent.
    if (builder.row_count() == 0 && now == sent_status_) return nullptr;
    sent_status_ = now;
    return finish(builder, 0, scrolled ? &*scrolled : nullptr);
}

// Both forms of a frame start from what the watchers were sent; a row held
// for resending travels with its line. Without a scroll that saves a line the
// compact form carries the same rows as the other. A row that only grew past
// the end it had, as a line being written does, is sent from there on.
FrameBuilder GridState::scrolled_rows(const RowHashes& rows) {
    static const std::uint64_t blank = row_hash(vt::LineView{}, 0);
    const std::vector<std::uint64_t>& hashes = rows.hashes;
    // Only the watchers hold the line as it was: a client shown it since
    // may hold something else there.
    const auto resent = [&](std::size_t from) { return from < resend_.size() && resend_[from]; };
    // When line `y` starts with all that the watchers' line `from` held and
    // goes on past it: how many cells that is, where the rest is sent from.
    const auto kept = [&](std::size_t y, std::size_t from) -> std::uint16_t {
        const std::uint16_t had = row_used_[from];
        // Example: the old line used 5 cells and the new one uses 9. If the hash of the new line's
        // first 5 cells equals the old hash, 5 is returned and only the cells from there on are
        // sent. An empty old line, or a new one that is no longer than the old, gives 0, meaning
        // the whole row.
        if (had == 0 || had >= rows.used[y] || resent(from)) return 0;
        return row_hash(terminal_.line(static_cast<int>(y), scratch_), had) == row_hashes_[from] ? had : 0;
    };
    wire::GridScroll scroll = match_scroll(row_hashes_, hashes, blank).value_or(wire::GridScroll{});
    // The line being written when the screen scrolled has grown since, so
    // it matches nothing and the scroll stops short of it, blanking the line
    // it moved to. Moving it along as well costs nothing when the line it
    // leaves changed anyway, and leaves only its new cells to send.
    while (scroll.count > 0 && scroll.bottom < hashes.size() && hashes[scroll.bottom] != row_hashes_[scroll.bottom] &&
           kept(scroll.bottom - scroll.count, scroll.bottom) > 0)
        ++scroll.bottom;
    FrameBuilder builder(wire::FrameKind::ScrolledRows, scroll);
    for (std::size_t y = 0; y < hashes.size(); ++y) {
        const std::optional<std::size_t> from = source_line(scroll, y);
        // What the client holds at this line once it has applied the scroll: the moved line, or a
        // blank one where the scroll brought nothing in.
        const std::uint64_t held = from ? row_hashes_[*from] : blank;
        if (hashes[y] == held && !(from && resent(*from))) continue;
        const std::uint16_t start = from ? kept(y, *from) : 0;
        builder.add_row(terminal_.line(static_cast<int>(y), scratch_), y, start);
    }
    return builder;
}

// History lines are numbered from -1, the newest, down to -history. With 100 lines, a request for
// 30 from -150 starts at -100 and gives 30 rows; one from -10 gives only 10. The cap of 0xffff is
// the most the 16-bit row count in the header can hold. Rows are numbered from 0, with the start
// line sent as the base. The baseline for damage frames is not touched.
GridFramePtr GridState::scrollback(std::int64_t from_line, std::int64_t lines) {
    std::lock_guard lock(mutex_);
    const auto history = static_cast<std::int64_t>(terminal_.history_size());
    if (history == 0) return nullptr;
    const std::int64_t start = std::clamp<std::int64_t>(from_line, -history, -1);
    const std::int64_t count = std::min<std::int64_t>({-start, lines, 0xffff});
    if (count <= 0) return nullptr;
    FrameBuilder builder(wire::FrameKind::History);
    for (std::int64_t i = 0; i < count; ++i)
        builder.add_row(terminal_.line(static_cast<int>(start + i), scratch_), static_cast<std::uint64_t>(i));
    return finish(builder, static_cast<std::int32_t>(start));
}

std::vector<SearchMatch> GridState::search(std::string_view query, std::int64_t from_line, bool backward) const {
    std::vector<SearchMatch> matches;
    // An empty query would match at the same place forever, as the search advances by the query's
    // length.
    if (query.empty()) return matches;
    std::lock_guard lock(mutex_);
    const std::int64_t oldest = -static_cast<std::int64_t>(terminal_.history_size());
    const std::int64_t last = std::int64_t{terminal_.screen_lines()} - 1;
    std::string text;
    // Each line is searched on its own, so text that runs across two lines is not found, and
    // zero-width characters stored beside a cell are left out. Matches do not overlap: "aa" in
    // "aaaa" is found twice, at 0 and 2.
    const auto search_line = [&](std::int64_t y) {
        text.clear();
        for (const vt::Cell& c : terminal_.line(static_cast<int>(y), scratch_).cells) wire::put_utf8(c.ch, text);
        for (std::size_t p = text.find(query); p != std::string::npos; p = text.find(query, p + query.size()))
            matches.push_back({static_cast<std::int32_t>(y), static_cast<std::uint16_t>(p),
                               static_cast<std::uint16_t>(p + query.size())});
    };
    // The starting line itself is excluded in both directions, so a caller can continue from its
    // last match. Backward from 0 visits -1, -2 and so on; within a line the matches still run
    // left to right.
    if (backward) {
        for (std::int64_t y = std::min(from_line - 1, last); y >= oldest; --y) search_line(y);
    } else {
        for (std::int64_t y = std::max(from_line + 1, oldest); y <= last; ++y) search_line(y);
    }
    return matches;
}

std::string GridState::bounds_to_string(std::int64_t start_line, std::int64_t start_column, std::int64_t end_line,
                                        std::int64_t end_column) const {
    std::lock_guard lock(mutex_);
    const std::int64_t top = -static_cast<std::int64_t>(terminal_.history_size());
    const std::int64_t bottom = std::int64_t{terminal_.screen_lines()} - 1;
    const std::int64_t last_column = std::int64_t{terminal_.columns()} - 1;
    // A line outside the buffer snaps to the very start or end of the text, whatever its column;
    // otherwise only the column is clamped, so with 80 columns 200 becomes 79. Limiting the 64-bit
    // values first keeps the narrowing casts in range.
    const auto point = [&](std::int64_t line, std::int64_t column) {
        if (line < top) return vt::Point{static_cast<int>(top), 0};
        if (line > bottom) return vt::Point{static_cast<int>(bottom), static_cast<std::uint16_t>(last_column)};
        return vt::Point{static_cast<int>(line), static_cast<std::uint16_t>(std::clamp<std::int64_t>(column, 0, last_column))};
    };
    return terminal_.text(point(start_line, start_column), point(end_line, end_column));
}

}  // namespace vk::session::grid
