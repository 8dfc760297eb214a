#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>

namespace vk::panes {

// The small icons of the panes' headers and search bar.
enum class PaneIcon { Search, SearchOff, Copy, Close, Previous, Next };

// The icon drawn in one colour, crisp at 1x and 2x.
QIcon paneIcon(PaneIcon icon, const QColor& color, int size = 16);

}  // namespace vk::panes
