#pragma once

#include <array>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <QtGui/qrgb.h>

namespace vk::theme {

// The 23 colours of a terminal view, in this order.
struct TerminalTheme {
    QRgb cursor = 0;
    QRgb selection = 0;
    QRgb foreground = 0;
    QRgb background = 0;
    QRgb black = 0, red = 0, green = 0, yellow = 0, blue = 0, magenta = 0, cyan = 0, white = 0;
    QRgb brightBlack = 0, brightRed = 0, brightGreen = 0, brightYellow = 0;
    QRgb brightBlue = 0, brightMagenta = 0, brightCyan = 0, brightWhite = 0;
    QRgb searchHitBackground = 0;
    QRgb searchHitBackgroundCurrent = 0;
    QRgb searchHitForeground = 0;

    // The sixteen ANSI colours, black to bright white.
    std::array<QRgb, 16> ansi() const;
    friend bool operator==(const TerminalTheme&, const TerminalTheme&) = default;
};

// What the grid painter draws with.
struct GridTheme {
    QRgb background = 0;
    QRgb foreground = 0;
    QRgb cursor = 0;
    QRgb selection = 0;
    std::array<QRgb, 16> ansi{};
    QString fontFamily;
    QStringList fallbackFamilies;
};

struct TerminalThemePreset {
    const char* id;    // stored in the settings
    const char* name;  // UTF-8
    TerminalTheme colors;

    QString displayName() const { return QString::fromUtf8(name); }
    // The preset's colours with the font family and the fall-back families
    // for characters it lacks (Japanese first, then the installed monospace
    // and CJK fonts).
    GridTheme toGridTheme(const QString& fontFamily) const;
};

// "default", "dracula", "nord", "gruvbox", "solarized", "light" (the order the
// settings screen lists them in); the first is the fall-back.
extern const std::array<TerminalThemePreset, 6> kTerminalThemes;

// The first preset with this id, else "default".
const TerminalThemePreset& terminalThemeById(QStringView id);

}  // namespace vk::theme
