#pragma once

// Writing the parts of a grid frame, little-endian as frame_format.h lays
// them out. The server's encoder puts frames together from these.

#include <cstdint>
#include <string>

#include "wire/frame.h"

namespace vk::wire {

void put_u16(std::uint16_t v, std::string& out);
void put_u32(std::uint32_t v, std::string& out);
void put_u64(std::uint64_t v, std::string& out);
void put_varint(std::uint64_t value, std::string& out);

// Tag 0 and the named colour n (0..15).
void named_index(std::uint8_t n, std::string& out);

// The header fields after the kind byte; the base line is written zigzagged.
void put_header(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                std::uint16_t row_count, std::uint16_t columns, std::uint16_t reserved, std::string& out);

void encode_trailer(const GridFrameTrailer& t, std::string& out);

// The compact frame's parts (frame_format.h): the header after the kind
// byte, with its scroll, and the trailer.
void put_compact_header(std::uint8_t flags, std::uint64_t seq, std::uint16_t columns, std::uint16_t row_count,
                        const GridScroll& scroll, std::string& out);
void encode_compact_trailer(const GridFrameTrailer& t, std::string& out);

}  // namespace vk::wire
