#pragma once

#include "theme/app_theme.h"

namespace vk::widgets {

// The theme the shared widgets draw their colours and texts with. Whoever
// applies a theme to the application sets it here as well; until then it is
// the dark palette of the first preset.
const theme::AppTheme& uiTheme();
void setUiTheme(const theme::AppTheme& theme);

}  // namespace vk::widgets
