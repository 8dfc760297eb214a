#include "vt_screen.h"

#include "vt/terminal.h"
#include "vt/text_util.h"

namespace vk::terminal_tests {

Screen vtScreen(const vk::vt::Terminal& t) {
    Screen s;
    vk::vt::Line scratch;
    for (int y = 0; y < t.screen_lines(); ++y) {
        const vk::vt::LineView v = t.line(y, scratch);
        std::string row;
        for (const vk::vt::Cell& c : v.cells) {
            if (c.flags & vk::vt::CellFlags::WideCharSpacer) continue;
            vk::vt::detail::append_utf8(row, c.ch);
            if (const vk::vt::CellExtra* e = v.extra(c))
                for (const char32_t z : e->zero_width) vk::vt::detail::append_utf8(row, z);
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        s.rows.push_back(std::move(row));
    }
    s.cursorX = t.cursor().column;
    s.cursorY = t.cursor().line;
    s.altScreen = (t.mode() & vk::vt::TerminalModeBits::AltScreen) != 0;
    return s;
}

Screen runVt(int columns, int rows, std::string_view bytes) {
    vk::vt::Terminal t({.columns = static_cast<std::uint16_t>(columns),
                        .lines = static_cast<std::uint16_t>(rows),
                        .history_lines = 1000});
    t.feed(bytes);
    if (t.synchronized_update_pending()) t.flush_synchronized_update();
    return vtScreen(t);
}

}  // namespace vk::terminal_tests
