#pragma once

#include <cstdint>

namespace vk::session {

// A terminal's size in cells.
struct TermSize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

}  // namespace vk::session
