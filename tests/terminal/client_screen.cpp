/*
 * Turns a terminal's state into a Screen that tests can compare. runClient builds a terminal,
 * feeds it the bytes while a host collects its answers, and passes it to clientScreen. That reads
 * the visible rows as UTF-8 text, then the cursor, the modes and the style of each probed cell.
 */
#include "client_screen.h"

#include "terminal/core/terminal.h"
#include "terminal/core/terminal_host.h"
#include "terminal/core/utf8.h"

namespace vk::terminal_tests {
namespace {

struct ReplyHost final : vk::terminal::TerminalHost {
    std::string replies;
    void toProgram(std::string_view text) override { replies += text; }
};

std::string color(std::uint32_t word) {
    namespace C = vk::terminal::CellColor;
    const std::uint32_t value = word & C::valueMask;
    switch (word & C::typeMask) {
        case C::named: return styleColor(StyleColor::named, value);
        case C::palette: return styleColor(StyleColor::palette, value);
        case C::rgb: return styleColor(StyleColor::rgb, value);
        // Any other type gives an empty string, the same as passing no color to styleText.
        default: return {};
    }
}

std::string cellStyle(const vk::terminal::Terminal& t, int x, int y) {
    // Lines include the scrollback, so screen row y lies that many lines further down.
    const vk::terminal::BufferLine& line = t.buffer().lines()[t.buffer().scrollBack() + y];
    if (x >= line.length()) return styleText({}, {}, {});
    vk::terminal::CellData d;
    line.getCellData(x, d);
    namespace F = vk::terminal::CellFlags;
    // The order must match kStyleAttributes, since one index is used for both.
    static constexpr std::uint32_t kFlags[] = {F::bold,  F::faint,   F::italic,    F::underline,
                                               F::blink, F::inverse, F::invisible, F::strikethrough};
    std::vector<std::string_view> attributes;
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
        if (d.flags & kFlags[i]) attributes.push_back(kStyleAttributes[i]);
    return styleText(color(d.foreground), color(d.background), attributes);
}

}  // namespace

Screen clientScreen(const vk::terminal::Terminal& t, StyleProbes probes) {
    const vk::terminal::Buffer& b = t.buffer();
    Screen s;
    for (int y = 0; y < t.viewHeight(); ++y) {
        const vk::terminal::BufferLine& line = b.lines()[b.scrollBack() + y];
        std::string row;
        const int width = std::min(line.length(), t.viewWidth());
        for (int x = 0; x < width; ++x) {
            const char32_t cp = line.getCodePoint(x);
            // Zero marks a cell without a character. It becomes a space so that later text keeps
            // its column: "a" in column 0 and "b" in column 3 give "a", two spaces, "b". Spaces at
            // the end of the row are dropped below.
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
    s.reverseVideo = t.reverseVideoMode();
    for (const CellStyle& p : probes) s.styles.push_back({p.x, p.y, cellStyle(t, p.x, p.y)});
    return s;
}

Screen runClient(int columns, int rows, std::string_view bytes, StyleProbes probes, std::size_t writeSize) {
    ReplyHost host;
    vk::terminal::Terminal t(1000);
    t.resize(columns, rows);
    t.setHost(&host);
    if (writeSize == 0) writeSize = std::max<std::size_t>(bytes.size(), 1);
    // A small writeSize can cut an escape sequence or a UTF-8 character in two, so the terminal
    // has to carry its parsing state from one write to the next.
    for (std::size_t i = 0; i < bytes.size(); i += writeSize) t.write(bytes.substr(i, writeSize));
    t.setHost(nullptr);
    Screen s = clientScreen(t, probes);
    s.replies = std::move(host.replies);
    return s;
}

}  // namespace vk::terminal_tests
