#pragma once

// Finding the scroll between two screens from their row hashes, so that a
// client that takes scrolls is sent the lines that scrolled in, not every
// line that moved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/frame.h"

namespace vk::session::grid {

// The one scroll (a range of lines moved up) after which the most lines of
// `after` need not be sent to a client that holds `before`, or nothing when
// no scroll saves a line. `blank` is the hash of an empty row: the lines a
// scroll leaves free are blank.
std::optional<wire::GridScroll> match_scroll(std::span<const std::uint64_t> before,
                                             std::span<const std::uint64_t> after, std::uint64_t blank);

// The line whose content line `line` holds after `scroll`, or nothing when
// the scroll left it blank.
std::optional<std::size_t> source_line(const wire::GridScroll& scroll, std::size_t line);

}  // namespace vk::session::grid
