#pragma once

// The hash that tells whether a screen row changed since the last frame.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vt/cell.h"

namespace vk::session::grid {

// SipHash with `C` compression and `D` finalization rounds and a 128-bit key.
template <int C, int D>
std::uint64_t siphash(const void* data, std::size_t length, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

extern template std::uint64_t siphash<1, 3>(const void*, std::size_t, std::uint64_t, std::uint64_t);
extern template std::uint64_t siphash<2, 4>(const void*, std::size_t, std::uint64_t, std::uint64_t);

// SipHash-1-3 with keys 0 over each cell's character (u32), flags (u16),
// foreground and background keys (u32 each; the key of a colour is its packed
// engine value), little-endian, then over the zero-width characters and the
// underline colour of every cell that carries them, so that a row whose only
// change is a combining mark or an underline colour still counts as changed.
// `scratch` is reused between calls.
std::uint64_t row_hash(const ::vk::vt::LineView& line, std::string& scratch);

}  // namespace vk::session::grid
