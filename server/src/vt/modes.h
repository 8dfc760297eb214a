#pragma once

#include <cstdint>

#include "wire/terminal_modes.h"

namespace vk::vt {

// The terminal's mode word: the bits a grid frame's reader may rely on,
// shared with it, and the engine's own, which may change.
namespace TerminalModeBits {
using namespace ::vk::wire::TerminalModeBits;
inline constexpr std::uint32_t Insert = 0x400;            // ANSI 4
inline constexpr std::uint32_t SyncUpdate = 0x10000;      // DEC 2026
inline constexpr std::uint32_t UrxvtMouse = 0x40000;      // DEC 1015
// The mouse report encodings: choosing one ends the others.
inline constexpr std::uint32_t AnyMouseEncoding = Utf8Mouse | SgrMouse | UrxvtMouse;

inline constexpr std::uint32_t AnyMouse = MouseReportClick | MouseMotion | MouseDrag;
inline constexpr std::uint32_t Default = ShowCursor | LineWrap;
}  // namespace TerminalModeBits

using CursorShape = ::vk::wire::CursorShape;

struct CursorStyle {
    CursorShape shape = CursorShape::Block;
    bool blinking = false;
    friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

// Where the cursor is drawn: column and line on the screen (line 0 = top).
struct RenderableCursor {
    std::uint16_t column = 0;
    int line = 0;
    bool hidden = false;
};

}  // namespace vk::vt
