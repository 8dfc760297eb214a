/*
 * Runs bytes through the server's terminal engine and reduces the result to the Screen form that
 * the test cases are compared in. runVt builds a terminal, feeds it, releases any held output and
 * only then has vtScreen read the rows, cursor, modes and probed styles. Replies arrive through
 * the event callback during the run, so runVt adds them afterwards and vtScreen alone leaves them
 * empty.
 */
#include "vt_screen.h"

#include "vt/terminal.h"
#include "vt/text_util.h"

namespace vk::terminal_tests {
namespace {

std::string color(vk::vt::Color c, vk::vt::NamedColor standard) {
    using Kind = vk::vt::Color::Kind;
    switch (c.kind()) {
        case Kind::Named:
            // An empty result makes styleText leave the colour out. The default depends on the
            // side asked about, so the caller passes the foreground or background name to compare
            // with.
            if (c.named() == standard) return {};
            return styleColor(StyleColor::named, static_cast<std::uint32_t>(c.named()));
        case Kind::Indexed: return styleColor(StyleColor::palette, c.index());
        case Kind::Rgb: return styleColor(StyleColor::rgb, c.bits() & 0xFFFFFF);
    }
    return {};
}

std::string cellStyle(const vk::vt::Terminal& t, int x, int y) {
    vk::vt::Line scratch;
    const vk::vt::LineView line = t.line(y, scratch);
    // The index is not checked here, so x must lie within the line.
    const vk::vt::Cell& c = line.cells[static_cast<std::size_t>(x)];
    namespace F = vk::vt::CellFlags;
    // Blink is kept with the cell's extra data.
    static constexpr std::uint16_t kFlags[] = {F::Bold, F::Dim,     F::Italic, F::AllUnderlines,
                                               0,       F::Inverse, F::Hidden, F::Strikeout};
    const vk::vt::CellExtra* extra = line.extra(c);
    std::vector<std::string_view> attributes;
    // kFlags and kStyleAttributes match by position, so a change to one needs the same change in
    // the other. The 0 in the place of "blink" can never match the cell's flags and sends that
    // attribute to the extra data instead.
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
        if ((c.flags & kFlags[i]) || (kFlags[i] == 0 && extra && extra->blink))
            attributes.push_back(kStyleAttributes[i]);
    return styleText(color(c.fg, vk::vt::NamedColor::Foreground), color(c.bg, vk::vt::NamedColor::Background),
                     attributes);
}

}  // namespace

Screen vtScreen(const vk::vt::Terminal& t, StyleProbes probes) {
    Screen s;
    vk::vt::Line scratch;
    for (int y = 0; y < t.screen_lines(); ++y) {
        const vk::vt::LineView v = t.line(y, scratch);
        std::string row;
        for (const vk::vt::Cell& c : v.cells) {
            // Skipping the spacer makes a wide character appear once in the text, so a position in
            // the row string is not a column number.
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
    s.reverseVideo = (t.mode() & vk::vt::TerminalModeBits::ReverseVideo) != 0;
    for (const CellStyle& p : probes) s.styles.push_back({p.x, p.y, cellStyle(t, p.x, p.y)});
    return s;
}

Screen runVt(int columns, int rows, std::string_view bytes, StyleProbes probes) {
    // Declared before the terminal because the callback holds a reference to it and must not
    // outlive it.
    std::string replies;
    vk::vt::Terminal t({.columns = static_cast<std::uint16_t>(columns),
                        .lines = static_cast<std::uint16_t>(rows),
                        .history_lines = 1000},
                       [&](vk::vt::Event&& e) {
                           if (auto* w = std::get_if<vk::vt::event::PtyWrite>(&e)) replies += w->bytes;
                       });
    t.feed(bytes);
    // Must happen before the screen is read, or the held output would be absent from the result.
    if (t.synchronized_update_pending()) t.flush_synchronized_update();
    Screen s = vtScreen(t, probes);
    s.replies = std::move(replies);
    return s;
}

}  // namespace vk::terminal_tests
