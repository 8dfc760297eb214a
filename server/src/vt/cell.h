#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vt/color.h"
#include "wire/cell_flags.h"

namespace vk::vt {

// Cell flag bits: the ones a grid frame carries, shared with its readers,
// and the engine's own.
namespace CellFlags {
using namespace ::vk::wire::CellFlags;
// Engine-private: a horizontal tab started at this blank cell. Only the text
// of a range reads it; the grid's wire format masks it out.
inline constexpr std::uint16_t TabStart = 0x8000;
static_assert((TabStart & Mask) == 0);

inline constexpr std::uint16_t AllUnderlines =
    Underline | DoubleUnderline | Undercurl | DottedUnderline | DashedUnderline;
}  // namespace CellFlags

// What few cells carry: the zero-width characters attached to the cell
// (combining marks, variation selectors, joiners), an underline colour,
// whether selective erase keeps the cell and whether it blinks (the last two
// engine-private: not in a frame, whose flag bits are all taken, and not kept
// in history). Kept in a per-line side table so that ordinary cells stay 16
// bytes.
struct CellExtra {
    std::u32string zero_width;
    std::optional<Color> underline;
    bool erase_protected = false;
    bool blink = false;
    friend bool operator==(const CellExtra&, const CellExtra&) = default;
};

struct Cell {
    char32_t ch = U' ';
    Color fg = NamedColor::Foreground;
    Color bg = NamedColor::Background;
    std::uint16_t flags = 0;
    // 0: no extra data; k: entry k - 1 of the line's extras.
    std::uint16_t extra = 0;

    // Blank as the grid sees it: a space with no flags, no extra data and the
    // default background; the foreground does not matter.
    bool blank() const {
        return ch == U' ' && flags == 0 && extra == 0 && bg == Color(NamedColor::Background);
    }
    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 16);

// One line as cells: the screen keeps these; a history line is decoded into one.
struct Line {
    std::vector<Cell> cells;
    std::vector<CellExtra> extras;
};

// A read-only view of one line, valid until the terminal is next changed.
struct LineView {
    std::span<const Cell> cells;
    std::span<const CellExtra> extras;

    // An index past the table reads as no extra data: a reader never trusts
    // it with memory.
    const CellExtra* extra(const Cell& c) const {
        return c.extra && c.extra <= extras.size() ? &extras[c.extra - 1] : nullptr;
    }
    bool wrapped() const { return !cells.empty() && (cells.back().flags & CellFlags::WrapLine); }
};

}  // namespace vk::vt
