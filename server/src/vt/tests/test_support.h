/*
 * Turns a Terminal's state into plain values that tests can compare. Text is built up from single
 * rows to the whole screen and then trimmed, single cells are copied out, and Recorder keeps the
 * events a terminal reports so they can be examined afterwards.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vt/terminal.h"
#include "vt/text_util.h"

namespace vk::vt::testing {

// A line's characters with their zero-width characters, spacers skipped and
// trailing spaces removed: what a person reads on that line.
inline std::string line_text(const Terminal& t, int n) {
    Line scratch;
    const LineView v = t.line(n, scratch);
    std::string out;
    for (const Cell& c : v.cells) {
        // Only the spacer after a wide character is skipped; a leading spacer at the end of a row
        // goes with the trailing spaces below.
        if (c.flags & CellFlags::WideCharSpacer) continue;
        detail::append_utf8(out, c.ch);
        if (const CellExtra* e = v.extra(c))
            for (char32_t z : e->zero_width) detail::append_utf8(out, z);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline std::vector<std::string> screen_text(const Terminal& t) {
    std::vector<std::string> lines;
    for (int y = 0; y < t.screen_lines(); ++y) lines.push_back(line_text(t, y));
    return lines;
}

// The screen's lines with the trailing empty ones dropped, for short expectations.
inline std::vector<std::string> used_lines(const Terminal& t) {
    auto lines = screen_text(t);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Returns a copy, since the view may refer to scratch, which ends with this call. Indexing is
// unchecked, so col must be on the line.
inline Cell cell_at(const Terminal& t, int line, int col) {
    Line scratch;
    return t.line(line, scratch).cells[static_cast<std::size_t>(col)];
}

struct Recorder {
    std::vector<Event> events;
    // The handler keeps a pointer to this recorder, which must therefore stay in place and outlive
    // the last event.
    EventHandler handler() {
        return [this](Event&& e) { events.push_back(std::move(e)); };
    }
    std::string pty_bytes() const {
        std::string out;
        for (const Event& e : events)
            if (const auto* w = std::get_if<event::PtyWrite>(&e)) out += w->bytes;
        return out;
    }
    // The pointers lead into events, so another recorded event can leave them dangling.
    template <typename T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const Event& e : events)
            if (const auto* x = std::get_if<T>(&e)) out.push_back(x);
        return out;
    }
};

}  // namespace vk::vt::testing
