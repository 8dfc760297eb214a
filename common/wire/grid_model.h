#pragma once

// A client's copy of a session's server-side screen, fed with decoded grid
// frames: the visible screen sized to the client's viewport, the history
// lines received so far, and the cursor and mode of the last frame. It keeps
// no listeners: its owner applies a frame and then tells its own views, and
// painters can tell a change by the revision.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wire/frame.h"

namespace vk::wire {

struct GridCell {
    // The cell's character followed by the zero-width characters attached to
    // it, UTF-8; a blank cell holds one space.
    std::string text = " ";
    AttrDef attr;
    friend bool operator==(const GridCell&, const GridCell&) = default;
};

struct GridLine {
    std::vector<GridCell> cells;

    GridLine() = default;
    // `columns` blank cells.
    explicit GridLine(std::size_t columns) : cells(columns) {}
    // The texts of all cells in order.
    std::string text() const;
    friend bool operator==(const GridLine&, const GridLine&) = default;
};

class GridModel {
public:
    // The widest and tallest screen a server gives a session. A frame that
    // claims more columns, or a viewport asked for more, is held to these, so
    // what a frame can make the model allocate stays bounded.
    static constexpr std::uint16_t kMaxColumns = 1000;
    static constexpr std::uint16_t kMaxRows = 1000;

    // Applies one frame. A frame of another epoch first empties the history
    // and blanks the screen. Rows that name lines below the viewport are not
    // shown but kept, since a later scroll can move them into view; history
    // rows are stored under their absolute line numbers.
    void apply(const GridFrame& frame);

    // Matches the screen to the viewport: lines that exist keep their cells
    // (and their length) until a frame replaces them, new lines are blank.
    // Sizes past kMaxColumns and kMaxRows are held to them.
    void resize_viewport(std::uint16_t columns, std::uint16_t rows);

    // A history line (-1 is the line just above the screen), or null.
    const GridLine* history_line(std::int32_t line) const;
    // The oldest history line held, or nothing while the history is empty.
    std::optional<std::int32_t> oldest_history() const;

    std::uint16_t columns() const { return columns_; }
    std::uint16_t rows() const { return rows_; }
    std::uint32_t epoch() const { return epoch_; }
    const std::vector<GridLine>& screen() const { return screen_; }
    const std::map<std::int32_t, GridLine>& history() const { return history_; }
    std::uint16_t cursor_column() const { return cursor_column_; }
    std::uint16_t cursor_line() const { return cursor_line_; }
    bool cursor_visible() const { return cursor_visible_; }
    CursorShape cursor_shape() const { return cursor_shape_; }
    std::uint32_t mode() const { return mode_; }
    // Grows with every applied frame and every change of the viewport.
    std::uint64_t revision() const { return revision_; }

private:
    void ensure_screen();
    void blank_screen();
    void apply_full(const GridFrame& frame);
    // `keep_before`: a row's start column keeps the cells before it.
    void apply_rows(const GridFrame& frame, bool keep_before = false);
    void apply_history(const GridFrame& frame);
    void apply_scroll(const GridScroll& scroll);
    GridLine& line_at(std::size_t line);

    std::uint16_t columns_ = 80;
    std::uint16_t rows_ = 24;
    std::uint32_t epoch_ = 0;
    std::vector<GridLine> screen_;
    // The server's screen lines below the viewport, from line rows_ on, as
    // the frames since the last full one gave them; blank when not given.
    std::vector<GridLine> below_;
    std::map<std::int32_t, GridLine> history_;
    std::uint16_t cursor_column_ = 0;
    std::uint16_t cursor_line_ = 0;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CursorShape::Block;
    std::uint32_t mode_ = 0;
    std::uint64_t revision_ = 0;
};

// One row of a frame as `columns` cells from its start column on, blank
// before it: each run's characters go to its cells in order, one character
// per cell, except that a zero-width character joins the cell before it; what
// a run holds beyond its cell count joins its last cell. In a row whose wide
// spacers are left out, each wide cell is followed by its spacer; a wide cell
// is one whose attribute has the wide flag or, in a row that says so, whose
// character is two columns wide. A run's id outside the frame's table gives
// the default attribute; cells outside the line are left out.
GridLine build_line(const GridFrame& frame, const GridRow& row, std::size_t columns);

}  // namespace vk::wire
