#pragma once

#include <array>

#include <QtGui/qrgb.h>

#include "theme/terminal_themes.h"

namespace vk::terminal::view {

inline constexpr int kPaletteSize = 256;
using ColorPalette = std::array<QRgb, kPaletteSize>;

// The 256 colours of SGR 38;5 and 48;5: the theme's sixteen, the 6x6x6
// cube, then the grey ramp.
class PaletteBuilder {
public:
    explicit PaletteBuilder(const theme::TerminalTheme& theme) : theme_(theme) {}

    ColorPalette build() const;
    // One entry; index must be 0..255.
    QRgb paletteColor(int index) const;

private:
    const theme::TerminalTheme& theme_;
};

}  // namespace vk::terminal::view
