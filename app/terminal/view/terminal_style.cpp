#include "terminal/view/terminal_style.h"

#include "theme/fonts.h"

namespace vk::terminal::view {

TextStyle TerminalStyle::toTextStyle(const TextStyleOptions& options, double textScale) const {
    QFont font = theme::terminalFont(fontFamily, fontSize * textScale, fontFamilyFallback);
    font.setWeight(options.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(options.italic);
    font.setUnderline(options.underline);
    // Cells are drawn one by one: pair kerning and ligatures have nothing
    // to join.
    font.setKerning(false);
    return TextStyle{font, options.color, options.backgroundColor, height};
}

}  // namespace vk::terminal::view
