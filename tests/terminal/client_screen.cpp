#include "client_screen.h"

#include "terminal/core/terminal.h"
#include "terminal/core/utf8.h"

namespace vk::terminal_tests {

Screen clientScreen(const vk::terminal::Terminal& t) {
    const vk::terminal::Buffer& b = t.buffer();
    Screen s;
    for (int y = 0; y < t.viewHeight(); ++y) {
        const vk::terminal::BufferLine& line = b.lines()[b.scrollBack() + y];
        std::string row;
        const int width = std::min(line.length(), t.viewWidth());
        for (int x = 0; x < width; ++x) {
            const char32_t cp = line.getCodePoint(x);
            if (cp == 0) {
                // The second half of a wide character is drawn by the first.
                if (!(x > 0 && line.getWidth(x - 1) == 2)) row.push_back(' ');
                continue;
            }
            vk::terminal::appendUtf8(row, cp);
            for (const char32_t z : line.getJoined(x)) vk::terminal::appendUtf8(row, z);
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        s.rows.push_back(std::move(row));
    }
    s.cursorX = b.cursorX();
    s.cursorY = b.cursorY();
    s.altScreen = t.isUsingAltBuffer();
    return s;
}

Screen runClient(int columns, int rows, std::string_view bytes) {
    vk::terminal::Terminal t(1000);
    t.resize(columns, rows);
    t.write(bytes);
    return clientScreen(t);
}

}  // namespace vk::terminal_tests
