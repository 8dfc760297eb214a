/*
 * Turns decoded frames into lines of cells and folds them into the client's copy of the screen.
 * GridModel::apply handles a change of epoch first, then goes by the frame's kind, and takes the
 * cursor last. Rows are built by build_line and placed by the line number from line_of. screen_
 * and below_ act as one run of lines that line_at indexes, while history is a map keyed by line
 * number.
 */
#include "wire/grid_model.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "unicode/char_width.h"
#include "wire/utf8.h"

namespace vk::wire {
namespace {

// The absolute line a row names, when it is one a line number can be.
std::optional<std::int32_t> line_of(const GridFrame& frame, const GridRow& row) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (row.index > static_cast<std::uint64_t>(kMax - kMin)) return std::nullopt;
    const std::int64_t line = frame.base_line + static_cast<std::int64_t>(row.index);
    if (line > kMax) return std::nullopt;
    return static_cast<std::int32_t>(line);
}

}  // namespace

std::string GridLine::text() const {
    std::string out;
    out.reserve(cells.size());
    for (const GridCell& c : cells) out += c.text;
    return out;
}

GridLine build_line(const GridFrame& frame, const GridRow& row, std::size_t columns) {
    static const AttrDef kDefault = AttrDef::default_attr();
    constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
    GridLine line(columns);
    // This counts on past the line's end, where characters still take columns but are not stored.
    std::uint64_t column = row.start_column;
    for (const GridRun& run : row.runs) {
        const AttrDef& attr = run.attr < frame.attrs.size() ? frame.attrs[run.attr] : kDefault;
        const bool wide_attr = attr.flags & CellFlags::WideChar;
        const std::string_view text = run.text;
        std::uint64_t used = 0;    // cells of the run given a character so far
        GridCell* last = nullptr;  // the cell the next joining character goes to
        std::size_t at = 0;
        while (at < text.size()) {
            const char32_t cp = next_char(text, at);
            // The first character of a run takes a cell even when it is zero-width, so nothing
            // joins across a run's border. Once the cell count is used up, the remaining
            // characters join the last cell.
            if (used > 0 && (used == run.cells || joins_previous_cell(cp))) {
                if (last) put_utf8(cp, last->text);
                continue;
            }
            if (used == run.cells) break;  // a run of no cells draws nothing
            const bool wide = wide_attr || (row.wide_by_text && unicode::wcwidth(cp) == 2);
            // A wide cell takes two columns when its spacer is left out.
            const std::uint64_t step = row.wide_spacers && wide ? 2 : 1;
            ++used;
            last = column < columns ? &line.cells[static_cast<std::size_t>(column)] : nullptr;
            if (last) {
                last->text.clear();
                put_utf8(cp, last->text);
                last->attr = attr;
                // The width may have come from the character alone, in which case the run's
                // attribute lacks the flag.
                if (wide) last->attr.flags |= CellFlags::WideChar;
                // A wide character in the last column keeps its cell, and its spacer is dropped.
                if (step == 2 && column + 1 < columns) {
                    GridCell& after = line.cells[static_cast<std::size_t>(column + 1)];
                    after.text = " ";
                    after.attr = attr.spacer();
                }
            }
            // Stopping at the maximum keeps a huge column from wrapping round to the start of the
            // line.
            column = column > kEnd - step ? kEnd : column + step;
        }
        // Cells the text did not fill still take their columns.
        const std::uint64_t rest = run.cells - used;
        const std::uint64_t step = row.wide_spacers && wide_attr ? 2 : 1;
        // Dividing the room left, instead of multiplying the rest, avoids an overflow in the test
        // itself.
        column = rest > (kEnd - column) / step ? kEnd : column + rest * step;
    }
    return line;
}

void GridModel::apply(const GridFrame& frame) {
    ensure_screen();
    if (frame.epoch != epoch_) {
        epoch_ = frame.epoch;
        history_.clear();
        blank_screen();
    }
    mode_ = frame.trailer.mode;
    switch (frame.kind) {
    case FrameKind::Full:
        apply_full(frame);
        break;
    case FrameKind::Rows:
        apply_rows(frame);
        break;
    case FrameKind::ScrolledRows:
        // The scroll comes first because the rows then overwrite lines at their new places,
        // keeping the moved cells before their start column.
        apply_scroll(frame.scroll);
        apply_rows(frame, true);
        break;
    case FrameKind::History:
        apply_history(frame);
        break;
    case FrameKind::StateOnly:
        break;
    }
    // The position is stored as sent and may lie outside the viewport.
    cursor_column_ = frame.trailer.cursor_column;
    cursor_line_ = frame.trailer.cursor_line;
    cursor_visible_ = frame.trailer.cursor_visible;
    cursor_shape_ = frame.trailer.cursor_shape;
    ++revision_;
}

void GridModel::resize_viewport(std::uint16_t columns, std::uint16_t rows) {
    columns = std::min(columns, kMaxColumns);
    rows = std::min(rows, kMaxRows);
    if (columns == columns_ && rows == rows_) return;
    screen_.resize(rows, GridLine(columns));
    // Lines below the old viewport no longer start where the screen ends;
    // the full frame that a new size brings gives them again.
    below_.clear();
    columns_ = columns;
    rows_ = rows;
    ++revision_;
}

const GridLine* GridModel::history_line(std::int32_t line) const {
    const auto it = history_.find(line);
    return it == history_.end() ? nullptr : &it->second;
}

std::optional<std::int32_t> GridModel::oldest_history() const {
    if (history_.empty()) return std::nullopt;
    return history_.begin()->first;
}

void GridModel::ensure_screen() { screen_.resize(rows_, GridLine(columns_)); }

void GridModel::blank_screen() {
    for (GridLine& line : screen_) line = GridLine(columns_);
    below_.clear();
}

GridLine& GridModel::line_at(std::size_t line) {
    if (line < screen_.size()) return screen_[line];
    const std::size_t i = line - screen_.size();
    if (i >= below_.size()) below_.resize(i + 1, GridLine(columns_));
    return below_[i];
}

void GridModel::apply_scroll(const GridScroll& scroll) {
    const std::size_t top = scroll.top;
    const std::size_t bottom = std::min<std::size_t>(scroll.bottom, kMaxRows);
    if (top >= bottom || scroll.count == 0) return;
    const std::size_t count = std::min<std::size_t>(scroll.count, bottom - top);
    // Lines past both the viewport and what was kept below it are blank
    // either way, so only the lines held need moving.
    const std::size_t held = std::min(bottom, screen_.size() + below_.size());
    for (std::size_t i = top; i + count < held; ++i) line_at(i) = std::move(line_at(i + count));
    for (std::size_t i = std::max(top, held > count ? held - count : 0); i < held; ++i) line_at(i) = GridLine(columns_);
}

void GridModel::apply_full(const GridFrame& frame) {
    // The width must be set before blank_screen, which builds its lines from it. The height stays
    // that of the viewport, and the history is kept.
    columns_ = std::min(frame.columns, kMaxColumns);
    ensure_screen();
    blank_screen();
    apply_rows(frame);
}

void GridModel::apply_rows(const GridFrame& frame, bool keep_before) {
    for (const GridRow& row : frame.rows) {
        const auto line = line_of(frame, row);
        // The upper limit also bounds how far line_at can grow below_.
        if (!line || *line < 0 || *line >= kMaxRows) continue;
        GridLine& held = line_at(static_cast<std::size_t>(*line));
        GridLine built = build_line(frame, row, columns_);
        if (keep_before) {
            // The held line may have another width than the new one after a resize, so the count
            // must fit both.
            const std::size_t kept = std::min({std::size_t{row.start_column}, held.cells.size(), built.cells.size()});
            std::move(held.cells.begin(), held.cells.begin() + static_cast<std::ptrdiff_t>(kept), built.cells.begin());
        }
        held = std::move(built);
    }
}

void GridModel::apply_history(const GridFrame& frame) {
    // A line received again replaces the held one. Its width is that of the model at this moment,
    // and a later resize leaves it alone.
    for (const GridRow& row : frame.rows)
        if (const auto line = line_of(frame, row)) history_[*line] = build_line(frame, row, columns_);
}

}  // namespace vk::wire
