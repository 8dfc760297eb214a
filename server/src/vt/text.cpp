/*
 * Builds plain text from a range of the grid, history included. The two points are clamped and put
 * in order, then each row is cut at its trailing blanks, tabs are folded back into one character
 * and filler cells are skipped. Whether a row wrapped decides if a newline follows it.
 */
#include <algorithm>

#include "vt/terminal.h"
#include "vt/text_util.h"

namespace vk::vt {
namespace {

// Blank for the text of a range: a space with nothing attached that neither
// starts a tab nor carries the line's wrap.
bool text_blank(const Cell& c, const LineView& v) {
    // Colour is not looked at, so painted blanks at a row's end are dropped too. Stopping at the
    // wrap mark keeps the spaces in the middle of a wrapped line.
    if (c.ch != U' ' || (c.flags & (CellFlags::TabStart | CellFlags::WrapLine))) return false;
    const CellExtra* e = v.extra(c);
    return !e || e->zero_width.empty();
}

}  // namespace

std::string Terminal::text(Point start, Point end) const {
    const int first_line = -static_cast<int>(history_size());
    const int last_line = lines_ - 1;
    const auto clamp = [&](Point p) {
        // A point outside the grid moves to its first or last cell, column included, so {-50, 0}
        // to {90, 900} takes in everything.
        if (p.line < first_line) return Point{first_line, 0};
        if (p.line > last_line) return Point{last_line, static_cast<std::uint16_t>(cols_ - 1)};
        return Point{p.line, std::min<std::uint16_t>(p.column, cols_ - 1)};
    };
    start = clamp(start);
    end = clamp(end);
    if (end.line < start.line || (end.line == start.line && end.column < start.column)) std::swap(start, end);

    std::string out;
    Line scratch;
    for (int y = start.line; y <= end.line; ++y) {
        const LineView v = line(y, scratch);
        const std::size_t from = y == start.line ? start.column : 0;
        // One past the last column wanted; rows before the last one run to the full width.
        std::size_t to = (y == end.line ? end.column : cols_ - 1u) + 1;
        while (to > from && text_blank(v.cells[to - 1], v)) --to;
        for (std::size_t x = from; x < to; ++x) {
            const Cell& c = v.cells[x];
            if (c.flags & (CellFlags::WideCharSpacer | CellFlags::LeadingWideCharSpacer)) continue;
            if ((c.flags & CellFlags::TabStart) && c.ch == U' ') {
                out += '\t';
                // Uses the tab stops as they are now; with none left, the tab reaches to the end
                // of the row.
                std::size_t stop = x + 1;
                while (stop < cols_ && !tabs_[stop]) ++stop;
                // Swallows the blanks the tab skipped, but stops at text, at another tab or at a
                // cell with an extra, so nothing printed into the gap later is lost.
                while (x + 1 < to && x + 1 < stop && v.cells[x + 1].ch == U' ' &&
                       !(v.cells[x + 1].flags & CellFlags::TabStart) && !v.extra(v.cells[x + 1]))
                    ++x;
                continue;
            }
            detail::append_utf8(out, c.ch);
            if (const CellExtra* e = v.extra(c))
                for (char32_t z : e->zero_width) detail::append_utf8(out, z);
        }
        if (y < end.line && !v.wrapped()) out += '\n';
    }
    return out;
}

}  // namespace vk::vt
