#pragma once

// The raw pane's screen as text, for tests that look for what a program
// printed.

#include <string>

#include <QtCore/QString>

#include "panes/buffer_text.h"
#include "panes/terminal_pane.h"
#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"
#include "terminal/core/terminal.h"

namespace vk::panes::test {

// A line's text without its trailing blanks.
inline std::string trimEnd(const QString& text) {
    std::string s = text.toStdString();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The screen's rows (not the scrollback), each ended by a line feed.
inline std::string screenText(const TerminalPane& pane) {
    const terminal::Buffer& b = pane.terminal()->buffer();
    std::string out;
    for (int y = b.scrollBack(); y < b.height(); ++y) out += trimEnd(lineText(b.lines()[y])) + "\n";
    return out;
}

}  // namespace vk::panes::test
