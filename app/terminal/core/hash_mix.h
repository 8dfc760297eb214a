#pragma once

#include <cstdint>

namespace vk::terminal {

// A 64-bit finalizer (splitmix64): cheap, and spreads small integers well
// enough for the glyph and range caches keyed by these hashes.
inline std::uint64_t hashMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace vk::terminal
