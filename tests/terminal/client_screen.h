#pragma once

#include <cstddef>
#include <string_view>

#include "screen_cases.h"

namespace vk::terminal {
class Terminal;
}

namespace vk::terminal_tests {

// The client core's screen as a person sees it, with the style of each cell
// in `probes`.
Screen clientScreen(const vk::terminal::Terminal& t, StyleProbes probes = {});
// A new client terminal of the given size fed `bytes` in one write, or in
// writes of `writeSize` bytes, with what it answered.
Screen runClient(int columns, int rows, std::string_view bytes, StyleProbes probes = {}, std::size_t writeSize = 0);

}  // namespace vk::terminal_tests
