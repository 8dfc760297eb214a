#pragma once

// Writing grid frames (layout in frame_format.h): colours, the attribute
// table, rows of runs, header and trailer, and FrameBuilder, which puts one
// frame together in a single pass over its rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vt/cell.h"
#include "vt/color.h"
#include "vt/modes.h"
#include "session/grid/frame_format.h"

namespace vk::session::grid {

namespace vt = ::vk::vt;
namespace wire = ::vk::grid::wire;

// A colour as the frame carries it: its tag and payload (unused bytes 0).
// Several engine colours share one form (a dim red is written as red, the
// bright and dim foregrounds as the default foreground).
struct WireColor {
    wire::ColorTag tag = wire::ColorTag::DefaultForeground;
    std::array<std::uint8_t, 3> payload{};

    static WireColor of(vt::Color c);
    std::uint32_t packed() const {
        return static_cast<std::uint32_t>(tag) | std::uint32_t{payload[0]} << 8 | std::uint32_t{payload[1]} << 16 |
               std::uint32_t{payload[2]} << 24;
    }
    void encode(std::string& out) const;
    friend bool operator==(const WireColor&, const WireColor&) = default;
};

void encode_color(vt::Color c, std::string& out);
// Tag 0 and the named colour n (0..15).
void named_index(std::uint8_t n, std::string& out);

// One attribute-table entry, also the key attributes are interned under.
struct AttrDef {
    WireColor fg{wire::ColorTag::DefaultForeground};
    WireColor bg{wire::ColorTag::DefaultBackground};
    std::uint32_t flags = 0;
    std::optional<WireColor> underline;
    std::optional<std::uint16_t> reserved;  // never set by the server

    static AttrDef default_attr() { return {}; }
    static AttrDef from_cell(const vt::Cell& cell, const vt::CellExtra* extra);
    void encode(std::string& out) const;
    friend bool operator==(const AttrDef&, const AttrDef&) = default;
};

// The attributes of one frame in id order. Interning more than 255 distinct
// attributes gives the default id 0 for the rest.
class AttrTable {
public:
    AttrTable();
    std::uint8_t intern(const AttrDef& def);
    std::size_t size() const { return entries_.size(); }
    const std::vector<AttrDef>& entries() const { return entries_; }
    // The count byte, then every entry.
    void encode(std::string& out) const;

private:
    // Every field of an entry, packed without loss.
    struct Key {
        std::uint64_t colors;
        std::uint64_t rest;
        std::uint32_t reserved;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return static_cast<std::size_t>((k.colors * 0x9e3779b97f4a7c15ull) ^ (k.rest * 0xc2b2ae3d27d4eb4full) ^
                                            k.reserved);
        }
    };
    static Key key_of(const AttrDef& def);

    std::vector<AttrDef> entries_;
    std::unordered_map<Key, std::uint8_t, KeyHash> ids_;
};

void put_varint(std::uint64_t value, std::string& out);
void put_u16(std::uint16_t v, std::string& out);
void put_u32(std::uint32_t v, std::string& out);
void put_u64(std::uint64_t v, std::string& out);
// UTF-8 of one character; a value that is no character is written as U+FFFD.
void put_utf8(char32_t cp, std::string& out);

// The header fields after the kind byte; the base line is written zigzagged.
void put_header(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                std::uint16_t row_count, std::uint16_t columns, std::uint16_t reserved, std::string& out);

// One row: neighbouring cells with the same id form one run whose text holds
// each cell's character followed by its zero-width characters. `ids` has one
// entry per cell of `line`.
void encode_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t line_index,
                std::uint16_t start_column, std::string& out);

struct Trailer {
    std::uint16_t cursor_column = 0;
    std::uint16_t cursor_line = 0;
    bool cursor_visible = true;
    wire::CursorShape cursor_shape = wire::CursorShape::Block;
    std::uint16_t display_offset = 0;
    std::uint32_t mode = 0;
    friend bool operator==(const Trailer&, const Trailer&) = default;
};

// The trailer for the engine's cursor: a column past the last one is reported
// at the last (0 without columns), a line above the screen at 0. The server
// never scrolls its view, so the display offset is 0.
Trailer make_trailer(const vt::RenderableCursor& cursor, vt::CursorShape shape, std::uint16_t columns,
                     std::uint32_t mode);

void encode_trailer(const Trailer& t, std::string& out);

// One frame: rows are added in order, then finish() writes header, table,
// rows and trailer into one buffer.
class FrameBuilder {
public:
    explicit FrameBuilder(wire::FrameKind kind);

    void add_row(const vt::LineView& line, std::uint64_t line_index);
    std::size_t row_count() const { return rows_; }

    std::string finish(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                       std::uint16_t columns, const Trailer& trailer) const;

private:
    // Neighbouring cells mostly look alike: remembering the last cell's
    // attribute skips the conversion and the table lookup for them.
    struct LastCell {
        std::uint32_t fg = 0, bg = 0, flags = 0;
        std::optional<std::uint32_t> underline;
        std::uint8_t id = 0;
        bool valid = false;
    };

    wire::FrameKind kind_;
    AttrTable table_;
    std::string row_bytes_;
    std::vector<std::uint8_t> ids_;
    std::size_t rows_ = 0;
    LastCell last_;
};

}  // namespace vk::session::grid
