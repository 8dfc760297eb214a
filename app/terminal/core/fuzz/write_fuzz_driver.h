#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/core/terminal.h"

namespace vk::terminal::fuzz {

// Drives one terminal from fuzz input: most bytes are host output, cut into
// writes of varying length; a few control bytes resize the terminal or send
// keys, pastes and mouse events, so that the parser, the buffers, reflow and
// the input side all meet arbitrary state.
class WriteFuzzDriver final : private TerminalHost {
public:
    explicit WriteFuzzDriver(int maxLines = 200) : terminal_(maxLines) { terminal_.setHost(this); }
    WriteFuzzDriver(const WriteFuzzDriver&) = delete;
    WriteFuzzDriver& operator=(const WriteFuzzDriver&) = delete;

    void feed(const std::uint8_t* data, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            const std::uint8_t control = data[i++];
            if ((control & 0xF0) == 0xF0 && i + 1 < size) {
                act(control & 0x0F, data[i], data[i + 1]);
                i += 2;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(size - i, (control & 0x7F) + 1u);
            terminal_.write(std::string_view(reinterpret_cast<const char*>(data + i), n));
            i += n;
        }
    }

    Terminal& terminal() { return terminal_; }

private:
    void act(int what, std::uint8_t a, std::uint8_t b) {
        switch (what) {
            case 0: terminal_.resize(a % 200 + 1, b % 60 + 1); break;
            case 1: terminal_.keyInput(static_cast<TerminalKey>(a % 200), {(b & 1) != 0, (b & 2) != 0, (b & 4) != 0}); break;
            case 2: terminal_.mouseInput(static_cast<TerminalMouseButton>(a % 7), b & 1 ? TerminalMouseButtonState::up : TerminalMouseButtonState::down,
                                         CellOffset{a, b});
                break;
            case 3: terminal_.textInput(std::string(a % 16, static_cast<char>(b))); break;
            case 4: anchorCheck(a, b); break;
            default: terminal_.write(std::string_view(reinterpret_cast<const char*>(&a), 1)); break;
        }
    }

    void anchorCheck(std::uint8_t a, std::uint8_t b) {
        Buffer& buf = terminal_.buffer();
        const int y = b % buf.height();
        auto anchor = buf.createAnchor(a % (terminal_.viewWidth() + 1), y);
        terminal_.write("\r\n");
        (void)buf.getText(BufferRangeLine{{0, 0}, anchor->attached() ? anchor->offset() : CellOffset{0, 0}});
        (void)buf.getWordBoundary(CellOffset{a, y});
    }

    // The texts the host gets are read, as a host would.
    void toProgram(std::string_view text) override { sentBytes_ += text.size(); }
    void titleChanged(std::string_view title) override { hostBytes_ += title.size(); }
    void clipboardStore(std::string_view base64) override { hostBytes_ += base64.size(); }

    Terminal terminal_;

    std::size_t sentBytes_ = 0;
    std::size_t hostBytes_ = 0;
};

}  // namespace vk::terminal::fuzz
