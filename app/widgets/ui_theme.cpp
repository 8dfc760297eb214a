/*
 * Holds the one theme that widgets read through uiTheme(), and recognises the events after which
 * they should read it again.
 */
#include "widgets/ui_theme.h"

#include <QtCore/QEvent>

namespace vk::widgets {
namespace {

// Built on first use, so it is ready however early a caller asks.
theme::AppTheme& current() {
    static theme::AppTheme theme = theme::buildTheme(theme::kAppThemePresets.front().dark);
    return theme;
}

}  // namespace

const theme::AppTheme& uiTheme() { return current(); }

// Sends no event itself; references from uiTheme() see the new values.
void setUiTheme(const theme::AppTheme& theme) { current() = theme; }

bool isThemeChange(const QEvent& event) {
    return event.type() == QEvent::PaletteChange || event.type() == QEvent::StyleChange;
}

}  // namespace vk::widgets
