/*
 * Answers width queries through vk::unicode::wcwidth, keeping no table here.
 */
#include "terminal/core/unicode_v11.h"

#include "unicode/char_width.h"

namespace vk::terminal {

int UnicodeV11::wcwidth(char32_t cp) { return vk::unicode::wcwidth(cp); }

}  // namespace vk::terminal
