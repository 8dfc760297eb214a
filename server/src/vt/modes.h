#pragma once

#include <cstdint>

namespace vk::vt {

// The terminal's mode word. The bits are part of the grid's wire format; the
// ones marked engine-private may change.
namespace TerminalModeBits {
inline constexpr std::uint32_t ShowCursor = 0x1;          // DEC 25
inline constexpr std::uint32_t AppCursor = 0x2;           // DEC 1
inline constexpr std::uint32_t AppKeypad = 0x4;           // ESC = / ESC >
inline constexpr std::uint32_t MouseReportClick = 0x8;    // DEC 1000
inline constexpr std::uint32_t BracketedPaste = 0x10;     // DEC 2004
inline constexpr std::uint32_t SgrMouse = 0x20;           // DEC 1006
inline constexpr std::uint32_t MouseMotion = 0x40;        // DEC 1003
inline constexpr std::uint32_t LineWrap = 0x80;           // DEC 7
inline constexpr std::uint32_t LineFeedNewLine = 0x100;   // ANSI 20 (engine-private)
inline constexpr std::uint32_t Origin = 0x200;            // DEC 6
inline constexpr std::uint32_t Insert = 0x400;            // ANSI 4 (engine-private)
inline constexpr std::uint32_t FocusInOut = 0x800;        // DEC 1004
inline constexpr std::uint32_t AltScreen = 0x1000;        // DEC 47, 1047, 1049
inline constexpr std::uint32_t MouseDrag = 0x2000;        // DEC 1002
inline constexpr std::uint32_t Utf8Mouse = 0x4000;        // DEC 1005
inline constexpr std::uint32_t AlternateScroll = 0x8000;  // DEC 1007
inline constexpr std::uint32_t SyncUpdate = 0x10000;      // DEC 2026 (engine-private)

inline constexpr std::uint32_t AnyMouse = MouseReportClick | MouseMotion | MouseDrag;
inline constexpr std::uint32_t Default = ShowCursor | LineWrap;
}  // namespace TerminalModeBits

// Values are the grid's wire format.
enum class CursorShape : std::uint8_t { Block = 0, Underline = 1, Beam = 2, HollowBlock = 3, Hidden = 4 };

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
