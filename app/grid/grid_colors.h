#pragma once

#include <QtGui/QColor>

#include "theme/terminal_themes.h"
#include "wire/frame.h"

namespace vk::grid {

// The colour a frame's colour stands for in a theme: the theme's own
// foreground, background and cursor colours, its sixteen named colours,
// the 6x6x6 cube and grey ramp of the 256-colour palette, direct colours as
// they are.
QColor colorOf(const theme::GridTheme& theme, const wire::GridColor& color, bool background);

}  // namespace vk::grid
