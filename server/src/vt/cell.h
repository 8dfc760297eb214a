#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vt/color.h"

namespace vk::vt {

// Cell flag bits. Their values are part of the grid's wire format.
namespace CellFlags {
inline constexpr std::uint16_t Inverse = 0x1;
inline constexpr std::uint16_t Bold = 0x2;
inline constexpr std::uint16_t Italic = 0x4;
inline constexpr std::uint16_t Underline = 0x8;
inline constexpr std::uint16_t WrapLine = 0x10;  // the line continues on the next one
inline constexpr std::uint16_t WideChar = 0x20;
inline constexpr std::uint16_t WideCharSpacer = 0x40;  // second half of a wide character
inline constexpr std::uint16_t Dim = 0x80;
inline constexpr std::uint16_t Hidden = 0x100;
inline constexpr std::uint16_t Strikeout = 0x200;
inline constexpr std::uint16_t LeadingWideCharSpacer = 0x400;  // a wide character did not fit here
inline constexpr std::uint16_t DoubleUnderline = 0x800;
inline constexpr std::uint16_t Undercurl = 0x1000;
inline constexpr std::uint16_t DottedUnderline = 0x2000;
inline constexpr std::uint16_t DashedUnderline = 0x4000;
// Engine-private: a horizontal tab started at this blank cell. Only the text
// of a range reads it; the grid's wire format masks it out.
inline constexpr std::uint16_t TabStart = 0x8000;

inline constexpr std::uint16_t AllUnderlines =
    Underline | DoubleUnderline | Undercurl | DottedUnderline | DashedUnderline;
}  // namespace CellFlags

// What few cells carry: the zero-width characters attached to the cell
// (combining marks, variation selectors, joiners) and an underline colour.
// Kept in a per-line side table so that ordinary cells stay 16 bytes.
struct CellExtra {
    std::u32string zero_width;
    std::optional<Color> underline;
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
