/*
 * Resolves a frame's colour to a QColor by its tag and, for palette colours, by the range its
 * index falls in.
 */
#include "grid/grid_colors.h"

namespace vk::grid {
namespace {

// Levels 0 to 5 become 0, 95, 135, 175, 215 and 255; the first step is the larger one.
int cubeLevel(int v) { return v == 0 ? 0 : 40 * v + 55; }

QColor indexed(const theme::GridTheme& theme, int index) {
    if (index < 16) return QColor::fromRgb(theme.ansi[static_cast<std::size_t>(index)]);
    if (index < 232) {
        // Index 208 gives n = 192, so the levels are 5, 2 and 0: red 255, green 135, blue 0.
        const int n = index - 16;
        return QColor(cubeLevel(n / 36), cubeLevel(n / 6 % 6), cubeLevel(n % 6));
    }
    // Equals 8 + 10 * (index - 232): 232 gives 8 and 255 gives 238.
    const int grey = (10 * index - 8) % 256;
    return QColor(grey, grey, grey);
}

}  // namespace

QColor colorOf(const theme::GridTheme& theme, const wire::GridColor& color, bool background) {
    using wire::ColorTag;
    switch (color.tag) {
    case ColorTag::Named:
    case ColorTag::Indexed:
        return indexed(theme, color.payload[0]);
    case ColorTag::Rgb:
        return QColor(color.payload[0], color.payload[1], color.payload[2]);
    case ColorTag::DefaultForeground:
        return QColor::fromRgb(theme.foreground);
    case ColorTag::DefaultBackground:
        return QColor::fromRgb(theme.background);
    case ColorTag::Cursor:
        return QColor::fromRgb(theme.cursor);
    }
    // Reached only by a tag outside the enum, and the only place `background` counts.
    return QColor::fromRgb(background ? theme.background : theme.foreground);
}

}  // namespace vk::grid
