#pragma once

// The records of a grid frame (layout in frame_format.h), as the server's
// encoder builds them and a client's decoder gives them back. The writing of
// their bytes is frame_writer.h, the reading frame_decoder.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/frame_format.h"

namespace vk::wire {

// A colour as the frame carries it: its tag and payload, unused payload bytes
// 0. Named and indexed colours keep their number in payload[0], direct
// colours red, green and blue in that order.
struct GridColor {
    ColorTag tag = ColorTag::DefaultForeground;
    std::array<std::uint8_t, 3> payload{};

    // Appends the tag and as much of the payload as the tag has.
    void encode(std::string& out) const;
    // Only the payload (the compact entry packs the tags apart).
    void encode_payload(std::string& out) const;
    friend bool operator==(const GridColor&, const GridColor&) = default;
};

// One attribute-table entry, also the key the encoder interns attributes
// under. The default-constructed entry is the default attribute that every
// table starts with.
struct AttrDef {
    GridColor fg{ColorTag::DefaultForeground};
    GridColor bg{ColorTag::DefaultBackground};
    std::uint32_t flags = 0;  // CellFlags
    std::optional<GridColor> underline;
    std::optional<std::uint16_t> reserved;  // never set by the server

    static AttrDef default_attr() { return {}; }
    // Appends the entry as the attribute table holds it.
    void encode(std::string& out) const;
    void encode_compact(std::string& out) const;
    // The attribute of the spacer cell after a wide cell of this attribute.
    AttrDef spacer() const;
    friend bool operator==(const AttrDef&, const AttrDef&) = default;
};

struct GridFrameTrailer {
    std::uint16_t cursor_column = 0;
    std::uint16_t cursor_line = 0;
    bool cursor_visible = true;
    CursorShape cursor_shape = CursorShape::Block;
    std::uint16_t display_offset = 0;
    std::uint32_t mode = 0;  // TerminalModeBits and bits of the engine's own
    friend bool operator==(const GridFrameTrailer&, const GridFrameTrailer&) = default;
};

// Neighbouring cells of a row with one attribute. The text holds each cell's
// character followed by the zero-width characters attached to that cell.
struct GridRun {
    std::uint8_t attr = 0;  // id in the attribute table of the same frame
    std::uint64_t cells = 0;
    std::string text;  // UTF-8
    friend bool operator==(const GridRun&, const GridRun&) = default;
};

struct GridRow {
    std::uint64_t index = 0;  // line number relative to the frame's base line
    // The column of the first run. The cells before it are blank, except in
    // a scrolled-rows frame, where they keep what the line held.
    std::uint16_t start_column = 0;
    std::vector<GridRun> runs;
    // Compact frames only: each cell whose attribute has the wide flag is
    // followed by its spacer cell, which the runs leave out.
    bool wide_spacers = false;
    // Compact frames only: a cell whose character is two columns wide has
    // the wide flag whatever its attribute says.
    bool wide_by_text = false;
    friend bool operator==(const GridRow&, const GridRow&) = default;
};

// Screen lines top..bottom-1 moved up by `count`: what line i held goes to
// line i - count, the last `count` lines of the range become blank.
struct GridScroll {
    std::uint16_t top = 0;
    std::uint16_t bottom = 0;  // exclusive
    std::uint16_t count = 0;
    friend bool operator==(const GridScroll&, const GridScroll&) = default;
};

struct GridFrame {
    FrameKind kind = FrameKind::StateOnly;
    std::uint8_t flags = 0;  // FrameFlags
    std::uint32_t epoch = 0;
    std::uint64_t seq = 0;
    std::int32_t base_line = 0;
    std::uint16_t row_count = 0;
    std::uint16_t columns = 0;
    std::uint16_t reserved = 0;
    GridScroll scroll;           // of a scrolled-rows frame, else all 0
    std::vector<AttrDef> attrs;  // never empty once decoded
    std::vector<GridRow> rows;
    GridFrameTrailer trailer;
    // Bytes that followed the trailer in the message; readers ignore them.
    std::size_t trailing_bytes = 0;

    bool replay_truncated() const { return flags & FrameFlags::ReplayTruncated; }
    bool alt_screen() const { return flags & FrameFlags::AltScreen; }
};

}  // namespace vk::wire
