#pragma once

#include <QtCore/QString>
#include <QtGui/QPalette>

#include "theme/app_palette.h"

class QApplication;
class QFont;

namespace vk::theme {

struct TextStyle {
    int pixelSize = 12;
    int weight = 400;  // QFont::Weight scale: 400 regular, 600 semibold
    QRgb color = 0;
    double lineHeight = 1.4;

    QFont font() const;
};

struct TextTheme {
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

// The whole UI look for one palette: the colour roles, the status colours,
// the text styles, and their form for Qt (palette and style sheet).
struct AppTheme {
    ColorScheme scheme;
    StatusColors status;
    TextTheme text;
    QPalette palette;
    QString styleSheet;

    static constexpr int kAppBarHeight = 34;
    static constexpr int kControlMinHeight = 26;  // buttons, icon buttons, menu entries
    static constexpr int kFieldMinHeight = 28;
    static constexpr int kCornerRadius = 2;
    static constexpr int kToolTipDelayMs = 500;

    // Installs palette, style sheet, the body font and the tooltip delay.
    void applyTo(QApplication& app) const;
};

AppTheme buildTheme(const AppPalette& palette);

}  // namespace vk::theme
