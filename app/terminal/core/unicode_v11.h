#pragma once

namespace vk::terminal {

// Display width of code points. The table is the one the server's grid uses,
// so both ends agree on where every wide character ends.
class UnicodeV11 {
public:
    static int wcwidth(char32_t cp);
};

}  // namespace vk::terminal
