#pragma once

// Search hits in the server's terms: byte offsets into a line's text, which
// holds one character per cell (a wide character's spacer gives a space,
// zero-width characters are left out), as UTF-8.

#include <cstdint>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "grid/grid_painter.h"

namespace vk::grid {

struct GridMatch {
    std::int32_t line = 0;
    int start = 0;  // byte offsets, end exclusive
    int end = 0;
    friend bool operator==(const GridMatch&, const GridMatch&) = default;
};

// The matches of `query` (exact, case-sensitive, not overlapping) in one
// line, left to right.
std::vector<GridMatch> findInLine(const GridLine& line, std::int32_t lineNumber, std::string_view query);

// The cells a match covers in the line it names.
GridHighlight cellsOf(const GridLine& line, const GridMatch& match);

}  // namespace vk::grid
