#include "session/grid/row_hash.h"

#include <cstring>

#include "wire/cell_flags.h"

namespace vk::session::grid {
namespace {

using vt::Cell;
using vt::Color;
using vt::NamedColor;

// 64 bits times 64 bits, both halves of the product folded together: one
// step mixes a whole cell into the state.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// Odd constants with their top byte set: no cell's first word (a character
// below 2^21, a colour whose kind byte is at most 2) can cancel them to 0.
constexpr std::uint64_t kCellKey = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t kExtraKey = 0xa0761d6478bd642full;
constexpr std::uint64_t kSeed = 0x8ebc6af09c88c6e3ull;

static_assert(sizeof(Cell) == 16, "a cell is hashed as two words");

}  // namespace

bool default_blank(const Cell& c) {
    return c.ch == U' ' && c.extra == 0 && (c.flags & wire::CellFlags::Mask) == 0 &&
           c.fg == Color(NamedColor::Foreground) && c.bg == Color(NamedColor::Background);
}

std::size_t used_cells(const vt::LineView& line) {
    std::size_t n = line.cells.size();
    while (n > 0 && default_blank(line.cells[n - 1])) --n;
    return n;
}

std::uint64_t row_hash(const vt::LineView& line, std::size_t used) {
    std::uint64_t h = kSeed ^ used;
    bool extras = false;
    for (std::size_t i = 0; i < used; ++i) {
        std::uint64_t w[2];
        std::memcpy(w, &line.cells[i], sizeof w);
        h = fold(w[0] ^ kCellKey, w[1] ^ h);
        extras = extras || line.cells[i].extra != 0;
    }
    if (!extras) return h;
    for (std::size_t i = 0; i < used; ++i) {
        const vt::CellExtra* e = line.extra(line.cells[i]);
        if (!e) continue;
        h = fold(i ^ kExtraKey, e->zero_width.size() ^ h);
        for (char32_t z : e->zero_width) h = fold(z ^ kExtraKey, h);
        h = fold((e->underline ? e->underline->bits() | 0x100000000ull : 0) ^ kExtraKey, h);
    }
    return h;
}

}  // namespace vk::session::grid
