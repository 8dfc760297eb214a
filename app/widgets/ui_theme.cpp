#include "widgets/ui_theme.h"

namespace vk::widgets {
namespace {

theme::AppTheme& current() {
    static theme::AppTheme theme = theme::buildTheme(theme::kAppThemePresets.front().dark);
    return theme;
}

}  // namespace

const theme::AppTheme& uiTheme() { return current(); }

void setUiTheme(const theme::AppTheme& theme) { current() = theme; }

}  // namespace vk::widgets
