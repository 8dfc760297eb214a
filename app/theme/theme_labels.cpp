/*
 * Chooses the text shown for a preset: ids with a translation get a Japanese and English pair,
 * from which the catalogue picks. Other presets fall through to the text they carry themselves, so
 * a new preset works without a change here.
 */
#include "theme/theme_labels.h"

#include <cstring>

#include "l10n/app_localizations.h"
#include "theme/app_palette.h"
#include "theme/terminal_themes.h"

namespace vk::theme {
namespace {

// Compares the characters, as == on two const char* would compare addresses. Both must be
// non-null.
bool is(const char* id, const char* wanted) { return std::strcmp(id, wanted) == 0; }

}  // namespace

QString appThemeLabel(const l10n::AppLocalizations& l10n, const AppThemePreset& preset) {
    if (is(preset.id, "kuro")) return l10n.pick("黒", "Black");
    if (is(preset.id, "standard")) return l10n.pick("標準", "Standard");
    // The preset's own text is UTF-8 and is the same in each language.
    return QString::fromUtf8(preset.name);
}

QString appThemeDescription(const l10n::AppLocalizations& l10n, const AppThemePreset& preset) {
    if (is(preset.id, "kuro"))
        return l10n.pick("面を黒く落とし、状態だけクリムゾンで示す", "Near-black surfaces with crimson for status");
    if (is(preset.id, "standard")) return l10n.pick("開発ツールで見慣れた配色", "The familiar palette of developer tools");
    return QString::fromUtf8(preset.description);
}

QString terminalThemeLabel(const l10n::AppLocalizations& l10n, const TerminalThemePreset& preset) {
    if (is(preset.id, "default")) return l10n.pick("Default（黒地に白）", "Default (white on black)");
    if (is(preset.id, "light")) return l10n.pick("Light（白地に黒）", "Light (black on white)");
    return preset.displayName();
}

}  // namespace vk::theme
