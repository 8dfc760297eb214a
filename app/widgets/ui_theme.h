#pragma once

#include "theme/app_theme.h"

class QEvent;

namespace vk::widgets {

// The theme the shared widgets draw their colours and texts with. Whoever
// applies a theme to the application sets it here as well; until then it is
// the dark palette of the first preset.
const theme::AppTheme& uiTheme();
void setUiTheme(const theme::AppTheme& theme);

// The event tells a widget that the theme changed: the palette, or the style
// sheet, whose repolish puts back the palettes widgets had when last
// polished (so colours a widget sets itself are set again on both).
bool isThemeChange(const QEvent& event);

}  // namespace vk::widgets
