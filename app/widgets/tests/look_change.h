#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

#include "l10n/app_localizations.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::widgets::test {

// What the application's root does when the settings give another language
// or theme: the theme for the widgets and Qt's palette (every widget gets
// its palette change), then the language and a language change sent to the
// whole application.
inline void changeLook(l10n::Language language, bool dark) {
    const theme::AppThemePreset& preset = theme::kAppThemePresets[0];
    const theme::AppTheme look = theme::buildTheme(dark ? preset.dark : preset.light);
    setUiTheme(look);
    look.applyTo(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const bool changed = l10n::appL10n().language() != language;
    l10n::rememberLanguage(language);
    if (changed) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
}

}  // namespace vk::widgets::test
