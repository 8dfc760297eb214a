#pragma once

// Writing grid frames (layout and records in common/wire): what the engine's
// colours, cells and cursor become on the wire, the attribute table, rows of
// runs, and FrameBuilder, which puts one frame together in a single pass over
// its rows.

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
#include "wire/frame.h"
#include "wire/frame_format.h"

namespace vk::session::grid {

namespace vt = ::vk::vt;
namespace wire = ::vk::wire;

using wire::AttrDef;
using wire::GridColor;
using wire::GridFrameTrailer;

// A colour as the frame carries it. Several engine colours share one form (a
// dim red is written as red, the bright and dim foregrounds as the default
// foreground).
GridColor wire_color(vt::Color c);
void encode_color(vt::Color c, std::string& out);

// The entry of a cell: its colours, its flags without the engine's own bit,
// and its underline colour when it has one.
AttrDef attr_from_cell(const vt::Cell& cell, const vt::CellExtra* extra);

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
    // The compact form: entry 0 is implied.
    void encode_compact(std::string& out) const;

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

// One row: neighbouring cells with the same id form one run whose text holds
// each cell's character followed by its zero-width characters. `ids` has one
// entry per cell of `line`.
void encode_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t line_index,
                std::uint16_t start_column, std::string& out);
// The same runs in the compact form (frame_format.h): `gap`, the lines since
// the row before; `bits`, the CompactRow bits that say how `line` is written
// (without the spacer cells of its wide cells, with the wide flag left to the
// characters); a start column other than 0 keeps the cells before it.
void encode_compact_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t gap,
                        std::uint8_t bits, std::uint16_t start_column, std::string& out);

// The trailer for the engine's cursor: a column past the last one is reported
// at the last (0 without columns), a line above the screen at 0. The server
// never scrolls its view, so the display offset is 0.
GridFrameTrailer make_trailer(const vt::RenderableCursor& cursor, vt::CursorShape shape, std::uint16_t columns,
                              std::uint32_t mode);

// One frame: rows are added in order, then finish() writes header, table,
// rows and trailer into one buffer. A row is written up to its last cell
// that is not a default blank: the rest is what a client fills a row with.
class FrameBuilder {
public:
    // `scroll` is written by a scrolled-rows frame only, which is compact.
    explicit FrameBuilder(wire::FrameKind kind, wire::GridScroll scroll = {});

    // Rows of a scrolled-rows frame come in ascending line order, and may
    // start at a column before which the reader's line is as it should be;
    // the other kinds write every row from column 0.
    void add_row(const vt::LineView& line, std::uint64_t line_index, std::uint16_t start_column = 0);
    std::size_t row_count() const { return rows_; }

    std::string finish(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                       std::uint16_t columns, const GridFrameTrailer& trailer) const;

private:
    // Neighbouring cells mostly look alike: remembering the last cell's
    // attribute skips the conversion and the table lookup for them.
    struct LastCell {
        std::uint32_t fg = 0, bg = 0, flags = 0;
        std::optional<std::uint32_t> underline;
        std::uint8_t id = 0;
        bool valid = false;
    };

    bool compact() const { return kind_ == wire::FrameKind::ScrolledRows; }
    // The row without the spacer cells of its wide cells (in kept_), when
    // every one of them is what a reader puts there by itself: the
    // CompactRow bits for it, with WideByText when every wide character has
    // a wide cell. 0 when the row is written as it is.
    std::uint8_t drop_spacers(const vt::LineView& line);

    wire::FrameKind kind_;
    wire::GridScroll scroll_;
    std::vector<vt::Cell> kept_;
    AttrTable table_;
    std::string row_bytes_;
    std::vector<std::uint8_t> ids_;
    std::size_t rows_ = 0;
    std::uint64_t next_line_ = 0;  // the line after the last row added
    LastCell last_;
};

}  // namespace vk::session::grid
