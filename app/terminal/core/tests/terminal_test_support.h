/*
 * Lets tests read a terminal's visible screen and observe its calls to the outside. The reading
 * helpers index the buffer from scrollBack(), so row 0 is the top visible row, not the oldest line
 * kept. RecordingTerminal wires a Terminal to a FunctionHost and appends each text meant for the
 * program to `sent`; tests can set the host's other callbacks themselves.
 */
#pragma once

#include <functional>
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

// A host of functions, each optional, for tests that act on the terminal
// from inside its calls.
struct FunctionHost final : TerminalHost {
    std::function<void(std::string_view)> program;
    std::function<void(int columns, int rows, int cellWidth, int cellHeight)> size;
    std::function<void(std::string_view)> title;
    std::function<void()> ring;
    std::function<void(std::string_view)> clipboard;

    void toProgram(std::string_view text) override {
        // Calling an empty std::function throws std::bad_function_call, so each override checks
        // its callback first.
        if (program) program(text);
    }
    void sizeChanging(int columns, int rows, int cellWidth, int cellHeight) override {
        if (size) size(columns, rows, cellWidth, cellHeight);
    }
    void titleChanged(std::string_view text) override {
        if (title) title(text);
    }
    void bell() override {
        if (ring) ring();
    }
    void clipboardStore(std::string_view base64) override {
        if (clipboard) clipboard(base64);
    }
};

// A terminal that records what it sends to the program.
struct RecordingTerminal {
    explicit RecordingTerminal(int maxLines = 1000, int columns = 80, int rows = 24) : terminal(maxLines) {
        // Resizing before setHost keeps anything the initial resize reports out of `host` and
        // `sent`.
        if (columns != 80 || rows != 24) terminal.resize(columns, rows);
        host.program = [this](std::string_view s) { sent.emplace_back(s); };
        terminal.setHost(&host);
    }
    // The callback captures `this` and the terminal is given the address of `host`, so a copy
    // would still refer to the original object.
    RecordingTerminal(const RecordingTerminal&) = delete;
    RecordingTerminal& operator=(const RecordingTerminal&) = delete;
    std::string allSent() const {
        std::string out;
        for (const auto& s : sent) out += s;
        return out;
    }
    // Declared before `terminal` so that it is destroyed after it.
    FunctionHost host;
    Terminal terminal;
    std::vector<std::string> sent;
};

}  // namespace vk::terminal::testing
