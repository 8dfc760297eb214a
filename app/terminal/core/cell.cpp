/*
 * Hashes an unpacked cell and prints its four words as plain decimals, still packed.
 */
#include "terminal/core/cell.h"

#include "terminal/core/hash_mix.h"

namespace vk::terminal {

std::size_t CellData::hash() const {
    std::uint64_t h = hashMix(foreground);
    // Each word is mixed into the result so far, so swapping foreground and background normally
    // changes the hash.
    h = hashMix(h ^ background);
    h = hashMix(h ^ flags);
    h = hashMix(h ^ content);
    return static_cast<std::size_t>(h);
}

std::string CellData::toString() const {
    return "CellData{foreground: " + std::to_string(foreground) + ", background: " + std::to_string(background) +
           ", flags: " + std::to_string(flags) + ", content: " + std::to_string(content) + "}";
}

}  // namespace vk::terminal
