#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vk::terminal {

// A cell is four 32-bit words: foreground, background, attribute flags and
// content (code point in bits 0-20, display width in bits 22-23).
inline constexpr int kCellWords = 4;
inline constexpr int kCellForeground = 0;
inline constexpr int kCellBackground = 1;
inline constexpr int kCellAttributes = 2;
inline constexpr int kCellContent = 3;

inline constexpr std::uint32_t kCellCodepointMask = 0x1FFFFF;
inline constexpr int kCellWidthShift = 22;

namespace CellColor {
inline constexpr std::uint32_t valueMask = 0xFFFFFF;
inline constexpr std::uint32_t typeShift = 25;
inline constexpr std::uint32_t typeMask = 0x3 << typeShift;
inline constexpr std::uint32_t normal = 0x0000000;
inline constexpr std::uint32_t named = 0x2000000;
inline constexpr std::uint32_t palette = 0x4000000;
inline constexpr std::uint32_t rgb = 0x6000000;
}  // namespace CellColor

namespace CellFlags {
inline constexpr std::uint32_t bold = 0x1;
inline constexpr std::uint32_t faint = 0x2;
inline constexpr std::uint32_t italic = 0x4;
inline constexpr std::uint32_t underline = 0x8;
inline constexpr std::uint32_t blink = 0x10;
inline constexpr std::uint32_t inverse = 0x20;
inline constexpr std::uint32_t invisible = 0x40;
inline constexpr std::uint32_t strikethrough = 0x80;
// Not drawn: the cell was printed while DECSCA protection was on, so a
// selective erase keeps it.
inline constexpr std::uint32_t eraseProtected = 0x100;
}  // namespace CellFlags

inline constexpr std::uint32_t cellContent(char32_t cp, int width) {
    return (static_cast<std::uint32_t>(cp) & kCellCodepointMask) |
           (static_cast<std::uint32_t>(width) << kCellWidthShift);
}
inline constexpr char32_t contentCodepoint(std::uint32_t content) { return content & kCellCodepointMask; }
inline constexpr int contentWidth(std::uint32_t content) { return static_cast<int>(content >> kCellWidthShift); }

// An unpacked copy of one cell; painters reuse one object for a whole screen.
struct CellData {
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint32_t flags = 0;
    std::uint32_t content = 0;

    char32_t codepoint() const { return contentCodepoint(content); }
    int width() const { return contentWidth(content); }

    bool operator==(const CellData&) const = default;
    std::size_t hash() const;
    std::string toString() const;
};

// The current graphic rendition: the first three words of a cell.
struct CursorStyle {
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint32_t attrs = 0;

    void reset() { *this = CursorStyle{}; }
    void setFlag(std::uint32_t flag, bool on) { attrs = on ? (attrs | flag) : (attrs & ~flag); }

    bool operator==(const CursorStyle&) const = default;
};

}  // namespace vk::terminal

template <>
struct std::hash<vk::terminal::CellData> {
    std::size_t operator()(const vk::terminal::CellData& d) const noexcept { return d.hash(); }
};
