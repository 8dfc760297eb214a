#pragma once

#include <QtGui/qrgb.h>

namespace vk::theme {

enum class Brightness { Dark, Light };

// The colour roles the screens use, filled from an AppPalette.
struct ColorScheme {
    Brightness brightness = Brightness::Dark;
    QRgb primary = 0, onPrimary = 0;
    QRgb secondary = 0, onSecondary = 0;
    QRgb tertiary = 0, onTertiary = 0;
    QRgb primaryContainer = 0, onPrimaryContainer = 0;
    QRgb secondaryContainer = 0, onSecondaryContainer = 0;
    QRgb error = 0, onError = 0;
    QRgb errorContainer = 0, onErrorContainer = 0;
    QRgb surface = 0, onSurface = 0, onSurfaceVariant = 0;
    QRgb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0;
    QRgb surfaceContainerHigh = 0, surfaceContainerHighest = 0;
    QRgb outline = 0, outlineVariant = 0;
};

// Relative luminance (sRGB, 0 to 1) of a colour, alpha ignored.
double relativeLuminance(QRgb color);

}  // namespace vk::theme
