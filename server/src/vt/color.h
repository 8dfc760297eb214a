#pragma once

#include <cstdint>

namespace vk::vt {

// The named colours a cell can refer to; the numbers are part of the wire
// format of the grid (colour keys), so they never change.
enum class NamedColor : std::uint16_t {
    Black = 0,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White,
    BrightBlack,
    BrightRed,
    BrightGreen,
    BrightYellow,
    BrightBlue,
    BrightMagenta,
    BrightCyan,
    BrightWhite,
    Foreground = 256,
    Background = 257,
    Cursor = 258,
    DimBlack = 259,
    DimRed,
    DimGreen,
    DimYellow,
    DimBlue,
    DimMagenta,
    DimCyan,
    DimWhite,
    BrightForeground = 267,
    DimForeground = 268,
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A cell colour packed into 32 bits: the kind in the top byte, the value in
// the low 24 bits. Cheap to copy and compare, which the cell loops rely on.
class Color {
public:
    enum class Kind : std::uint8_t { Named = 0, Indexed = 1, Rgb = 2 };

    constexpr Color() : Color(NamedColor::Foreground) {}
    constexpr Color(NamedColor n) : bits_(static_cast<std::uint32_t>(n)) {}
    static constexpr Color indexed(std::uint8_t i) { return Color((1u << 24) | i); }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color((2u << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
    }
    static constexpr Color rgb(Rgb c) { return rgb(c.r, c.g, c.b); }
    static constexpr Color from_bits(std::uint32_t bits) { return Color(bits); }

    constexpr Kind kind() const { return static_cast<Kind>(bits_ >> 24); }
    constexpr NamedColor named() const { return static_cast<NamedColor>(bits_ & 0xffff); }
    constexpr std::uint8_t index() const { return static_cast<std::uint8_t>(bits_); }
    constexpr Rgb rgb_value() const {
        return {static_cast<std::uint8_t>(bits_ >> 16), static_cast<std::uint8_t>(bits_ >> 8),
                static_cast<std::uint8_t>(bits_)};
    }
    constexpr std::uint32_t bits() const { return bits_; }

    friend constexpr bool operator==(Color, Color) = default;

private:
    explicit constexpr Color(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_;
};

// The colour a program gets when it asks for one it has not set itself:
// index 0-255 of the 256-colour palette, or 256 (foreground), 257 (background),
// 258 (cursor).
Rgb default_palette(unsigned index);

}  // namespace vk::vt
