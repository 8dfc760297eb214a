#pragma once

#include <QtCore/QString>

#include "terminal/core/buffer_range.h"

namespace vk::terminal {
class Buffer;
class BufferLine;
}  // namespace vk::terminal

namespace vk::panes {

// The text of cells [from, to) of a line as the screen shows it: a cell
// never written (a gap a tab or a cursor move left) reads as a space, the
// second half of a wide character as nothing, and a wide character counts
// only when both its cells are inside the range.
QString lineText(const terminal::BufferLine& line, int from = 0, int to = INT32_MAX);

// The text of a line-wise range in reading order (its ends may be given
// either way round): a line that continues on the next line (soft-wrapped)
// is joined to it, every other line ends with a line feed after its
// trailing white space is removed; trailing white space of the whole is
// removed too.
QString rangeText(const terminal::Buffer& buffer, const terminal::BufferRangeLine& range);

}  // namespace vk::panes
