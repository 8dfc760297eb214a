#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "vt/color.h"

namespace vk::vt {

// Which clipboard a program named in its request.
enum class ClipboardKind : std::uint8_t { Clipboard, Selection };

struct WindowSize {
    std::uint16_t columns = 0;
    std::uint16_t lines = 0;
    std::uint16_t cell_width = 0;
    std::uint16_t cell_height = 0;
};

namespace event {
struct TitleSet {
    std::string title;
};
struct TitleReset {};
struct ClipboardStore {
    ClipboardKind kind;
    std::string text;
};
// The program asked for the clipboard; `reply` turns its text into the
// escape sequence the program expects.
struct ClipboardLoad {
    ClipboardKind kind;
    std::function<std::string(std::string_view text)> reply;
};
// The program asked for a colour it has not set itself: palette index 0-255,
// or 256 foreground, 257 background, 258 cursor.
struct ColorRequest {
    std::uint16_t index;
    std::function<std::string(Rgb)> reply;
};
// Bytes that must go back to the program (device attributes, reports).
struct PtyWrite {
    std::string bytes;
};
struct TextAreaSizeRequest {
    std::function<std::string(WindowSize)> reply;
};
struct Bell {};
struct CursorBlinkingChange {};
}  // namespace event

using Event = std::variant<event::TitleSet, event::TitleReset, event::ClipboardStore, event::ClipboardLoad,
                           event::ColorRequest, event::PtyWrite, event::TextAreaSizeRequest, event::Bell,
                           event::CursorBlinkingChange>;

// Called synchronously on the thread that feeds the terminal, in the middle of
// Terminal::feed: it must not call back into the terminal.
using EventHandler = std::function<void(Event&&)>;

}  // namespace vk::vt
