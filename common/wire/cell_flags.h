#pragma once

#include <cstdint>

namespace vk::wire {

// The flags of one screen cell. The server's terminal engine sets exactly
// these bits and a grid frame carries them as they are, so both ends read
// them from this one definition. Bit 15 belongs to the engine and never
// leaves the server.
namespace CellFlags {
inline constexpr std::uint16_t Inverse = 0x1;
inline constexpr std::uint16_t Bold = 0x2;
inline constexpr std::uint16_t Italic = 0x4;
inline constexpr std::uint16_t Underline = 0x8;
inline constexpr std::uint16_t WrapLine = 0x10;        // the line continues on the next one
inline constexpr std::uint16_t WideChar = 0x20;
inline constexpr std::uint16_t WideCharSpacer = 0x40;  // second half of a wide character
inline constexpr std::uint16_t Dim = 0x80;
inline constexpr std::uint16_t Hidden = 0x100;
inline constexpr std::uint16_t Strikeout = 0x200;
inline constexpr std::uint16_t LeadingWideCharSpacer = 0x400;  // a wide character did not fit here
inline constexpr std::uint16_t DoubleUnderline = 0x800;
inline constexpr std::uint16_t Undercurl = 0x1000;
inline constexpr std::uint16_t DottedUnderline = 0x2000;
inline constexpr std::uint16_t DashedUnderline = 0x4000;

// The bits a frame may carry.
inline constexpr std::uint16_t Mask = 0x7fff;
}  // namespace CellFlags

}  // namespace vk::wire
