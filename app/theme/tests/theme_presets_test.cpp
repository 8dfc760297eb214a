/*
 * Pins the preset tables and what is derived from them: lookups by id, colours in their roles, the
 * scheme's brightness, blended status colours, the grid theme and the translated labels. The
 * expected colours are written out as literals, so a shifted row or column in a table shows up
 * here. Changing a preset's colour on purpose may therefore mean changing this file too.
 */
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "theme/app_palette.h"
#include "theme/terminal_themes.h"
#include "theme/theme_labels.h"

namespace vk::theme {
namespace {

TEST(ThemePresets, LookupsFallBackToTheFirstPreset) {
    EXPECT_STREQ(appThemeById(u"standard").id, "standard");
    EXPECT_STREQ(appThemeById(u"kuro").id, "kuro");
    // Empty, unknown and wrongly capitalised ids all take the fall-back, which for the app themes
    // is "kuro" and not "standard".
    for (QStringView id : {QStringView(u""), QStringView(u"unknown"), QStringView(u"Standard")})
        EXPECT_STREQ(appThemeById(id).id, "kuro") << id.toString().toStdString();

    // The order matters as well as the names, since the settings screen lists the presets in array
    // order.
    const char* ids[] = {"default", "dracula", "nord", "gruvbox", "solarized", "light"};
    for (std::size_t i = 0; i < kTerminalThemes.size(); ++i) {
        EXPECT_STREQ(kTerminalThemes[i].id, ids[i]);
        // Comparing addresses shows that the lookup returns the array's own element and not a
        // copy.
        EXPECT_EQ(&terminalThemeById(QString::fromLatin1(ids[i])), &kTerminalThemes[i]);
    }
    // "DRACULA" differs from a known id only in case and must still miss.
    for (QStringView id : {QStringView(u""), QStringView(u"monokai"), QStringView(u"DRACULA")})
        EXPECT_STREQ(terminalThemeById(id).id, "default") << id.toString().toStdString();
    EXPECT_EQ(kTerminalThemes[0].displayName(), QStringLiteral("Default（黒地に白）"));
    EXPECT_EQ(kTerminalThemes[3].displayName(), QStringLiteral("Gruvbox Dark"));
}

TEST(ThemePresets, TerminalColoursSitInTheirPresetAndRole) {
    // The pointer to member lets one table check any role of any preset. The cases include the
    // first and last roles and the first and last presets, where a slip by one row or column would
    // show.
    struct Case {
        const char* id;
        QRgb TerminalTheme::*role;
        QRgb expected;
    };
    const Case cases[] = {
        {"default", &TerminalTheme::cursor, 0xAAAEAFAD},
        {"default", &TerminalTheme::background, 0xFF1E1E1E},
        {"dracula", &TerminalTheme::selection, 0xFF44475A},
        {"nord", &TerminalTheme::brightCyan, 0xFF8FBCBB},
        {"gruvbox", &TerminalTheme::brightYellow, 0xFFFABD2F},
        {"solarized", &TerminalTheme::searchHitBackgroundCurrent, 0xFFCB4B16},
        {"light", &TerminalTheme::background, 0xFFFFFFFF},
        {"light", &TerminalTheme::searchHitForeground, 0xFF24292F},
        {"light", &TerminalTheme::brightWhite, 0xFF8C959F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminalThemeById(QString::fromLatin1(c.id)).colors.*c.role, c.expected) << c.id;
    const TerminalTheme& d = kTerminalThemes[1].colors;
    auto ansi = d.ansi();
    EXPECT_EQ(ansi[0], d.black);
    // Dracula's red, given as a literal so that the check does not rest on the same field that
    // ansi() reads.
    EXPECT_EQ(ansi[1], 0xFFFF5555u);
    // The bright half starts at 8, right after white at 7.
    EXPECT_EQ(ansi[8], d.brightBlack);
    EXPECT_EQ(ansi[15], d.brightWhite);
}

TEST(ThemePresets, AppPalettesAndTheirStatusColours) {
    const AppThemePreset& kuro = appThemeById(u"kuro");
    const AppThemePreset& standard = appThemeById(u"standard");
    EXPECT_EQ(kuro.dark.surface, 0xFF0A0A0Au);
    EXPECT_EQ(kuro.light.accent, 0xFFB00E28u);
    EXPECT_EQ(kuro.light.onErrorContainer, 0xFFFFD7D7u);
    EXPECT_EQ(standard.dark.filledButton, 0xFF0E639Cu);
    EXPECT_EQ(standard.light.lowSurface, 0xFFF3F3F3u);
    EXPECT_EQ(kuro.dark.status.working, 0xFFC8102Eu);
    EXPECT_EQ(kuro.light.status.connecting, 0xFFB87514u);
    EXPECT_EQ(standard.dark.status.working, 0xFFC77D1Au);
    // The standard theme shares one set of status colours between dark and light, while kuro has a
    // set for each.
    EXPECT_EQ(standard.dark.status, standard.light.status);
    EXPECT_NE(kuro.dark.status, kuro.light.status);
    EXPECT_EQ(QString::fromUtf8(kuro.name), QStringLiteral("黒"));
}

TEST(ThemePresets, SchemeBrightnessComesFromTheSurfacesLuminance) {
    for (const AppThemePreset& p : kAppThemePresets) {
        EXPECT_EQ(p.dark.toScheme().brightness, Brightness::Dark) << p.id;
        EXPECT_EQ(p.light.toScheme().brightness, Brightness::Light) << p.id;
    }
    // A "light" slot holding a dark surface is still dark.
    AppPalette swapped = appThemeById(u"kuro").dark;
    // Brightness follows the surface colour alone, so the copy can stand in for any slot. The
    // steps below change nothing but the surface and close in on the switch from dark to light,
    // which lies somewhere between luminance 0.216 and 0.527.
    EXPECT_EQ(swapped.toScheme().brightness, Brightness::Dark);
    // Half of the channel range still counts as dark, because luminance is computed from linear
    // light and not from the byte values.
    swapped.surface = 0xFF808080;  // luminance 0.216
    EXPECT_EQ(swapped.toScheme().brightness, Brightness::Dark);
    swapped.surface = 0xFFC0C0C0;  // luminance 0.527
    EXPECT_EQ(swapped.toScheme().brightness, Brightness::Light);

    const AppPalette& p = appThemeById(u"standard").dark;
    // The palette has fewer colours than the scheme, so some roles share one: primary and tertiary
    // are both the accent.
    ColorScheme s = p.toScheme();
    EXPECT_EQ(s.primary, p.accent);
    EXPECT_EQ(s.tertiary, p.accent);
    EXPECT_EQ(s.onSecondary, p.onAccent);
    EXPECT_EQ(s.secondaryContainer, p.accentContainer);
    EXPECT_EQ(s.surfaceContainerLowest, p.surface);
    EXPECT_EQ(s.surfaceContainerLow, p.lowSurface);
    EXPECT_EQ(s.surfaceContainerHigh, p.raisedSurface);
    EXPECT_EQ(s.surfaceContainerHighest, p.highestSurface);
    EXPECT_EQ(s.onSurfaceVariant, p.mutedText);
    EXPECT_EQ(s.outlineVariant, p.border);
    EXPECT_EQ(s.errorContainer, p.errorContainer);
}

TEST(ThemePresets, StatusColoursInterpolate) {
    const StatusColors& a = appThemeById(u"kuro").dark.status;
    const StatusColors& b = appThemeById(u"kuro").light.status;
    // The ends must give back the inputs exactly, with no rounding error.
    EXPECT_EQ(a.lerp(b, 0.0), a);
    EXPECT_EQ(a.lerp(b, 1.0), b);
    StatusColors half = a.lerp(b, 0.5);
    // C8 10 2E to B0 0E 28.
    EXPECT_EQ(half.working, qRgba(0xBC, 0x0F, 0x2B, 0xFF));
}

TEST(ThemePresets, GridThemeCarriesThePresetAndEndsInInstalledFonts) {
    const TerminalThemePreset& nord = terminalThemeById(u"nord");
    // Menlo need not be installed: the grid theme carries names only, and no font is resolved
    // here.
    GridTheme g = nord.toGridTheme(QStringLiteral("Menlo"));
    EXPECT_EQ(g.background, nord.colors.background);
    EXPECT_EQ(g.foreground, nord.colors.foreground);
    EXPECT_EQ(g.cursor, nord.colors.cursor);
    EXPECT_EQ(g.selection, nord.colors.selection);
    EXPECT_EQ(g.ansi, nord.colors.ansi());
    EXPECT_EQ(g.fontFamily, QStringLiteral("Menlo"));
    // Five preferred Japanese families, then the two platform families. The chosen family is held
    // apart in fontFamily and is not repeated in this list.
    EXPECT_EQ(g.fallbackFamilies,
              (QStringList{QStringLiteral("Hiragino Sans"), QStringLiteral("Noto Sans CJK JP"),
                           QStringLiteral("Noto Sans JP"), QStringLiteral("Yu Gothic"), QStringLiteral("Meiryo"),
                           QStringLiteral("DejaVu Sans Mono"), QStringLiteral("IPAGothic")}));
}

TEST(ThemeLabels, KnownPresetsAreNamedInTheCatalogueOthersByTheirOwnName) {
    const auto& ja = l10n::AppLocalizations::ja();
    const auto& en = l10n::AppLocalizations::en();
    EXPECT_EQ(appThemeLabel(ja, appThemeById(u"kuro")), QStringLiteral("黒"));
    EXPECT_EQ(appThemeLabel(en, appThemeById(u"kuro")), QStringLiteral("Black"));
    EXPECT_EQ(appThemeLabel(en, appThemeById(u"standard")), QStringLiteral("Standard"));
    EXPECT_EQ(appThemeDescription(en, appThemeById(u"kuro")), QStringLiteral("Near-black surfaces with crimson for status"));
    EXPECT_EQ(appThemeDescription(ja, appThemeById(u"standard")), QStringLiteral("開発ツールで見慣れた配色"));
    // A preset whose id the catalogue does not know keeps its own texts, even when English is
    // asked for.
    AppThemePreset own{"sakura", "桜", "淡い桜色", {}, {}};
    EXPECT_EQ(appThemeLabel(en, own), QStringLiteral("桜"));
    EXPECT_EQ(appThemeDescription(en, own), QStringLiteral("淡い桜色"));

    EXPECT_EQ(terminalThemeLabel(en, terminalThemeById(u"default")), QStringLiteral("Default (white on black)"));
    EXPECT_EQ(terminalThemeLabel(ja, terminalThemeById(u"default")), QStringLiteral("Default（黒地に白）"));
    EXPECT_EQ(terminalThemeLabel(en, terminalThemeById(u"light")), QStringLiteral("Light (black on white)"));
    // "solarized" is a known preset but its name is the same in both languages, so it has no
    // catalogue entry and shows its own name.
    EXPECT_EQ(terminalThemeLabel(en, terminalThemeById(u"solarized")), QStringLiteral("Solarized Dark"));
}

}  // namespace
}  // namespace vk::theme
