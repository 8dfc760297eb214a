/*
 * Computes the 256-colour palette, taking the first sixteen entries from the theme and the rest
 * from fixed formulas.
 */
#include "terminal/view/palette_builder.h"

namespace vk::terminal::view {
namespace {

constexpr int kCubeStart = 16;
constexpr int kGrayStart = 232;

// Levels 0 to 5 give 0, 95, 135, 175, 215 and 255.
constexpr int cubeLevel(int level) { return level == 0 ? 0 : 55 + 40 * level; }

}  // namespace

ColorPalette PaletteBuilder::build() const {
    ColorPalette palette{};
    for (int i = 0; i < kPaletteSize; ++i) palette[static_cast<std::size_t>(i)] = paletteColor(i);
    return palette;
}

QRgb PaletteBuilder::paletteColor(int index) const {
    if (index < kCubeStart) return theme_.ansi()[static_cast<std::size_t>(index)];
    if (index < kGrayStart) {
        // Index 110 gives i = 94, so levels 2, 3 and 4 and the colour (135, 175, 215).
        const int i = index - kCubeStart;
        return qRgb(cubeLevel(i / 36), cubeLevel(i / 6 % 6), cubeLevel(i % 6));
    }
    // Runs from 8 at index 232 to 238 at 255.
    const int v = 8 + 10 * (index - kGrayStart);
    return qRgb(v, v, v);
}

}  // namespace vk::terminal::view
