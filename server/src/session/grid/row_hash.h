#pragma once

// What tells whether a screen row changed since the last frame, and how much
// of a row a frame carries.

#include <cstddef>
#include <cstdint>

#include "vt/cell.h"

namespace vk::session::grid {

// A cell a client draws when a row holds no more cells: a space with no
// flags (the engine's own bit aside), no extra data and both default colours.
bool default_blank(const ::vk::vt::Cell& c);

// The cells of the line up to its last one that is not a default blank.
std::size_t used_cells(const ::vk::vt::LineView& line);

// A hash of the first `used` cells of the line: every field of each cell,
// then the zero-width characters and the underline colour of every cell that
// carries them, so that a row whose only change is a combining mark or an
// underline colour still counts as changed. It never leaves the server: a
// multiply-and-fold per cell, which is all a check for change needs.
std::uint64_t row_hash(const ::vk::vt::LineView& line, std::size_t used);
inline std::uint64_t row_hash(const ::vk::vt::LineView& line) { return row_hash(line, used_cells(line)); }

}  // namespace vk::session::grid
