#pragma once

#include <array>

#include <QtCore/QStringView>
#include <QtGui/qrgb.h>

#include "theme/color_scheme.h"

// The app colour presets. Colours are QRgb words: alpha, red, green, blue.
namespace vk::theme {

// The colours of session activity and connection state; they travel with the
// theme.
struct StatusColors {
    QRgb working = 0;
    QRgb idle = 0;
    QRgb exited = 0;
    QRgb attached = 0;      // connection attached to a session
    QRgb openNoSession = 0;  // connection open, no session
    QRgb connecting = 0;
    QRgb disconnected = 0;

    // Each colour interpolated linearly at t (0 gives this, 1 gives other),
    // used while the theme animates between light and dark.
    StatusColors lerp(const StatusColors& other, double t) const;
    friend bool operator==(const StatusColors&, const StatusColors&) = default;
};

struct AppPalette {
    QRgb surface = 0;
    QRgb lowSurface = 0;
    QRgb raisedSurface = 0;   // bars, fields
    QRgb highestSurface = 0;  // menus
    QRgb text = 0;
    QRgb mutedText = 0;
    QRgb border = 0;
    QRgb accent = 0;
    QRgb onAccent = 0;
    QRgb accentContainer = 0;
    QRgb onAccentContainer = 0;
    QRgb filledButton = 0;
    QRgb onFilledButton = 0;
    QRgb error = 0;
    QRgb onError = 0;
    QRgb errorContainer = 0;
    QRgb onErrorContainer = 0;
    StatusColors status;

    // The palette in the roles the screens name (primary, surface containers,
    // outline, ...); dark or light by the surface's luminance.
    ColorScheme toScheme() const;
    friend bool operator==(const AppPalette&, const AppPalette&) = default;
};

struct AppThemePreset {
    const char* id;           // stored in the settings
    const char* name;         // Japanese, UTF-8
    const char* description;  // Japanese, UTF-8
    AppPalette dark;
    AppPalette light;
};

// "kuro", then "standard"; the first is the fall-back.
extern const std::array<AppThemePreset, 2> kAppThemePresets;

// The first preset with this id, else "kuro".
const AppThemePreset& appThemeById(QStringView id);

}  // namespace vk::theme
