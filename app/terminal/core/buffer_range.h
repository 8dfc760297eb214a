#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vk::terminal {

// A cell position: x a column, y a line index in the buffer's ring
// (0 = the oldest line kept).
struct CellOffset {
    int x = 0;
    int y = 0;

    bool operator==(const CellOffset&) const = default;
    std::size_t hash() const;
    std::string toString() const;
};

struct BufferSegment;

// A line-wise range: from begin to end in reading order, whole lines between.
struct BufferRangeLine {
    CellOffset begin;
    CellOffset end;

    bool isNormalized() const { return begin.y < end.y || (begin.y == end.y && begin.x <= end.x); }
    BufferRangeLine normalized() const { return isNormalized() ? *this : BufferRangeLine{end, begin}; }
    BufferRangeLine merge(const BufferRangeLine& other) const;
    std::vector<BufferSegment> toSegments() const;

    bool operator==(const BufferRangeLine&) const = default;
    std::size_t hash() const;
    std::string toString() const;
};

// The part of a range on one line; no start means from the line's start, no
// end means to the line's end.
struct BufferSegment {
    BufferRangeLine range;
    int line = 0;
    std::optional<int> start;
    std::optional<int> end;

    bool operator==(const BufferSegment&) const = default;
    std::string toString() const;
};

}  // namespace vk::terminal

template <>
struct std::hash<vk::terminal::CellOffset> {
    std::size_t operator()(const vk::terminal::CellOffset& o) const noexcept { return o.hash(); }
};
template <>
struct std::hash<vk::terminal::BufferRangeLine> {
    std::size_t operator()(const vk::terminal::BufferRangeLine& r) const noexcept { return r.hash(); }
};
