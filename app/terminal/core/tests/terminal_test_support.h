#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/terminal.h"

namespace vk::terminal::testing {

// The text of every screen row, top to bottom.
inline std::vector<std::string> screenText(const Terminal& t) {
    const Buffer& b = t.buffer();
    std::vector<std::string> rows;
    for (int row = 0; row < t.viewHeight(); ++row) rows.push_back(b.lines()[b.scrollBack() + row].getText());
    return rows;
}

inline std::string screenRow(const Terminal& t, int row) {
    const Buffer& b = t.buffer();
    return b.lines()[b.scrollBack() + row].getText();
}

inline const BufferLine& screenLine(const Terminal& t, int row) {
    const Buffer& b = t.buffer();
    return b.lines()[b.scrollBack() + row];
}

// A terminal that records what it sends to the host.
struct RecordingTerminal {
    explicit RecordingTerminal(int maxLines = 1000, int columns = 80, int rows = 24) : terminal(maxLines) {
        if (columns != 80 || rows != 24) terminal.resize(columns, rows);
        terminal.onHostOutput = [this](std::string_view s) { sent.emplace_back(s); };
    }
    std::string allSent() const {
        std::string out;
        for (const auto& s : sent) out += s;
        return out;
    }
    Terminal terminal;
    std::vector<std::string> sent;
};

}  // namespace vk::terminal::testing
