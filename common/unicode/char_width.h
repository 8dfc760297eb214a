#pragma once

namespace vk::unicode {

// Display width of a code point in terminal cells: 0, 1 or 2. The server's
// grid and the client's emulator both measure with this one table, so the two
// ends never disagree about where a wide character ends.
int wcwidth(char32_t cp);

}  // namespace vk::unicode
