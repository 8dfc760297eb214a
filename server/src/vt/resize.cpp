/*
 * Changes the grid size while keeping the text and the cursor together. Terminal::resize reflows
 * the main screen with its history, then fits the alternate screen by cutting or padding rows, and
 * only afterwards stores the new cols_ and lines_, because both helpers still read the old size.
 * The reflow joins rows linked by WrapLine into logical lines, lays each out at the new width and
 * splits the result between history and screen. The cursor goes through this as an offset in cells
 * into its logical line and comes back as a row and a column.
 */
#include <algorithm>

#include "vt/terminal.h"

namespace vk::vt {
namespace {

// A cell with a coloured background or a flag differs from Cell{}, so a row that only looks empty
// is not dropped as blank.
bool is_default_line(const Line& l) {
    return std::all_of(l.cells.begin(), l.cells.end(), [](const Cell& c) { return c == Cell{}; });
}

// Cell::extra is an index plus one into the extras of its own line, with 0 for none, so a cell
// that changes lines needs its entry copied and renumbered. The first entry copied into a line
// becomes 1. Once 0xffff entries are held the 16-bit index has no room, and the cell goes without.
void copy_cell(Line& dst, std::size_t at, const Line& src, const Cell& c) {
    Cell& d = dst.cells[at];
    d = c;
    if (c.extra && c.extra <= src.extras.size() && dst.extras.size() < 0xffff) {
        dst.extras.push_back(src.extras[c.extra - 1]);
        d.extra = static_cast<std::uint16_t>(dst.extras.size());
    } else {
        d.extra = 0;
    }
}

// The row counts within all laid-out rows, before they are divided into history and screen.
struct CursorMark {
    bool set = false;
    std::size_t row = 0;
    std::uint16_t col = 0;
    bool pending = false;
};

// Lays one logical line out at `width`, appending rows to `out`. When the
// cursor is at `offset` cells into this logical line, `mark` gets its place.
void lay_out(const Line& logical, std::uint16_t width, std::vector<Line>& out, std::optional<std::size_t> offset,
             CursorMark& mark) {
    out.emplace_back();
    out.back().cells.assign(width, Cell{});
    std::size_t col = 0;
    const std::size_t m = logical.cells.size();
    for (std::size_t i = 0; i < m;) {
        Cell c = logical.cells[i];
        std::size_t w = 1;
        if (c.flags & CellFlags::WideChar) {
            // A wide character stays wide only with its spacer beside it and two columns to go to;
            // otherwise it becomes an ordinary cell.
            if (i + 1 < m && (logical.cells[i + 1].flags & CellFlags::WideCharSpacer) && width >= 2)
                w = 2;
            else
                c.flags &= static_cast<std::uint16_t>(~CellFlags::WideChar);
        } else if (c.flags & CellFlags::WideCharSpacer) {
            // Whole pairs are stepped over together, so a spacer met here has lost its wide half
            // and is kept as a plain cell.
            c.flags &= static_cast<std::uint16_t>(~CellFlags::WideCharSpacer);
        }
        // A row is closed only when another cell needs room: 80 cells at width 40 give two rows,
        // not a third empty one.
        if (col + w > width) {
            Line& full = out.back();
            // A wide character does not fit in one remaining column, so a filler takes that
            // column; reflow_main() drops it when joining rows again.
            if (w == 2 && col == width - 1u) full.cells[width - 1] = Cell{U' ', NamedColor::Foreground,
                                                                         NamedColor::Background,
                                                                         CellFlags::LeadingWideCharSpacer, 0};
            full.cells[width - 1].flags |= CellFlags::WrapLine;
            out.emplace_back();
            out.back().cells.assign(width, Cell{});
            col = 0;
        }
        if (offset && *offset >= i && *offset < i + w) {
            mark = {true, out.size() - 1, static_cast<std::uint16_t>(col + (*offset - i)), false};
        }
        copy_cell(out.back(), col, logical, c);
        if (w == 2) copy_cell(out.back(), col + 1, logical, logical.cells[i + 1]);
        col += w;
        i += w;
    }
    // Trailing blanks were trimmed, so the cursor may lie beyond the text. With 5 cells and offset
    // 8 it lands in column 8 at width 80; at width 8 it is in column 7 with a wrap pending, and at
    // width 6 it is held in column 5.
    if (offset && *offset >= m) {
        const std::size_t at = col + (*offset - m);
        if (at < width)
            mark = {true, out.size() - 1, static_cast<std::uint16_t>(at), false};
        else
            mark = {true, out.size() - 1, static_cast<std::uint16_t>(width - 1), at == width};
    }
}

}  // namespace

void Terminal::resize(std::uint16_t columns, std::uint16_t lines) {
    columns = std::clamp<std::uint16_t>(columns, 1, kMaxColumns);
    lines = std::clamp<std::uint16_t>(lines, 1, kMaxLines);
    if (columns == cols_ && lines == lines_) return;
    // Held output is replayed at the old size, and before the cursor and the active screen are
    // read below, since the replay can change both.
    flush_synchronized_update();
    last_column_printed_ = false;

    // While the alternate screen is active, the main screen's cursor is the one in its saved
    // state.
    std::uint16_t main_col = alt_active_ ? main_.saved.col : cursor_col_;
    int main_line = alt_active_ ? main_.saved.line : cursor_line_;
    bool main_pending = alt_active_ ? main_.saved.wrap_pending : wrap_pending_;
    reflow_main(columns, lines, main_col, main_line);
    // reflow_main() reports a pending wrap as a column equal to the new width, which is turned
    // back into the last column and a flag.
    main_pending = main_col >= columns;
    if (main_pending) main_col = static_cast<std::uint16_t>(columns - 1);
    resize_alt(columns, lines);

    if (alt_active_) {
        main_.saved.col = main_col;
        main_.saved.line = static_cast<std::uint16_t>(main_line);
        main_.saved.wrap_pending = main_pending;
    } else {
        cursor_col_ = main_col;
        cursor_line_ = static_cast<std::uint16_t>(main_line);
        wrap_pending_ = main_pending;
    }

    const std::uint16_t old_cols = cols_;
    cols_ = columns;
    lines_ = lines;
    if (alt_active_) {
        cursor_col_ = std::min<std::uint16_t>(cursor_col_, cols_ - 1);
        cursor_line_ = std::min<std::uint16_t>(cursor_line_, lines_ - 1);
        wrap_pending_ = false;
    }
    for (Screen* s : {&main_, &alt_}) {
        s->saved.col = std::min<std::uint16_t>(s->saved.col, cols_ - 1);
        s->saved.line = std::min<std::uint16_t>(s->saved.line, lines_ - 1);
    }
    scroll_top_ = 0;
    scroll_bottom_ = lines_ - 1;
    // Stops in the columns that remain are kept: growing from 80 to 100 sets defaults in columns
    // 80 to 99 only, and shrinking sets none.
    reset_tabs(std::min(old_cols, cols_));
    tabs_.resize(cols_);
    all_damaged_ = true;
    after_change();
}

void Terminal::reflow_main(std::uint16_t new_cols, std::uint16_t new_lines, std::uint16_t& cursor_col,
                           int& cursor_line) {
    Screen& s = main_;
    const bool pending = alt_active_ ? s.saved.wrap_pending : wrap_pending_;

    // Join the history and the screen into logical lines, noting where the
    // cursor is inside its logical line.
    std::vector<Line> logical;
    std::optional<std::size_t> cursor_logical;
    std::size_t cursor_offset = 0;
    bool continues = false;
    const std::size_t hist = history_.size();
    Line scratch;
    for (std::size_t k = 0; k < hist + lines_; ++k) {
        const Line* src;
        if (k < hist) {
            history_.decode(k, scratch, cols_);
            src = &scratch;
        } else {
            src = &row_of(s, static_cast<int>(k - hist));
        }
        if (!continues) logical.emplace_back();
        Line& dst = logical.back();
        const bool wraps = !src->cells.empty() && (src->cells.back().flags & CellFlags::WrapLine);
        std::size_t n = src->cells.size();
        if (wraps) {
            // The filler before a wrapped wide character is not text and must not end up inside
            // the joined line.
            if (src->cells.back().flags & CellFlags::LeadingWideCharSpacer) --n;
        } else {
            while (n > 0 && src->cells[n - 1] == Cell{}) --n;
        }
        const std::size_t before = dst.cells.size();
        if (k >= hist && static_cast<int>(k - hist) == cursor_line) {
            cursor_logical = logical.size() - 1;
            // In the second row of a wrapped 80-column line, column 5 gives offset 85. A pending
            // wrap counts one more, as the cursor then stands after the last character.
            cursor_offset = before + cursor_col + (pending ? 1 : 0);
        }
        dst.cells.resize(before + n);
        for (std::size_t i = 0; i < n; ++i) {
            copy_cell(dst, before + i, *src, src->cells[i]);
            // The old row ends mean nothing at the new width; lay_out() sets the flag where rows
            // now break.
            dst.cells[before + i].flags &= static_cast<std::uint16_t>(~CellFlags::WrapLine);
        }
        continues = wraps;
    }
    history_.clear();

    std::vector<Line> rows;
    rows.reserve(hist + lines_);
    CursorMark mark;
    for (std::size_t i = 0; i < logical.size(); ++i) {
        CursorMark m;
        lay_out(logical[i], new_cols, rows,
                cursor_logical && *cursor_logical == i ? std::optional<std::size_t>(cursor_offset) : std::nullopt, m);
        if (m.set) mark = m;
        // Each logical line is freed once laid out, so the old and new copies of a long history do
        // not both stay in memory.
        logical[i] = Line{};
    }
    if (!mark.set) mark = {true, rows.empty() ? 0 : rows.size() - 1, 0, false};

    // Blank lines below the cursor are the screen's unused bottom: they give
    // way first when the screen shrinks and come back as blank rows.
    while (rows.size() > mark.row + 1 && is_default_line(rows.back())) rows.pop_back();
    // Rows before start go to the history: 30 rows on a 24-line screen give start 6.
    std::size_t start = rows.size() > new_lines ? rows.size() - new_lines : 0;
    // When the cursor would fall above the screen, what lies below it is cut.
    if (mark.row < start) start = mark.row + 1 > new_lines ? mark.row + 1 - new_lines : 0;

    // Rows that the history could not hold anyway are not pushed.
    const std::size_t keep_from = start > history_.capacity() ? start - history_.capacity() : 0;
    for (std::size_t i = keep_from; i < start; ++i) history_.push(rows[i], new_cols);

    s.rows.clear();
    s.rows.resize(new_lines);
    // The rows are replaced in screen order, so the ring has to start at row 0 again.
    reset_order(s);
    for (std::size_t y = 0; y < new_lines; ++y) {
        Row& r = s.rows[y];
        if (start + y < rows.size()) {
            r.cells = std::move(rows[start + y].cells);
            r.extras = std::move(rows[start + y].extras);
        } else {
            r.cells.assign(new_cols, Cell{});
        }
        r.damaged = true;
        // Text may reach any column, so the next clearing must cover the whole row.
        r.used = new_cols;
    }
    cursor_line = static_cast<int>(mark.row - start);
    cursor_col = mark.pending ? new_cols : mark.col;
}

void Terminal::resize_alt(std::uint16_t new_cols, std::uint16_t new_lines) {
    int drop = 0;
    if (alt_active_ && cursor_line_ >= new_lines) drop = cursor_line_ - new_lines + 1;
    std::vector<Row> rows(new_lines);
    for (int y = 0; y < new_lines; ++y) {
        Row& r = rows[static_cast<std::size_t>(y)];
        if (y + drop < lines_) {
            r = std::move(row_of(alt_, y + drop));
            if (new_cols != cols_) {
                // The last column is about to change place, and a wrap flag left on its old cell
                // would sit in the middle of the row.
                for (Cell& c : r.cells) c.flags &= static_cast<std::uint16_t>(~CellFlags::WrapLine);
                r.cells.resize(new_cols, Cell{});
                Cell& last = r.cells[new_cols - 1];
                // Its spacer was cut off, so the remaining half is blanked.
                if (last.flags & CellFlags::WideChar) last = Cell{};
            }
        } else {
            r.cells.assign(new_cols, Cell{});
        }
        r.damaged = true;
        r.used = new_cols;
    }
    alt_.rows = std::move(rows);
    reset_order(alt_);
    if (alt_active_) cursor_line_ = static_cast<std::uint16_t>(cursor_line_ - drop);
}

}  // namespace vk::vt
