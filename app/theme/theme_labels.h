#pragma once

#include <QtCore/QString>

namespace vk::l10n {
class AppLocalizations;
}

// How the settings screen names the presets in the catalogue's language.
namespace vk::theme {

struct AppThemePreset;
struct TerminalThemePreset;

QString appThemeLabel(const l10n::AppLocalizations& l10n, const AppThemePreset& preset);
QString appThemeDescription(const l10n::AppLocalizations& l10n, const AppThemePreset& preset);
QString terminalThemeLabel(const l10n::AppLocalizations& l10n, const TerminalThemePreset& preset);

}  // namespace vk::theme
