/*
 * Holds the terminal colour presets as compile-time data and turns a preset into what the grid
 * painter draws with. The colours sit in one table with a row per role and a column per preset;
 * column() reads a preset's column downwards, and the preset array binds each column to an id and
 * a name. A caller looks a preset up by its stored id and then asks it for a GridTheme, which adds
 * the font family and its fall-backs.
 */
#include "theme/terminal_themes.h"

#include "theme/fonts.h"

namespace vk::theme {
namespace {

// One row per colour, one column per preset, in the order of the presets.
constexpr QRgb kColorRows[23][6] = {
    {0xAAAEAFAD, 0xFFF8F8F2, 0xFFD8DEE9, 0xFFEBDBB2, 0xFF839496, 0xFF24292F},  // cursor
    {0xAAAEAFAD, 0xFF44475A, 0xFF434C5E, 0xFF504945, 0xFF073642, 0xFFDDE3EA},  // selection
    {0xFFCCCCCC, 0xFFF8F8F2, 0xFFD8DEE9, 0xFFEBDBB2, 0xFF839496, 0xFF24292F},  // foreground
    {0xFF1E1E1E, 0xFF282A36, 0xFF2E3440, 0xFF282828, 0xFF002B36, 0xFFFFFFFF},  // background
    {0xFF000000, 0xFF21222C, 0xFF3B4252, 0xFF282828, 0xFF073642, 0xFF24292F},  // black
    {0xFFCD3131, 0xFFFF5555, 0xFFBF616A, 0xFFCC241D, 0xFFDC322F, 0xFFCF222E},  // red
    {0xFF0DBC79, 0xFF50FA7B, 0xFFA3BE8C, 0xFF98971A, 0xFF859900, 0xFF116329},  // green
    {0xFFE5E510, 0xFFF1FA8C, 0xFFEBCB8B, 0xFFD79921, 0xFFB58900, 0xFF4D2D00},  // yellow
    {0xFF2472C8, 0xFFBD93F9, 0xFF81A1C1, 0xFF458588, 0xFF268BD2, 0xFF0969DA},  // blue
    {0xFFBC3FBC, 0xFFFF79C6, 0xFFB48EAD, 0xFFB16286, 0xFFD33682, 0xFF8250DF},  // magenta
    {0xFF11A8CD, 0xFF8BE9FD, 0xFF88C0D0, 0xFF689D6A, 0xFF2AA198, 0xFF1B7C83},  // cyan
    {0xFFE5E5E5, 0xFFF8F8F2, 0xFFE5E9F0, 0xFFA89984, 0xFFEEE8D5, 0xFF6E7781},  // white
    {0xFF666666, 0xFF6272A4, 0xFF4C566A, 0xFF928374, 0xFF002B36, 0xFF57606A},  // bright black
    {0xFFF14C4C, 0xFFFF6E6E, 0xFFBF616A, 0xFFFB4934, 0xFFCB4B16, 0xFFA40E26},  // bright red
    {0xFF23D18B, 0xFF69FF94, 0xFFA3BE8C, 0xFFB8BB26, 0xFF586E75, 0xFF1A7F37},  // bright green
    {0xFFF5F543, 0xFFFFFFA5, 0xFFEBCB8B, 0xFFFABD2F, 0xFF657B83, 0xFF633C01},  // bright yellow
    {0xFF3B8EEA, 0xFFD6ACFF, 0xFF81A1C1, 0xFF83A598, 0xFF839496, 0xFF218BFF},  // bright blue
    {0xFFD670D6, 0xFFFF92DF, 0xFFB48EAD, 0xFFD3869B, 0xFF6C71C4, 0xFFA475F9},  // bright magenta
    {0xFF29B8DB, 0xFFA4FFFF, 0xFF8FBCBB, 0xFF8EC07C, 0xFF93A1A1, 0xFF3192AA},  // bright cyan
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFECEFF4, 0xFFEBDBB2, 0xFFFDF6E3, 0xFF8C959F},  // bright white
    {0xFFFFFF2B, 0xFFFFF1A8, 0xFFEBCB8B, 0xFFFABD2F, 0xFFB58900, 0xFFFFF8C5},  // search hit
    {0xFF31FF26, 0xFF50FA7B, 0xFFA3BE8C, 0xFFB8BB26, 0xFFCB4B16, 0xFFFFD33D},  // current search hit
    {0xFF000000, 0xFF282A36, 0xFF2E3440, 0xFF282828, 0xFF002B36, 0xFF24292F},  // search hit text
};

// The braces fill TerminalTheme by position, so the table's rows must keep the order of the
// struct's fields; swapping two rows would swap two colours without any compile error. For example
// column(2) puts r[3][2], 0xFF2E3440, into Nord's background. c must be 0 to 5.
constexpr TerminalTheme column(int c) {
    const auto& r = kColorRows;
    return {r[0][c],  r[1][c],  r[2][c],  r[3][c],  r[4][c],  r[5][c],  r[6][c],  r[7][c],
            r[8][c],  r[9][c],  r[10][c], r[11][c], r[12][c], r[13][c], r[14][c], r[15][c],
            r[16][c], r[17][c], r[18][c], r[19][c], r[20][c], r[21][c], r[22][c]};
}

}  // namespace

// The extern declaration in the header gives this array external linkage, which a namespace-scope
// constexpr would not have by itself. Each argument of column() must name the table column of that
// preset.
constexpr std::array<TerminalThemePreset, 6> kTerminalThemes{{
    {"default", "Default（黒地に白）", column(0)},
    {"dracula", "Dracula", column(1)},
    {"nord", "Nord", column(2)},
    {"gruvbox", "Gruvbox Dark", column(3)},
    {"solarized", "Solarized Dark", column(4)},
    {"light", "Light（白地に黒）", column(5)},
}};

// A normal colour at index n has its bright form at n + 8: red is 1 and brightRed is 9.
std::array<QRgb, 16> TerminalTheme::ansi() const {
    return {black,       red,       green,       yellow,       blue,       magenta,       cyan,       white,
            brightBlack, brightRed, brightGreen, brightYellow, brightBlue, brightMagenta, brightCyan, brightWhite};
}

// The family is passed on as given, installed or not. The three search hit colours have no place
// in GridTheme and stay in the preset.
GridTheme TerminalThemePreset::toGridTheme(const QString& fontFamily) const {
    GridTheme g;
    g.background = colors.background;
    g.foreground = colors.foreground;
    g.cursor = colors.cursor;
    g.selection = colors.selection;
    g.ansi = colors.ansi();
    g.fontFamily = fontFamily;
    g.fallbackFamilies = terminalFallbackFamilies();
    return g;
}

// The comparison is exact and case-sensitive. The reference points into the static array, so it
// stays valid for the whole run.
const TerminalThemePreset& terminalThemeById(QStringView id) {
    for (const TerminalThemePreset& p : kTerminalThemes)
        if (id == QLatin1String(p.id)) return p;
    // Reached for an empty or unknown id.
    return kTerminalThemes.front();
}

}  // namespace vk::theme
