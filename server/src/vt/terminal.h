#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vt/cell.h"
#include "vt/color.h"
#include "vt/events.h"
#include "vt/history.h"
#include "vt/modes.h"
#include "vt/parser.h"

namespace vk::vt {

struct TerminalConfig {
    std::uint16_t columns = 80;
    std::uint16_t lines = 24;
    std::size_t history_lines = 2000;
    // Output held while a synchronized update is open is applied at once when
    // the update ends or this much has been held.
    std::size_t sync_buffer_limit = 2 << 20;
};

// A point of the grid: line as in line(), column from 0.
struct Point {
    int line = 0;
    std::uint16_t column = 0;
};

// One terminal: primary and alternate screens, history, cursor, modes, and the
// parser that drives them. Not thread-safe; the owner serializes access.
//
// Lines are numbered 0 (top of the screen) to screen_lines() - 1; history
// lines are -1 (newest) down to -history_size().
class Terminal final : private ParserHandler {
public:
    static constexpr std::uint16_t kMaxColumns = 4096;
    static constexpr std::uint16_t kMaxLines = 1024;
    static constexpr std::size_t kMaxHistoryLines = 1'000'000;
    static constexpr std::size_t kMaxZeroWidthPerCell = 16;

    explicit Terminal(TerminalConfig config = {}, EventHandler on_event = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void set_event_handler(EventHandler on_event) { on_event_ = std::move(on_event); }
    // While set, events that would send bytes back to the program (reports,
    // colour, size and clipboard requests) are dropped: for replaying output
    // that an earlier terminal already answered.
    void set_discard_replies(bool discard) { discard_replies_ = discard; }

    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view bytes) {
        feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // Applies output held by an open synchronized update now (for a caller's
    // timeout); the update counts as ended.
    void flush_synchronized_update();
    bool synchronized_update_pending() const { return sync_active_; }

    // Sizes are clamped to 1..kMaxColumns and 1..kMaxLines. A width change
    // re-wraps the primary screen and its history; the cursor stays on its text.
    void resize(std::uint16_t columns, std::uint16_t lines);

    std::uint16_t columns() const { return cols_; }
    std::uint16_t screen_lines() const { return lines_; }
    std::size_t history_size() const { return alt_active_ ? 0 : history_.size(); }
    std::size_t total_lines() const { return history_size() + lines_; }
    std::size_t history_capacity() const { return history_.capacity(); }

    // Any line from -history_size() to screen_lines() - 1 as exactly columns()
    // cells. Screen lines are returned without copying; history lines are
    // decoded into `scratch`. Out-of-range lines read as blank.
    LineView line(int n, Line& scratch) const;

    RenderableCursor cursor() const;
    CursorStyle cursor_style() const { return cursor_style_; }
    std::uint32_t mode() const { return modes_; }
    int display_offset() const { return 0; }
    const std::string& title() const { return title_; }

    // Damage: a screen line is damaged when it may have changed since the last
    // reset. Scrolling the whole screen damages every line at O(1) cost.
    bool fully_damaged() const { return all_damaged_; }
    bool line_damaged(int screen_line) const;
    void reset_damage();

    // Text from start to end (both included, swapped when end comes first):
    // characters with their zero-width characters, spacers skipped, trailing
    // blanks of each line left out, a tab's blanks given back as the tab, a
    // newline after each line that does not wrap into the next, none at the end.
    std::string text(Point start, Point end) const;

    // Heap bytes held by the history rows (for measuring memory per cell).
    std::size_t history_heap_bytes() const { return history_.heap_bytes(); }

    // The first broken rule of the engine's own state, or an empty text: the
    // cursor and the scroll region lie on the screen, every screen row has
    // exactly columns() cells, cells past a row's used length are default
    // blanks, every extra index names an entry of its row's table, and wide
    // characters and their spacers come in pairs. Debug and sanitizer builds
    // check it after every feed and resize and abort when it fails.
    std::string check_invariants() const;

private:
    struct Row : Line {
        bool damaged = true;
        // Cells from this column on are all default blanks; lets scrolling
        // and history encoding skip the empty right part of a line.
        std::uint16_t used = 0;
    };
    struct Pen {
        Color fg = NamedColor::Foreground;
        Color bg = NamedColor::Background;
        std::uint16_t flags = 0;
        std::optional<Color> underline;
        // SGR 5: kept in the cell's extra data, the flag bits being full.
        bool blink = false;
    };
    enum class Charset : std::uint8_t { Ascii, DecGraphics, British };
    // G0 to G3; SI, SO, LS2 and LS3 choose the one in use.
    struct Charsets {
        std::array<Charset, 4> g{Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
        std::uint8_t active = 0;
    };
    struct SavedCursor {
        std::uint16_t col = 0;
        std::uint16_t line = 0;
        bool wrap_pending = false;
        bool origin = false;
        Pen pen;
        Charsets charsets;
        bool protect = false;
    };
    struct Screen {
        std::vector<Row> rows;
        // The rows in screen order, as a ring: screen line y is
        // rows[order[(top + y) % lines]]. Scrolling the whole screen turns
        // the ring; scrolling a region permutes its part of the order.
        std::vector<std::uint16_t> order;
        std::size_t top = 0;
        SavedCursor saved;
    };

    // ParserHandler
    void print_ascii(const char* text, std::size_t length) override;
    void print(char32_t cp) override;
    void execute(char32_t control) override;
    void esc_dispatch(const Sequence& seq) override;
    void csi_dispatch(const Sequence& seq) override;
    void osc_dispatch(std::string_view payload, bool bel) override;
    void dcs_dispatch(const Sequence& seq, std::string_view data) override;

    std::string check_row(const Row& r, const char* screen, std::size_t y) const;
    // Checks the invariants where the build asks for it.
    void after_change() const;

    void feed_parser(const std::uint8_t* data, std::size_t length);
    std::size_t hold_synchronized(const std::uint8_t* data, std::size_t length);

    Screen& screen() { return alt_active_ ? alt_ : main_; }
    const Screen& screen() const { return alt_active_ ? alt_ : main_; }
    Row& row(int y) { return row_of(screen(), y); }
    Row& row_of(Screen& s, int y) {
        std::size_t i = s.top + static_cast<std::size_t>(y);
        if (i >= lines_) i -= lines_;
        return s.rows[s.order[i]];
    }
    const Row& row_of(const Screen& s, int y) const {
        std::size_t i = s.top + static_cast<std::size_t>(y);
        if (i >= lines_) i -= lines_;
        return s.rows[s.order[i]];
    }
    // The order of rows as they are stored, the ring unturned.
    static void reset_order(Screen& s);

    Cell blank_cell() const { return Cell{U' ', NamedColor::Foreground, pen_.bg, 0, 0}; }
    // The side-table entry a printed cell takes from the pen; most pens add
    // nothing, which is decided here without a call.
    std::uint16_t pen_extra(Row& r) { return pen_.underline || protect_ || pen_.blink ? pen_extra_entry(r) : 0; }
    std::uint16_t pen_extra_entry(Row& r);
    void clear_row(Row& r);
    // The same, in place, for the whole screen's scroll, which clears a row
    // on every line feed.
    [[gnu::always_inline]] inline void clear_row_inline(Row& r);
    // Selective erasing (DECSED, DECSEL) leaves the cells printed while
    // protection was on.
    void erase_cells(Row& r, std::size_t from, std::size_t to, bool selective = false);
    void erase_row(Row& r, bool selective);
    void split_wide_at(Row& r, std::size_t col);
    void fix_orphans(Row& r, std::size_t col);
    void compact_extras(Row& r);
    std::uint16_t add_extra(Row& r, CellExtra&& e);

    void write_char(char32_t cp, int width);
    void attach_zero_width(char32_t cp);
    // Kept out of the printing loops, which wrap once a row.
    [[gnu::noinline]] void wrap_line();
    void index();
    void reverse_index();
    void line_feed();
    // The top n lines leave the whole screen, into history on the primary
    // screen, and their rows come back cleared at the bottom.
    [[gnu::noinline]] void scroll_screen_up(int n);
    void scroll_up(int top, int bottom, int n);
    void scroll_down(int top, int bottom, int n);
    // Rows top..bottom move up or down by n; the n that come in are cleared.
    void move_rows(int top, int bottom, int n, bool up);
    void damage_range(int top, int bottom);
    void insert_lines(int n);
    void delete_lines(int n);
    void insert_cells(Row& r, std::size_t col, std::size_t n);
    void delete_cells(Row& r, std::size_t col, std::size_t n);
    void insert_chars(int n);
    void delete_chars(int n);
    // Shifts the columns from `col` on of every row of the scroll region by
    // n, right (blank columns come in at col) or left (columns at col leave).
    void shift_columns(std::size_t col, int n, bool right);
    void erase_display(int how, bool selective = false);
    void erase_line(int how, bool selective = false);
    void tab(int n);
    void back_tab(int n);

    void set_cursor(int col, int line);
    void set_cursor_origin(int col, int line);
    void move_cursor_x(int d);
    void move_cursor_y(int d);
    void save_cursor();
    void restore_cursor();
    void set_mode(const Sequence& seq, bool on);
    void set_private_mode(std::uint16_t mode, bool on);
    void enter_alt_screen(bool clear);
    void leave_alt_screen();
    void reset();
    void soft_reset();
    void sgr(const Params& p);
    void mode_report(const Sequence& seq);
    void device_status(const Sequence& seq);
    // DECRQSS: the answer for one setting, empty when it is not one known.
    std::string setting_report(std::string_view setting) const;
    std::string sgr_report() const;
    void window_ops(const Params& p);
    void set_cursor_style(std::uint16_t ps);

    void osc_color(unsigned index_base, std::string_view args, bool bel, bool dynamic);
    void osc_reset_colors(std::string_view args);
    void osc_clipboard(std::string_view args, bool bel);
    void set_title(std::string title);

    void emit(Event&& e);
    void reply(std::string bytes);

    // Re-wraps the primary screen with its history; the cursor goes in and
    // comes out through cursor_col and cursor_line (a column equal to the new
    // width means a wrap is pending).
    void reflow_main(std::uint16_t new_cols, std::uint16_t new_lines, std::uint16_t& cursor_col, int& cursor_line);
    void resize_alt(std::uint16_t new_cols, std::uint16_t new_lines);
    void reset_tabs(std::size_t from);

    std::uint16_t cols_;
    std::uint16_t lines_;
    Screen main_;
    Screen alt_;
    bool alt_active_ = false;
    History history_;

    std::uint16_t cursor_col_ = 0;
    std::uint16_t cursor_line_ = 0;
    bool wrap_pending_ = false;
    // Without auto-wrap the cursor stays in the last column after printing
    // there, on the character just printed: a zero-width character that
    // follows joins that cell, not the one before the cursor. Any cursor
    // move ends it.
    bool last_column_printed_ = false;
    int scroll_top_ = 0;
    int scroll_bottom_ = 0;

    Pen pen_;
    // DECSCA: cells printed now are kept by selective erase. Not part of the
    // pen: SGR 0 leaves it.
    bool protect_ = false;
    Charsets charsets_;
    std::uint32_t modes_ = TerminalModeBits::Default;
    CursorStyle cursor_style_;
    std::vector<bool> tabs_;
    char32_t last_char_ = 0;
    int last_char_width_ = 1;

    std::string title_;
    std::vector<std::string> title_stack_;
    std::array<std::optional<Rgb>, 259> colors_{};

    bool all_damaged_ = true;
    // Screen lines damaged by their place rather than their content (rows
    // that moved), from the top to the bottom one; empty when top > bottom.
    int damage_top_ = kMaxLines;
    int damage_bottom_ = -1;

    Parser parser_;
    bool sync_active_ = false;
    bool replaying_sync_ = false;
    std::size_t sync_limit_;
    std::vector<std::uint8_t> sync_buffer_;

    EventHandler on_event_;
    bool discard_replies_ = false;
};

}  // namespace vk::vt
