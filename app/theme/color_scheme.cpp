/*
 * Maps an AppPalette onto the wider set of colour roles, several roles sharing one palette colour,
 * and computes the luminance that decides between dark and light.
 */
#include "theme/color_scheme.h"

#include <cmath>

#include "theme/app_palette.h"

namespace vk::theme {
namespace {

// Undoes the sRGB transfer curve. Channel 10 (0.0392) still falls on the straight part; 11 is the
// first on the power curve.
double linear(int channel) {
    double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(QRgb color) {
    return 0.2126 * linear(qRed(color)) + 0.7152 * linear(qGreen(color)) + 0.0722 * linear(qBlue(color));
}

ColorScheme AppPalette::toScheme() const {
    ColorScheme s;
    // The luminance is linear light, so the threshold lies above middle grey: grey 187 counts as
    // dark, 188 as light.
    s.brightness = relativeLuminance(surface) < 0.5 ? Brightness::Dark : Brightness::Light;
    s.primary = s.secondary = s.tertiary = accent;
    s.onPrimary = s.onSecondary = s.onTertiary = onAccent;
    s.primaryContainer = s.secondaryContainer = accentContainer;
    s.onPrimaryContainer = s.onSecondaryContainer = onAccentContainer;
    s.error = error;
    s.onError = onError;
    s.errorContainer = errorContainer;
    s.onErrorContainer = onErrorContainer;
    s.surface = s.surfaceContainerLowest = surface;
    s.surfaceContainerLow = lowSurface;
    s.surfaceContainer = s.surfaceContainerHigh = raisedSurface;
    s.surfaceContainerHighest = highestSurface;
    s.onSurface = text;
    s.onSurfaceVariant = mutedText;
    s.outline = s.outlineVariant = border;
    return s;
}

}  // namespace vk::theme
