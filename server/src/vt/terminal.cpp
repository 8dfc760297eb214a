/*
 * Keeps the screen model and applies to it what the parser reports. Bytes given to feed() go
 * through the parser, which calls back into the print, execute and dispatch methods; during a
 * synchronized update they are held first and replayed when it ends. Screen lines reach their rows
 * through a ring of indices, so scrolling turns or rotates indices and leaves the cells in place.
 * Methods that change cells mark the row damaged for drawing and keep its used width large enough
 * for clearing. A character printed in the last column leaves the cursor there with a wrap
 * pending, which the next printed character carries out.
 */
#include "vt/terminal.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vt/text_util.h"
#include "unicode/char_width.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vk::vt {
namespace {

using namespace TerminalModeBits;

// tab() does not mark cells with these flags, because they are parts of a wide character or the
// filler before one.
constexpr std::uint16_t kLayoutFlags =
    CellFlags::WideChar | CellFlags::WideCharSpacer | CellFlags::LeadingWideCharSpacer;

char32_t dec_graphics(char32_t c) {
    static constexpr char16_t kTable[32] = {
        0x00a0, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2424, 0x240b,
        0x2518, 0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c,
        0x2524, 0x2534, 0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7,
    };
    // The range holds 32 characters, one for each table entry: 'q' is 0x71 and reads entry 18.
    if (c >= 0x5f && c <= 0x7e) return kTable[c - 0x5f];
    return c;
}

#if defined(__SSE2__)
// Rows are cleared and erased a line at a time: one 16-byte store a cell,
// with no call and no loads.
void fill_cells(Cell* cells, std::size_t n, const Cell& c) {
    static_assert(sizeof(Cell) == 16);
    __m128i v;
    // The cell is stored as its raw 16 bytes, which is why its size is asserted above.
    std::memcpy(&v, &c, sizeof v);
    auto* p = reinterpret_cast<__m128i*>(cells);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        _mm_storeu_si128(p + i, v);
        _mm_storeu_si128(p + i + 1, v);
    }
    // An odd count leaves one cell over: for 5 cells the loop writes 0 to 3 and this writes 4.
    if (i < n) _mm_storeu_si128(p + i, v);
}
#else
// One cell is written, then copied in blocks that double, which the library
// moves many bytes at a time.
[[gnu::noinline]] void fill_blocks(Cell* cells, std::size_t n, const Cell& c) {
    // Needs n of at least 1; fill_cells() comes here only from 8 up.
    cells[0] = c;
    // For 10 cells the copies are 1, 2, 4 and then the remaining 2. A block is no longer than what
    // is already written, so source and destination do not overlap, as memcpy requires.
    for (std::size_t done = 1; done < n;) {
        const std::size_t k = std::min(done, n - done);
        std::memcpy(cells + done, cells, k * sizeof(Cell));
        done += k;
    }
}

// Rows are cleared and erased a line at a time.
void fill_cells(Cell* cells, std::size_t n, const Cell& c) {
    if (n < 8)
        std::fill_n(cells, n, c);
    else
        fill_blocks(cells, n, c);
}
#endif

[[gnu::noinline]] void clear_extras(std::vector<CellExtra>& extras) { extras.clear(); }

// Writes k cells of ASCII text in one style. The style is put together once
// as the three words that follow a cell's character, so each cell is one
// store of its character joined to them.
void store_ascii(Cell* d, const char* text, std::size_t k, Color fg, Color bg, std::uint16_t flags,
                 std::uint16_t extra) {
    // The vector built below depends on these offsets; moving a field of Cell would put style bits
    // into the wrong one.
    static_assert(offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 && offsetof(Cell, flags) == 12 &&
                  offsetof(Cell, extra) == 14);
#if defined(__SSE2__)
    // The arguments run from the highest word to the lowest: extra shares the top word with flags
    // as its upper half, and the final 0 leaves room for the character.
    const __m128i style = _mm_set_epi32(static_cast<int>(flags | (std::uint32_t{extra} << 16)),
                                        static_cast<int>(bg.bits()), static_cast<int>(fg.bits()), 0);
    for (std::size_t i = 0; i < k; ++i) {
        const __m128i ch = _mm_cvtsi32_si128(static_cast<unsigned char>(text[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(style, ch));
    }
#else
    Cell t{0, fg, bg, flags, extra};
    for (std::size_t i = 0; i < k; ++i) {
        t.ch = static_cast<unsigned char>(text[i]);
        d[i] = t;
    }
#endif
}

}  // namespace

Terminal::Terminal(TerminalConfig config, EventHandler on_event)
    : cols_(std::clamp<std::uint16_t>(config.columns, 1, kMaxColumns)),
      lines_(std::clamp<std::uint16_t>(config.lines, 1, kMaxLines)),
      history_(std::min(config.history_lines, kMaxHistoryLines)),
      scroll_bottom_(lines_ - 1),
      sync_limit_(std::max<std::size_t>(config.sync_buffer_limit, 16)),
      on_event_(std::move(on_event)) {
    for (Screen* s : {&main_, &alt_}) {
        s->rows.resize(lines_);
        for (Row& r : s->rows) r.cells.assign(cols_, Cell{});
        reset_order(*s);
    }
    reset_tabs(0);
}

// Sets default stops at columns 0, 8, 16 and so on, from the given column on; stops before it stay
// as they are.
void Terminal::reset_tabs(std::size_t from) {
    tabs_.resize(cols_);
    for (std::size_t i = from; i < cols_; ++i) tabs_[i] = i % 8 == 0;
}

void Terminal::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        // The parser may return early after a pause, and a flush may end the update midway, so the
        // route is chosen afresh for what is left.
        const std::size_t k = sync_active_ ? hold_synchronized(p, n) : parser_.advance(*this, p, n);
        p += k;
        n -= k;
    }
    after_change();
}

// Does not look at sync_active_, so replayed bytes go straight to the parser; the loop resumes
// after each pause.
void Terminal::feed_parser(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const std::size_t k = parser_.advance(*this, data, length);
        data += k;
        length -= k;
    }
}

// Returns how many bytes were taken, which is at least one for non-empty input, so feed() always
// moves on.
std::size_t Terminal::hold_synchronized(const std::uint8_t* p, std::size_t n) {
    // The end of the update is looked for in the new bytes before any is
    // held, so each byte is copied once; it may straddle two reads.
    static constexpr std::string_view kEnd = "\x1b[?2026l";
    // The subtraction cannot wrap around: a buffer that reaches the limit is flushed before this
    // returns.
    const std::size_t take = std::min(n, sync_limit_ - sync_buffer_.size());
    std::size_t end = std::string_view::npos;
    if (!sync_buffer_.empty()) {
        // Joins the last 7 held bytes with the first 7 new ones, enough for any split of the
        // 8-byte marker. If 5 of its bytes are held and 3 are new, it is found at 2 and the end is
        // 2 + 8 - 7 = 3 bytes into the new data.
        char seam[2 * kEnd.size()];
        const std::size_t tail = std::min(sync_buffer_.size(), kEnd.size() - 1);
        const std::size_t head = std::min(take, kEnd.size() - 1);
        std::memcpy(seam, sync_buffer_.data() + sync_buffer_.size() - tail, tail);
        std::memcpy(seam + tail, p, head);
        const std::size_t at = std::string_view(seam, tail + head).find(kEnd);
        if (at != std::string_view::npos && at < tail) end = at + kEnd.size() - tail;
    }
    if (end == std::string_view::npos) {
        const std::size_t at = std::string_view(reinterpret_cast<const char*>(p), take).find(kEnd);
        if (at != std::string_view::npos) end = at + kEnd.size();
    }
    // Only the bytes up to the end are the update's; what follows is read as
    // usual.
    const std::size_t held = end == std::string_view::npos ? take : end;
    sync_buffer_.insert(sync_buffer_.end(), p, p + held);
    // A full buffer ends the update too, which bounds the memory when no end marker comes.
    if (end != std::string_view::npos || sync_buffer_.size() >= sync_limit_) flush_synchronized_update();
    return held;
}

void Terminal::flush_synchronized_update() {
    if (!sync_active_) return;
    // Cleared before the replay, so that a nested call to this method finds nothing to do.
    sync_active_ = false;
    modes_ &= ~SyncUpdate;
    std::vector<std::uint8_t> held;
    // The replay reads a local buffer, so that changes to sync_buffer_ meanwhile cannot move the
    // bytes being read.
    held.swap(sync_buffer_);
    replaying_sync_ = true;
    feed_parser(held.data(), held.size());
    replaying_sync_ = false;
    // An allocation of up to 64 KiB is kept for the next update; a larger one is released on
    // return.
    if (held.capacity() <= (1u << 16)) {
        held.clear();
        sync_buffer_.swap(held);
    }
    after_change();
}

// Lines from 0 up are on the screen and negative ones count back into the history: with 100
// history lines, -1 is entry 99 and -100 is entry 0. Any other number gives a blank line. Scratch
// is filled for all but screen lines.
LineView Terminal::line(int n, Line& scratch) const {
    if (n >= 0 && n < lines_) {
        const Row& r = row_of(screen(), n);
        return {r.cells, r.extras};
    }
    const std::size_t h = history_size();
    if (n < 0 && static_cast<std::size_t>(-static_cast<long>(n)) <= h) {
        history_.decode(h - static_cast<std::size_t>(-static_cast<long>(n)), scratch, cols_);
    } else {
        scratch.cells.assign(cols_, Cell{});
        scratch.extras.clear();
    }
    return {scratch.cells, scratch.extras};
}

RenderableCursor Terminal::cursor() const {
    return {cursor_col_, cursor_line_, !(modes_ & ShowCursor)};
}

// Damage is recorded in three places: for the whole screen, for one range of lines and for single
// rows. Any of them is enough.
bool Terminal::line_damaged(int screen_line) const {
    if (screen_line < 0 || screen_line >= lines_) return false;
    return all_damaged_ || (screen_line >= damage_top_ && screen_line <= damage_bottom_) ||
           row_of(screen(), screen_line).damaged;
}

void Terminal::reset_damage() {
    all_damaged_ = false;
    // The range is left inverted, so that it matches no line and the first damage_range() call
    // replaces both ends.
    damage_top_ = kMaxLines;
    damage_bottom_ = -1;
    for (Row& r : screen().rows) r.damaged = false;
}

void Terminal::emit(Event&& e) {
    if (!on_event_) return;
    // Events that lead to an answer for the running program are dropped while replies are
    // discarded; others, such as the bell, still go out.
    if (discard_replies_ &&
        (std::holds_alternative<event::PtyWrite>(e) || std::holds_alternative<event::ColorRequest>(e) ||
         std::holds_alternative<event::TextAreaSizeRequest>(e) || std::holds_alternative<event::ClipboardLoad>(e)))
        return;
    on_event_(std::move(e));
}

void Terminal::reply(std::string bytes) { emit(event::PtyWrite{std::move(bytes)}); }

// Cells from used on are still default cells, so with the default background clearing stops there:
// 12 characters in a 200-column row cost 12 cells. A coloured background has to be painted over
// the whole row, which then counts as fully used. Whatever makes a cell differ from the default
// must therefore raise used.
inline void Terminal::clear_row_inline(Row& r) {
    if (pen_.bg == Color(NamedColor::Background)) {
        fill_cells(r.cells.data(), std::min<std::size_t>(r.used, r.cells.size()), Cell{});
        r.used = 0;
    } else {
        fill_cells(r.cells.data(), r.cells.size(), blank_cell());
        r.used = cols_;
    }
    // Few rows have extra data; freeing it stays out of the way of those
    // that have none.
    if (!r.extras.empty()) clear_extras(r.extras);
    r.damaged = true;
}

void Terminal::clear_row(Row& r) { clear_row_inline(r); }

// Rebuilds the table in the order in which the cells first refer to it. If only entries 5 and 3
// are in use, met in that order, they become 1 and 2. Cells that shared an entry still share it.
void Terminal::compact_extras(Row& r) {
    std::vector<CellExtra> kept;
    std::vector<std::uint16_t> map(r.extras.size(), 0);
    for (Cell& c : r.cells) {
        if (!c.extra) continue;
        const std::size_t old = c.extra - 1u;
        // An index past the table is cleared, so that it cannot pick up an unrelated entry added
        // later.
        if (old >= map.size()) {
            c.extra = 0;
            continue;
        }
        // A 0 in map means the entry has not been moved yet, since the stored indices start at 1.
        if (!map[old]) {
            kept.push_back(std::move(r.extras[old]));
            map[old] = static_cast<std::uint16_t>(kept.size());
        }
        c.extra = map[old];
    }
    r.extras.swap(kept);
}

// Returns the entry's index plus one, or 0 when the table is full. Compacting renumbers the cells
// of the row, so an index read before this call may be out of date after it.
std::uint16_t Terminal::add_extra(Row& r, CellExtra&& e) {
    // Overwritten cells leave their entries behind; compacting keeps the
    // table proportional to the cells that still refer to it.
    if (r.extras.size() >= 2u * cols_ + 16u) compact_extras(r);
    if (r.extras.size() >= 0xffff) return 0;
    r.extras.push_back(std::move(e));
    return static_cast<std::uint16_t>(r.extras.size());
}

// Cells printed one after another in the same style share the last entry. One with zero-width
// marks is not reused, because the marks belong to a single character.
std::uint16_t Terminal::pen_extra_entry(Row& r) {
    if (!r.extras.empty()) {
        const CellExtra& e = r.extras.back();
        if (e.zero_width.empty() && e.underline == pen_.underline && e.erase_protected == protect_ &&
            e.blink == pen_.blink)
            return static_cast<std::uint16_t>(r.extras.size());
    }
    return add_extra(r, CellExtra{{}, pen_.underline, protect_, pen_.blink});
}

// Clears the other half of a wide character whose one half at `col` is about
// to be overwritten or moved.
void Terminal::split_wide_at(Row& r, std::size_t col) {
    Cell& c = r.cells[col];
    std::size_t other;
    if ((c.flags & CellFlags::WideCharSpacer) && col > 0)
        other = col - 1;
    else if ((c.flags & CellFlags::WideChar) && col + 1 < cols_)
        other = col + 1;
    else
        return;
    Cell& o = r.cells[other];
    // The other half may be in the last column, where this flag ties the row to the next one.
    const std::uint16_t wrap = o.flags & CellFlags::WrapLine;
    o = Cell{U' ', o.fg, o.bg, wrap, 0};
}

// Erases from up to but not including to. Of a wide character cut by either edge, the half outside
// the range becomes a space.
void Terminal::erase_cells(Row& r, std::size_t from, std::size_t to, bool selective) {
    to = std::min<std::size_t>(to, cols_);
    if (from >= to) return;
    // Protection is stored in the extras, so a row without them has no protected cells and takes
    // the plain path.
    if (selective && !r.extras.empty()) {
        // Only the runs of cells printed without protection.
        const auto kept = [&](std::size_t x) {
            const Cell& c = r.cells[x];
            return c.extra && c.extra <= r.extras.size() && r.extras[c.extra - 1].erase_protected;
        };
        // With columns 3 and 4 protected in 0 to 9, the runs erased are 0 to 2 and 5 to 9.
        while (from < to) {
            while (from < to && kept(from)) ++from;
            std::size_t end = from;
            while (end < to && !kept(end)) ++end;
            if (from < end) erase_cells(r, from, end);
            from = end;
        }
        return;
    }
    // Both edges are split before the fill, which wipes the flags that show where a wide character
    // was cut.
    split_wide_at(r, from);
    split_wide_at(r, to - 1);
    fill_cells(r.cells.data() + from, to - from, blank_cell());
    if (pen_.bg != Color(NamedColor::Background)) r.used = std::max<std::uint16_t>(r.used, static_cast<std::uint16_t>(to));
    r.damaged = true;
}

void Terminal::print_ascii(const char* text, std::size_t length) {
    if (length == 0) return;
    // The fast path below assumes untranslated ASCII, no shifting of cells and automatic wrapping;
    // otherwise each character goes through print().
    if (charsets_.g[charsets_.active] != Charset::Ascii || (modes_ & (Insert)) || !(modes_ & LineWrap)) {
        for (std::size_t i = 0; i < length; ++i) print(static_cast<unsigned char>(text[i]));
        return;
    }
    last_char_ = static_cast<unsigned char>(text[length - 1]);
    last_char_width_ = 1;
    while (length > 0) {
        if (wrap_pending_) wrap_line();
        // Looked up after the wrap, which may have scrolled another row into this line.
        Row& r = row(cursor_line_);
        const std::size_t col = cursor_col_;
        // From column 75 of 80, 20 characters are written as 5, a wrap and then 15.
        const std::size_t k = std::min<std::size_t>(length, cols_ - col);
        Cell* d = r.cells.data() + col;
        // Only the two ends can cut a wide character; pairs in between are overwritten whole.
        if (d[0].flags & CellFlags::WideCharSpacer) split_wide_at(r, col);
        if (d[k - 1].flags & CellFlags::WideChar) split_wide_at(r, col + k - 1);
        const bool at_end = col + k == cols_;
        // The flag describes the row's join to the next line, not the character, so it outlives an
        // overwrite of the last column.
        const std::uint16_t wrap = at_end ? (d[k - 1].flags & CellFlags::WrapLine) : 0;
        store_ascii(d, text, k, pen_.fg, pen_.bg, pen_.flags, pen_extra(r));
        d[k - 1].flags |= wrap;
        r.damaged = true;
        r.used = std::max<std::uint16_t>(r.used, static_cast<std::uint16_t>(col + k));
        text += k;
        length -= k;
        // The cursor waits in the last column instead of moving on, so that a full line followed
        // by a line break does not leave an empty line.
        if (at_end) {
            cursor_col_ = static_cast<std::uint16_t>(cols_ - 1);
            wrap_pending_ = true;
        } else {
            cursor_col_ = static_cast<std::uint16_t>(col + k);
        }
    }
}

void Terminal::print(char32_t cp) {
    if (cp < 0x80) {
        const Charset set = charsets_.g[charsets_.active];
        if (set == Charset::DecGraphics)
            cp = dec_graphics(cp);
        else if (set == Charset::British && cp == U'#')
            cp = U'\u00a3';
    }
    // Tested after the translation, so a character replaced from a charset table has its own width
    // looked up.
    const int width = cp < 0x7f ? 1 : vk::unicode::wcwidth(cp);
    write_char(cp, width);
}

// The flag must be set before index(), which may push this row to the history and clear it.
void Terminal::wrap_line() {
    Row& r = row(cursor_line_);
    r.cells[cols_ - 1].flags |= CellFlags::WrapLine;
    r.used = cols_;
    r.damaged = true;
    wrap_pending_ = false;
    index();
    cursor_col_ = 0;
}

void Terminal::write_char(char32_t cp, int width) {
    if (width == 0) {
        attach_zero_width(cp);
        return;
    }
    // A one-column screen has no place for both halves.
    if (width == 2 && cols_ < 2) return;
    const bool autowrap = modes_ & LineWrap;
    if (wrap_pending_) {
        if (autowrap)
            wrap_line();
        else
            wrap_pending_ = false;
    }
    // One column is left for a character that needs two. The column gets a filler flag, so that a
    // later reflow can tell it from a typed space.
    if (width == 2 && cursor_col_ == cols_ - 1) {
        if (autowrap) {
            Row& r = row(cursor_line_);
            split_wide_at(r, cursor_col_);
            r.cells[cursor_col_] = blank_cell();
            r.cells[cursor_col_].flags = CellFlags::LeadingWideCharSpacer;
            r.damaged = true;
            r.used = cols_;
            wrap_line();
        } else {
            return;  // without auto-wrap a wide character that does not fit is dropped
        }
    }
    // Both wraps above can change which row is at the cursor, so it is looked up only now.
    Row& r = row(cursor_line_);
    const std::size_t col = cursor_col_;
    // The rest of the row moves right first, and the character then fills the gap.
    if (modes_ & Insert) insert_chars(width);
    split_wide_at(r, col);
    if (width == 2) split_wide_at(r, col + 1);
    const bool at_end = col + static_cast<std::size_t>(width) == cols_;
    const std::uint16_t wrap = at_end ? (r.cells[cols_ - 1].flags & CellFlags::WrapLine) : 0;
    // Fetching the entry may renumber the extras of the row, so it is done before the new cell is
    // stored. Both halves of a wide character get the same index.
    Cell t{cp, pen_.fg, pen_.bg, pen_.flags, pen_extra(r)};
    if (width == 2) {
        t.flags |= CellFlags::WideChar;
        r.cells[col] = t;
        t.ch = U' ';
        t.flags = pen_.flags | CellFlags::WideCharSpacer;
        r.cells[col + 1] = t;
    } else {
        r.cells[col] = t;
    }
    r.cells[cols_ - 1].flags |= wrap;
    r.damaged = true;
    r.used = std::max<std::uint16_t>(r.used, static_cast<std::uint16_t>(col + static_cast<std::size_t>(width)));
    const std::size_t next = col + static_cast<std::size_t>(width);
    if (next >= cols_) {
        cursor_col_ = static_cast<std::uint16_t>(cols_ - 1);
        wrap_pending_ = autowrap;
        // Set only here, in the last column, where every later character
        // printed before a cursor move lands too.
        last_column_printed_ = !autowrap;
    } else {
        cursor_col_ = static_cast<std::uint16_t>(next);
    }
    // This is the character as drawn, after the charset translation in print().
    last_char_ = cp;
    last_char_width_ = width;
}

// The mark belongs to the character printed last. The cursor is still on it after a print in the
// last column, and one column past it otherwise; in column 0 with nothing before it, the mark is
// dropped.
void Terminal::attach_zero_width(char32_t cp) {
    std::size_t col;
    if (wrap_pending_ || last_column_printed_)
        col = cursor_col_;
    else if (cursor_col_ > 0)
        col = cursor_col_ - 1u;
    else
        return;
    Row& r = row(cursor_line_);
    // Marks are kept on the wide half: for a character in columns 4 and 5 the cursor is at 6,
    // column 5 is the spacer, and the mark goes to 4.
    if (col > 0 && (r.cells[col].flags & CellFlags::WideCharSpacer)) --col;
    Cell& c = r.cells[col];
    // Works on a copy, because neighbours printed in the same style may share the entry and would
    // show the mark too.
    CellExtra e = c.extra && c.extra <= r.extras.size() ? r.extras[c.extra - 1] : CellExtra{};
    if (e.zero_width.size() >= kMaxZeroWidthPerCell) return;
    e.zero_width.push_back(cp);
    // Lets go of the old entry first, so that compaction in add_extra() does not keep it for this
    // cell.
    c.extra = 0;
    const std::uint16_t id = add_extra(r, std::move(e));
    r.cells[col].extra = id;
    r.damaged = true;
    // The mark may sit on a blank cell past the written part of the row; the
    // row's clearing must reach it, or its index outlives the side table.
    r.used = std::max<std::uint16_t>(r.used, static_cast<std::uint16_t>(col + 1));
}


// Moves down a line and scrolls only from the bottom margin; a cursor below the margin stops at
// the last line. Only a region covering the whole screen goes through scroll_screen_up(), which
// feeds the history. A pending wrap is left for the caller to clear.
void Terminal::index() {
    last_column_printed_ = false;
    if (cursor_line_ != scroll_bottom_) {
        if (cursor_line_ < lines_ - 1) ++cursor_line_;
    } else if (scroll_top_ == 0 && scroll_bottom_ == lines_ - 1) {
        scroll_screen_up(1);
    } else {
        scroll_up(scroll_top_, scroll_bottom_, 1);
    }
}

void Terminal::reverse_index() {
    wrap_pending_ = false;
    last_column_printed_ = false;
    if (cursor_line_ == scroll_top_)
        scroll_down(scroll_top_, scroll_bottom_, 1);
    else if (cursor_line_ > 0)
        --cursor_line_;
}

void Terminal::line_feed() {
    wrap_pending_ = false;
    index();
    if (modes_ & LineFeedNewLine) cursor_col_ = 0;
}

void Terminal::damage_range(int top, int bottom) {
    damage_top_ = std::min(damage_top_, top);
    damage_bottom_ = std::max(damage_bottom_, bottom);
}

// Makes screen line i use row i. The rows must already have their final number, since order takes
// its size from them.
void Terminal::reset_order(Screen& s) {
    s.order.resize(s.rows.size());
    for (std::size_t i = 0; i < s.order.size(); ++i) s.order[i] = static_cast<std::uint16_t>(i);
    s.top = 0;
}

// Expects n between 1 and the height of the region; the callers clamp it.
void Terminal::move_rows(int top, int bottom, int n, bool up) {
    // Rows move by their place in the screen's order, not by their cells: a
    // line feed in a region of any height moves two bytes a row.
    Screen& s = screen();
    const std::size_t height = static_cast<std::size_t>(bottom - top + 1);
    // std::rotate turns to the left, so moving down by n is a left turn by the rest: in a region
    // of 10 rows, 3 down is a shift of 7.
    const std::size_t shift = up ? static_cast<std::size_t>(n) : height - static_cast<std::size_t>(n);
    std::size_t first = s.top + static_cast<std::size_t>(top);
    if (first >= lines_) first -= lines_;
    std::uint16_t* order = s.order.data();
    if (first + height <= lines_) {
        std::rotate(order + first, order + first + shift, order + first + height);
    } else {
        // The region runs past the end of the ring: rotate a straight copy.
        std::array<std::uint16_t, kMaxLines> straight;
        // With 24 lines, a region of 10 rows that starts at ring place 20 has 4 places at the end
        // and 6 at the beginning.
        const std::size_t tail = lines_ - first;
        std::copy_n(order + first, tail, straight.begin());
        std::copy_n(order, height - tail, straight.begin() + static_cast<long>(tail));
        std::rotate(straight.begin(), straight.begin() + static_cast<long>(shift),
                    straight.begin() + static_cast<long>(height));
        std::copy_n(straight.begin(), tail, order + first);
        std::copy_n(straight.begin() + static_cast<long>(tail), height - tail, order);
    }
    // The rows that left one side have come round to the other, still with their old text, so they
    // are cleared as the new blank lines.
    const int entered = up ? bottom - n + 1 : top;
    for (int y = entered; y < entered + n; ++y) clear_row(row(y));
    damage_range(top, bottom);
}

void Terminal::scroll_screen_up(int n) {
    // The ring turns: the cost does not depend on the height. Output that
    // scrolls past the bottom passes here on every line feed.
    Screen& s = screen();
    // The alternate screen adds nothing to the history.
    const bool keep = !alt_active_ && history_.capacity() > 0;
    std::size_t top = s.top;
    for (int i = 0; i < n; ++i) {
        Row& r = s.rows[s.order[top]];
        // Pushed before it is cleared, because the same row is reused as the new bottom line.
        if (keep) history_.push(r, cols_, r.used);
        clear_row_inline(r);
        top = top + 1 == lines_ ? 0 : top + 1;
    }
    s.top = top;
    all_damaged_ = true;
}

void Terminal::scroll_up(int top, int bottom, int n) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    if (top == 0 && bottom == lines_ - 1)
        scroll_screen_up(n);
    else
        move_rows(top, bottom, n, true);
}

void Terminal::scroll_down(int top, int bottom, int n) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    Screen& s = screen();
    if (top == 0 && bottom == lines_ - 1) {
        for (int i = 0; i < n; ++i) {
            s.top = s.top == 0 ? lines_ - 1u : s.top - 1;
            clear_row(row_of(s, 0));
        }
        all_damaged_ = true;
        return;
    }
    move_rows(top, bottom, n, false);
}

// The lines from the cursor to the bottom margin move down, and those pushed past the margin are
// lost. Outside the scroll region nothing happens.
void Terminal::insert_lines(int n) {
    if (cursor_line_ < scroll_top_ || cursor_line_ > scroll_bottom_) return;
    scroll_down(cursor_line_, scroll_bottom_, n);
    cursor_col_ = 0;
    wrap_pending_ = false;
    last_column_printed_ = false;
}

void Terminal::delete_lines(int n) {
    if (cursor_line_ < scroll_top_ || cursor_line_ > scroll_bottom_) return;
    // Never through the whole-screen scroll: deleted lines are not history.
    move_rows(cursor_line_, scroll_bottom_, std::min(n, scroll_bottom_ - cursor_line_ + 1), true);
    cursor_col_ = 0;
    wrap_pending_ = false;
    last_column_printed_ = false;
}


// After a shift, repairs the seam between col - 1 and col, where half of a wide character may have
// lost its partner. The remaining half becomes a space with its colours. A seam at the right edge,
// col equal to cols_, needs no work.
void Terminal::fix_orphans(Row& r, std::size_t col) {
    if (col >= cols_) return;
    Cell& c = r.cells[col];
    if ((c.flags & CellFlags::WideCharSpacer) && (col == 0 || !(r.cells[col - 1].flags & CellFlags::WideChar)))
        c = Cell{U' ', c.fg, c.bg, static_cast<std::uint16_t>(c.flags & CellFlags::WrapLine), 0};
    if (col > 0 && (r.cells[col - 1].flags & CellFlags::WideChar) && !(c.flags & CellFlags::WideCharSpacer)) {
        Cell& w = r.cells[col - 1];
        w = Cell{U' ', w.fg, w.bg, static_cast<std::uint16_t>(w.flags & CellFlags::WrapLine), 0};
    }
}

void Terminal::insert_cells(Row& r, std::size_t col, std::size_t n) {
    // At column 70 of 80, inserting 20 is cut to 10, and the rest of the row is all replaced.
    const std::size_t count = std::min<std::size_t>(n, cols_ - col);
    // The flag belongs to the last column and not to the cell that happens to be there, so it is
    // saved before the shift and put back afterwards.
    const std::uint16_t wrap = r.cells[cols_ - 1].flags & CellFlags::WrapLine;
    // Source and destination overlap and the cells move right, so the copy has to run from the
    // end.
    std::move_backward(r.cells.begin() + static_cast<long>(col), r.cells.end() - static_cast<long>(count), r.cells.end());
    std::fill(r.cells.begin() + static_cast<long>(col), r.cells.begin() + static_cast<long>(col + count), blank_cell());
    // An insertion makes two seams, one at each end of the blank cells.
    fix_orphans(r, col);
    fix_orphans(r, col + count);
    Cell& last = r.cells[cols_ - 1];
    // The spacer of this character was pushed off the row.
    if (last.flags & CellFlags::WideChar) last = blank_cell();
    last.flags = static_cast<std::uint16_t>((last.flags & ~CellFlags::WrapLine) | wrap);
    r.damaged = true;
    r.used = cols_;
}

// Closes the gap from the right and fills the end with blanks in the current background. Only the
// seam at col can separate a pair.
void Terminal::delete_cells(Row& r, std::size_t col, std::size_t n) {
    const std::size_t count = std::min<std::size_t>(n, cols_ - col);
    const std::uint16_t wrap = r.cells[cols_ - 1].flags & CellFlags::WrapLine;
    std::move(r.cells.begin() + static_cast<long>(col + count), r.cells.end(), r.cells.begin() + static_cast<long>(col));
    std::fill(r.cells.end() - static_cast<long>(count), r.cells.end(), blank_cell());
    fix_orphans(r, col);
    Cell& last = r.cells[cols_ - 1];
    last.flags = static_cast<std::uint16_t>((last.flags & ~CellFlags::WrapLine) | wrap);
    r.damaged = true;
    r.used = cols_;
}

// A character in the last column leaves the cursor on it: inserting,
// deleting and erasing start there, and the wrap no longer waits.
void Terminal::insert_chars(int n) {
    wrap_pending_ = false;
    insert_cells(row(cursor_line_), cursor_col_, static_cast<std::size_t>(n));
}

void Terminal::delete_chars(int n) {
    wrap_pending_ = false;
    delete_cells(row(cursor_line_), cursor_col_, static_cast<std::size_t>(n));
}

void Terminal::shift_columns(std::size_t col, int n, bool right) {
    // Only with the cursor inside the scroll region; the region's rows are
    // lines of their own afterwards, joined neither to the line before them
    // nor to the one after.
    if (cursor_line_ < scroll_top_ || cursor_line_ > scroll_bottom_) return;
    if (scroll_top_ > 0)
        row(scroll_top_ - 1).cells[cols_ - 1].flags &= static_cast<std::uint16_t>(~CellFlags::WrapLine);
    for (int y = scroll_top_; y <= scroll_bottom_; ++y) {
        Row& r = row(y);
        if (right)
            insert_cells(r, col, static_cast<std::size_t>(n));
        else
            delete_cells(r, col, static_cast<std::size_t>(n));
        // The shift keeps each row's own flag, so it is cleared afterwards.
        r.cells[cols_ - 1].flags &= static_cast<std::uint16_t>(~CellFlags::WrapLine);
    }
}

// With a wrap pending the cursor stands past the last column: erasing from it
// erases nothing, erasing up to it erases the whole line, and the pending
// wrap stays (a full line followed by EL keeps its last character).
void Terminal::erase_line(int how, bool selective) {
    Row& r = row(cursor_line_);
    // In an 80-column row with a wrap pending this is 80: case 0 gets the empty range 80 to 80,
    // and in case 1 the end of 81 is cut back to 80.
    const std::size_t at = wrap_pending_ ? cols_ : cursor_col_;
    switch (how) {
        case 0: erase_cells(r, at, cols_, selective); break;
        case 1: erase_cells(r, 0, at + 1, selective); break;
        case 2: erase_cells(r, 0, cols_, selective); break;
        default: return;
    }
}

// Clearing the whole row also drops its extras, so it is used only when no cell can be protected
// or protection does not count.
void Terminal::erase_row(Row& r, bool selective) {
    if (selective && !r.extras.empty())
        erase_cells(r, 0, cols_, true);
    else
        clear_row(r);
}

void Terminal::erase_display(int how, bool selective) {
    switch (how) {
    case 0:
        erase_line(0, selective);
        for (int y = cursor_line_ + 1; y < lines_; ++y) erase_row(row(y), selective);
        break;
    case 1:
        // The lines above the cursor are erased whole and its own line only up to the cursor.
        for (int y = 0; y < cursor_line_; ++y) erase_row(row(y), selective);
        erase_line(1, selective);
        break;
    case 2:
        for (int y = 0; y < lines_; ++y) erase_row(row(y), selective);
        break;
    case 3:
        // Only the history goes; the screen and the cursor stay.
        history_.clear();
        all_damaged_ = true;
        break;
    default:
        return;
    }
}

void Terminal::tab(int n) {
    if (wrap_pending_) return;
    last_column_printed_ = false;
    Row& r = row(cursor_line_);
    for (; n > 0; --n) {
        std::size_t col = cursor_col_;
        // The search starts one column on, so a cursor already on a stop moves to the next one: 3
        // goes to 8, and 8 to 16. Without a further stop it goes to the last column.
        std::size_t next = col + 1;
        while (next < cols_ && !tabs_[next]) ++next;
        if (next >= cols_) next = cols_ - 1u;
        if (next == col) break;
        Cell& c = r.cells[col];
        // Only a plain space is marked as the start of a tab, so text that the cursor passes over
        // is left alone.
        if (c.ch == U' ' && !(c.flags & kLayoutFlags)) {
            c.flags |= CellFlags::TabStart;
            r.damaged = true;
            // The flagged cell is no longer a default one, so clearing the row has to reach it.
            r.used = std::max<std::uint16_t>(r.used, static_cast<std::uint16_t>(col + 1));
        }
        cursor_col_ = static_cast<std::uint16_t>(next);
    }
}

// Each step goes to the nearest stop on the left, or to column 0 if there is none: from 10 to 8,
// then to 0.
void Terminal::back_tab(int n) {
    wrap_pending_ = false;
    last_column_printed_ = false;
    for (; n > 0 && cursor_col_ > 0; --n) {
        std::size_t col = cursor_col_ - 1u;
        while (col > 0 && !tabs_[col]) --col;
        cursor_col_ = static_cast<std::uint16_t>(col);
    }
}


// Takes screen positions from 0, clamps them and ends a pending wrap, so relative moves may pass
// values outside the screen.
void Terminal::set_cursor(int col, int line) {
    cursor_col_ = static_cast<std::uint16_t>(std::clamp(col, 0, cols_ - 1));
    cursor_line_ = static_cast<std::uint16_t>(std::clamp(line, 0, lines_ - 1));
    wrap_pending_ = false;
    last_column_printed_ = false;
}

void Terminal::set_cursor_origin(int col, int line) {
    if (modes_ & Origin)
        set_cursor(col, std::clamp(line + scroll_top_, scroll_top_, scroll_bottom_));
    else
        set_cursor(col, line);
}

void Terminal::move_cursor_x(int d) { set_cursor(cursor_col_ + d, cursor_line_); }

void Terminal::move_cursor_y(int d) {
    // Up, the cursor stops at the top margin, or at the top of the screen
    // when it starts above that margin; down, likewise at the bottom margin.
    int line = cursor_line_ + d;
    if (d < 0)
        line = std::max(line, cursor_line_ >= scroll_top_ ? scroll_top_ : 0);
    else
        line = std::min(line, cursor_line_ <= scroll_bottom_ ? scroll_bottom_ : lines_ - 1);
    set_cursor(cursor_col_, line);
}

// Each screen has its own saved state, and this writes to the active one.
void Terminal::save_cursor() {
    screen().saved =
        SavedCursor{cursor_col_, cursor_line_, wrap_pending_, (modes_ & Origin) != 0, pen_, charsets_, protect_};
}

void Terminal::restore_cursor() {
    const SavedCursor& s = screen().saved;
    set_cursor(s.col, s.line);
    // Set after set_cursor(), which clears it, and only in the last column, since the screen may
    // have become wider since the save.
    wrap_pending_ = s.wrap_pending && cursor_col_ == cols_ - 1;
    pen_ = s.pen;
    protect_ = s.protect;
    charsets_ = s.charsets;
    if (s.origin)
        modes_ |= Origin;
    else
        modes_ &= ~Origin;
}


void Terminal::enter_alt_screen(bool clear) {
    if (alt_active_) return;
    alt_active_ = true;
    last_column_printed_ = false;
    modes_ |= AltScreen;
    if (clear)
        for (Row& r : alt_.rows) clear_row(r);
    all_damaged_ = true;
}

void Terminal::leave_alt_screen() {
    if (!alt_active_) return;
    alt_active_ = false;
    last_column_printed_ = false;
    modes_ &= ~AltScreen;
    all_damaged_ = true;
}

// Restores modes, margins, pen and charsets but leaves the text, the cursor position and the tab
// stops. Only the active screen's saved cursor is reset.
void Terminal::soft_reset() {
    modes_ = (modes_ & ~(Insert | Origin | AppCursor | AppKeypad)) | ShowCursor | LineWrap;
    scroll_top_ = 0;
    scroll_bottom_ = lines_ - 1;
    pen_ = Pen{};
    protect_ = false;
    charsets_ = Charsets{};
    screen().saved = SavedCursor{};
    wrap_pending_ = false;
    last_column_printed_ = false;
}

void Terminal::reset() {
    leave_alt_screen();
    // The pen is reset before the rows are cleared, because clear_row() paints with its
    // background. The history is kept.
    pen_ = Pen{};
    protect_ = false;
    for (Screen* s : {&main_, &alt_}) {
        for (Row& r : s->rows) clear_row(r);
        s->saved = SavedCursor{};
    }
    modes_ = Default;
    charsets_ = Charsets{};
    scroll_top_ = 0;
    scroll_bottom_ = lines_ - 1;
    cursor_col_ = 0;
    cursor_line_ = 0;
    wrap_pending_ = false;
    last_column_printed_ = false;
    if (cursor_style_ != CursorStyle{}) {
        const bool blink_changed = cursor_style_.blinking;
        cursor_style_ = CursorStyle{};
        if (blink_changed) emit(event::CursorBlinkingChange{});
    }
    reset_tabs(0);
    colors_.fill(std::nullopt);
    title_stack_.clear();
    last_char_ = 0;
    all_damaged_ = true;
    if (!title_.empty()) {
        title_.clear();
    }
    // Sent even if no title was set.
    emit(event::TitleReset{});
}


// Also serves the two-byte escape forms, which esc_dispatch() maps to the codes from 0x84 to 0x8d.
void Terminal::execute(char32_t control) {
    switch (control) {
    case 0x07:
        emit(event::Bell{});
        break;
    case 0x08:
        // A character in the last column leaves the cursor on it, so a
        // backspace goes to the column before, as any move to the left.
        wrap_pending_ = false;
        if (cursor_col_ > 0) --cursor_col_;
        last_column_printed_ = false;
        break;
    case 0x09:
        tab(1);
        break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        line_feed();
        break;
    case 0x0d:
        cursor_col_ = 0;
        wrap_pending_ = false;
        last_column_printed_ = false;
        break;
    case 0x0e:
        charsets_.active = 1;
        break;
    case 0x0f:
        charsets_.active = 0;
        break;
    case 0x84:
        // index() does not clear this, and a wrap left pending would move the next character down
        // once more.
        wrap_pending_ = false;
        index();
        break;
    case 0x85:
        wrap_pending_ = false;
        index();
        cursor_col_ = 0;
        break;
    case 0x88:
        // The cursor column is always below cols_, which is also the size of tabs_.
        tabs_[cursor_col_] = true;
        break;
    case 0x8d:
        reverse_index();
        break;
    default:
        break;
    }
}

void Terminal::esc_dispatch(const Sequence& seq) {
    // Is 0 unless there is exactly one intermediate, so a sequence with two matches none of the
    // tests below.
    const char i = seq.intermediate();
    if (seq.intermediate_count == 0) {
        switch (seq.final_byte) {
        case '7':
            save_cursor();
            break;
        case '8':
            restore_cursor();
            break;
        case 'D':
            execute(0x84);
            break;
        case 'E':
            execute(0x85);
            break;
        case 'H':
            execute(0x88);
            break;
        case 'M':
            execute(0x8d);
            break;
        case 'c':
            reset();
            break;
        case '=':
            modes_ |= AppKeypad;
            break;
        case '>':
            modes_ &= ~AppKeypad;
            break;
        case 'n':  // LS2
            charsets_.active = 2;
            break;
        case 'o':  // LS3
            charsets_.active = 3;
            break;
        default:
            break;
        }
        return;
    }
    if (i == '(' || i == ')' || i == '*' || i == '+') {
        // The intermediate chooses which of the four sets is replaced, not which one is active. An
        // unknown final byte leaves the set as it was.
        const int g = i == '(' ? 0 : i == ')' ? 1 : i == '*' ? 2 : 3;
        if (seq.final_byte == '0')
            charsets_.g[g] = Charset::DecGraphics;
        else if (seq.final_byte == 'B')
            charsets_.g[g] = Charset::Ascii;
        else if (seq.final_byte == 'A')
            charsets_.g[g] = Charset::British;
        return;
    }
    if (i == '#' && seq.final_byte == '8') {
        // DECALN: the screen filled with E for alignment checks.
        scroll_top_ = 0;
        scroll_bottom_ = lines_ - 1;
        for (int y = 0; y < lines_; ++y) {
            Row& r = row(y);
            for (Cell& c : r.cells) c = Cell{U'E'};
            // The new cells refer to no extras, so the table can go.
            r.extras.clear();
            r.damaged = true;
            r.used = cols_;
        }
        set_cursor(0, 0);
    }
}

}  // namespace vk::vt
