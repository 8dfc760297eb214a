#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk::protocol {

// A client's text as it is quoted back in a reply: at most `max` bytes, never
// cut inside a character, and marked with "…" when cut. Replies wait in a
// queue of 256 messages, so an echo that grew with the request would let one
// client pin gigabytes.
inline std::string bounded_text(std::string_view s, std::size_t max) {
    if (s.size() <= max) return std::string(s);
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n)) + "…";
}

}  // namespace vk::protocol
