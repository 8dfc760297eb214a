#pragma once

#include <memory>
#include <vector>

#include "terminal/core/buffer_line.h"

namespace vk::terminal {

// Re-lays the lines of a ring at a new width: text wrapped at the old width is
// joined and wrapped again, anchors move with their text, and lines that were
// not continuations are never joined. Only the newest `maxLines` lines of the
// result are built; older lines are dropped (their anchors detach). Every
// result line has the new width.
std::vector<std::unique_ptr<BufferLine>> reflow(std::vector<std::unique_ptr<BufferLine>> lines, int oldWidth,
                                                int newWidth, int maxLines);

}  // namespace vk::terminal
