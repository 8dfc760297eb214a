#pragma once

#include <string_view>

#include "screen_cases.h"

namespace vk::vt {
class Terminal;
}

namespace vk::terminal_tests {

// The server engine's screen as a person sees it, with the style of each cell
// in `probes`.
Screen vtScreen(const vk::vt::Terminal& t, StyleProbes probes = {});
// A new server terminal of the given size fed `bytes`, with what it answered;
// output held by a synchronized update still open at the end is applied, as
// the grid does when the update times out.
Screen runVt(int columns, int rows, std::string_view bytes, StyleProbes probes = {});

}  // namespace vk::terminal_tests
