/*
 * Orders, merges and splits ranges of cell positions, and hashes and prints them. Positions
 * compare by line first and column second. Merging and splitting put the receiving range in
 * reading order before they use it, while hashing and printing take its ends as stored.
 */
#include "terminal/core/buffer_range.h"

#include <cstdint>

#include "terminal/core/hash_mix.h"

namespace vk::terminal {
namespace {

bool before(const CellOffset& a, const CellOffset& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }

}  // namespace

std::size_t CellOffset::hash() const {
    // The casts to 32 bits keep a negative y from sign-extending over the half that holds x.
    return static_cast<std::size_t>(
        hashMix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y)));
}

std::string CellOffset::toString() const { return "CellOffset(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

BufferRangeLine BufferRangeLine::merge(const BufferRangeLine& other) const {
    const BufferRangeLine a = normalized();
    const BufferRangeLine& b = other;
    return BufferRangeLine{before(b.begin, a.begin) ? b.begin : a.begin, before(a.end, b.end) ? b.end : a.end};
}

std::vector<BufferSegment> BufferRangeLine::toSegments() const {
    const BufferRangeLine r = normalized();
    std::vector<BufferSegment> out;
    out.reserve(static_cast<std::size_t>(r.end.y - r.begin.y) + 1);
    for (int line = r.begin.y; line <= r.end.y; ++line) {
        BufferSegment s{r, line, std::nullopt, std::nullopt};
        if (line == r.begin.y) s.start = r.begin.x;
        if (line == r.end.y) s.end = r.end.x;
        out.push_back(s);
    }
    return out;
}

// Without the shift, a range whose two ends are equal would always XOR to zero.
std::size_t BufferRangeLine::hash() const { return static_cast<std::size_t>(hashMix(begin.hash() ^ (end.hash() << 1))); }

std::string BufferRangeLine::toString() const {
    return "Line Range(" + begin.toString() + ", " + end.toString() + ")";
}

std::string BufferSegment::toString() const {
    return "Segment(" + std::to_string(line) + ", " + (start ? std::to_string(*start) : std::string("start")) +
           " -> " + (end ? std::to_string(*end) : std::string("end")) + ")";
}

}  // namespace vk::terminal
