#pragma once

#include <cstdint>

namespace vk::wire {

// The bits of the terminal's mode word that a grid client may rely on. The
// server's engine keeps more bits of its own in the same word; a reader
// ignores those.
namespace TerminalModeBits {
inline constexpr std::uint32_t ShowCursor = 0x1;          // DEC 25
inline constexpr std::uint32_t AppCursor = 0x2;           // DEC 1
inline constexpr std::uint32_t AppKeypad = 0x4;           // ESC = / ESC >, DEC 66
inline constexpr std::uint32_t MouseReportClick = 0x8;    // DEC 1000
inline constexpr std::uint32_t BracketedPaste = 0x10;     // DEC 2004
inline constexpr std::uint32_t SgrMouse = 0x20;           // DEC 1006
inline constexpr std::uint32_t MouseMotion = 0x40;        // DEC 1003
inline constexpr std::uint32_t LineWrap = 0x80;           // DEC 7
inline constexpr std::uint32_t LineFeedNewLine = 0x100;   // ANSI 20
inline constexpr std::uint32_t Origin = 0x200;            // DEC 6
inline constexpr std::uint32_t FocusInOut = 0x800;        // DEC 1004
inline constexpr std::uint32_t AltScreen = 0x1000;        // DEC 47, 1047, 1049
inline constexpr std::uint32_t MouseDrag = 0x2000;        // DEC 1002
inline constexpr std::uint32_t Utf8Mouse = 0x4000;        // DEC 1005
inline constexpr std::uint32_t AlternateScroll = 0x8000;  // DEC 1007
// DEC 5: the whole screen is shown inverted, each cell as if its inverse
// flag were toggled. A reader that does not know the bit draws it normally.
inline constexpr std::uint32_t ReverseVideo = 0x20000;
}  // namespace TerminalModeBits

// The cursor's shape; a frame's trailer carries the value as one byte.
enum class CursorShape : std::uint8_t { Block = 0, Underline = 1, Beam = 2, HollowBlock = 3, Hidden = 4 };

}  // namespace vk::wire
