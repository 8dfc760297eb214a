/*
 * Turns rows of engine cells, the cursor and the colours into the bytes of one grid frame.
 * FrameBuilder::add_row trims a row, gives each cell an id from the frame's attribute table and
 * appends the row's runs to a buffer. finish() then joins header, table, rows and trailer, because
 * the table and the row count stand before the rows yet are complete only after the last one.
 * Scrolled-rows frames take a compact path that also leaves out whatever a reader can work out
 * from the text.
 */
#include "session/grid/encode.h"

#include <algorithm>

#include "session/grid/row_hash.h"
#include "unicode/char_width.h"
#include "wire/frame_writer.h"
#include "wire/utf8.h"

namespace vk::session::grid {

GridColor wire_color(vt::Color c) {
    using vt::NamedColor;
    using wire::ColorTag;
    switch (c.kind()) {
    case vt::Color::Kind::Indexed:
        // Payload bytes a form does not use are zero, so equal colours also pack to equal table
        // keys.
        return {ColorTag::Indexed, {c.index(), 0, 0}};
    case vt::Color::Kind::Rgb: {
        const vt::Rgb v = c.rgb_value();
        return {ColorTag::Rgb, {v.r, v.g, v.b}};
    }
    case vt::Color::Kind::Named:
        break;
    }
    const auto n = static_cast<unsigned>(c.named());
    if (n < 16) return {ColorTag::Named, {static_cast<std::uint8_t>(n), 0, 0}};
    // Dim colours fold onto the first named ones by their distance from DimBlack: DimBlack itself
    // becomes 0.
    if (n >= static_cast<unsigned>(NamedColor::DimBlack) && n <= static_cast<unsigned>(NamedColor::DimWhite))
        return {ColorTag::Named, {static_cast<std::uint8_t>(n - static_cast<unsigned>(NamedColor::DimBlack)), 0, 0}};
    switch (c.named()) {
    case NamedColor::Background:
        return {ColorTag::DefaultBackground, {}};
    case NamedColor::Cursor:
        return {ColorTag::Cursor, {}};
    default:
        return {ColorTag::DefaultForeground, {}};
    }
}

void encode_color(vt::Color c, std::string& out) { wire_color(c).encode(out); }

AttrDef attr_from_cell(const vt::Cell& cell, const vt::CellExtra* extra) {
    AttrDef d;
    d.fg = wire_color(cell.fg);
    d.bg = wire_color(cell.bg);
    d.flags = cell.flags & wire::CellFlags::Mask;
    if (extra && extra->underline) d.underline = wire_color(*extra->underline);
    return d;
}

AttrTable::AttrTable() {
    entries_.reserve(16);
    ids_.reserve(16);
    // Has to be the first entry: it takes id 0, which a full table hands out and which the compact
    // form leaves unwritten.
    intern(AttrDef::default_attr());
}

namespace {

// The tag fills the low byte and the payload the three above it: the payload 1, 2, 3 gives
// 0x03020100 with the tag in its lowest byte.
std::uint32_t packed(const GridColor& c) {
    return static_cast<std::uint32_t>(c.tag) | std::uint32_t{c.payload[0]} << 8 | std::uint32_t{c.payload[1]} << 16 |
           std::uint32_t{c.payload[2]} << 24;
}

}  // namespace

AttrTable::Key AttrTable::key_of(const AttrDef& d) {
    Key k;
    k.colors = std::uint64_t{packed(d.fg)} | std::uint64_t{packed(d.bg)} << 32;
    k.rest = std::uint64_t{d.flags} | std::uint64_t{d.underline.has_value()} << 32 |
             std::uint64_t{d.underline ? packed(*d.underline) : 0u} << 33;
    // Bit 16 records that the field is present, so a present 0 (0x10000) differs from an absent
    // one (0).
    k.reserved = (d.reserved ? 0x10000u : 0u) | d.reserved.value_or(0);
    return k;
}

std::uint8_t AttrTable::intern(const AttrDef& def) {
    const Key k = key_of(def);
    if (auto it = ids_.find(k); it != ids_.end()) return it->second;
    // Comes after the lookup, so a full table still finds the attributes it holds. A new one is
    // not stored: its cells keep their text but take the default look.
    if (entries_.size() >= wire::kMaxAttributes) return wire::kDefaultAttribute;
    const auto id = static_cast<std::uint8_t>(entries_.size());
    entries_.push_back(def);
    ids_.emplace(k, id);
    return id;
}

void AttrTable::encode(std::string& out) const {
    out.push_back(static_cast<char>(entries_.size()));
    for (const AttrDef& d : entries_) d.encode(out);
}

void AttrTable::encode_compact(std::string& out) const {
    // Cannot go below zero, since the constructor adds entry 0. Ids are not renumbered: the first
    // entry written is still id 1.
    out.push_back(static_cast<char>(entries_.size() - 1));
    for (std::size_t i = 1; i < entries_.size(); ++i) entries_[i].encode_compact(out);
}

namespace {

// The length stands before the text on the wire, so it is counted first. It must visit the same
// characters as put_text, which relies on the total.
std::size_t text_bytes(const vt::LineView& line, std::size_t from, std::size_t to) {
    std::size_t bytes = 0;
    for (std::size_t k = from; k < to; ++k) {
        const vt::Cell& c = line.cells[k];
        bytes += wire::utf8_length(c.ch);
        if (const vt::CellExtra* e = line.extra(c))
            for (char32_t z : e->zero_width) bytes += wire::utf8_length(z);
    }
    return bytes;
}

// Whether a reader that counts the run's cells from its text (one a
// character, but for those that join the cell before) gets its cell count.
bool cells_go_without_saying(const vt::LineView& line, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        const vt::Cell& c = line.cells[k];
        // The first cell is exempt, having no earlier cell in the run to join. Further on, a
        // joining character in a cell of its own would be counted too few, and a zero-width one
        // that does not join would be counted as an extra cell.
        if (k > from && wire::joins_previous_cell(c.ch)) return false;
        if (!c.extra) continue;
        if (const vt::CellExtra* e = line.extra(c))
            for (char32_t z : e->zero_width)
                if (!wire::joins_previous_cell(z)) return false;
    }
    return true;
}

void put_text(const vt::LineView& line, std::size_t from, std::size_t to, std::size_t bytes, std::string& out) {
    const std::size_t at = out.size();
    // Grows the buffer once and then writes through a bare pointer, so `bytes` must be exactly
    // what text_bytes gives for the same range: a smaller number would write past the end.
    out.resize(at + bytes);
    char* p = out.data() + at;
    for (std::size_t k = from; k < to; ++k) {
        const vt::Cell& c = line.cells[k];
        p = wire::write_utf8(p, c.ch);
        if (const vt::CellExtra* e = line.extra(c))
            for (char32_t z : e->zero_width) p = wire::write_utf8(p, z);
    }
}

// Calls `run(from, to)` for each run: neighbouring cells with one id.
template <typename F>
std::size_t for_each_run(std::span<const std::uint8_t> ids, std::size_t n, F&& run) {
    std::size_t runs = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && ids[j] == ids[i]) ++j;
        run(i, j);
        ++runs;
        i = j;
    }
    return runs;
}

// The comparison spares ASCII text the width lookup.
bool wide_char(char32_t ch) { return ch >= 0x7f && unicode::wcwidth(ch) == 2; }

}  // namespace

void encode_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t line_index,
                std::uint16_t start_column, std::string& out) {
    wire::put_varint(line_index, out);
    wire::put_u16(start_column, out);
    // The run count is known only after the runs are written, so two bytes are held here and
    // filled in below. An offset is kept rather than a pointer because `out` may reallocate as it
    // grows.
    const std::size_t count_at = out.size();
    wire::put_u16(0, out);
    const std::size_t n = std::min(line.cells.size(), ids.size());
    const std::size_t runs = for_each_run(ids, n, [&](std::size_t i, std::size_t j) {
        const std::size_t bytes = text_bytes(line, i, j);
        out.push_back(static_cast<char>(ids[i]));
        wire::put_varint(j - i, out);
        wire::put_varint(bytes, out);
        put_text(line, i, j, bytes, out);
    });
    // Low byte first: 300 runs are written as 0x2c, 0x01.
    out[count_at] = static_cast<char>(runs);
    out[count_at + 1] = static_cast<char>(runs >> 8);
}

void encode_compact_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t gap,
                        std::uint8_t bits, std::uint16_t start_column, std::string& out) {
    if (start_column) bits |= wire::CompactRow::StartColumn;
    wire::put_varint(gap << wire::CompactRow::Bits | bits, out);
    if (start_column) wire::put_varint(start_column, out);
    const std::size_t n = std::min(line.cells.size(), ids.size());
    // A varint's length depends on its value, so no room can be held for the count as encode_row
    // does: one pass counts the runs, a second writes them.
    wire::put_varint(for_each_run(ids, n, [](std::size_t, std::size_t) {}), out);
    for_each_run(ids, n, [&](std::size_t i, std::size_t j) {
        const std::size_t bytes = text_bytes(line, i, j);
        out.push_back(static_cast<char>(ids[i]));
        // Most runs hold one character a cell: their cell count goes without
        // saying.
        const bool given = !cells_go_without_saying(line, i, j);
        // The lowest bit tells whether a cell count follows: 5 bytes of text without one are
        // written as 10.
        wire::put_varint(std::uint64_t{bytes} << 1 | (given ? wire::kCompactCellsGiven : 0), out);
        if (given) wire::put_varint(j - i, out);
        put_text(line, i, j, bytes, out);
    });
}

GridFrameTrailer make_trailer(const vt::RenderableCursor& cursor, vt::CursorShape shape, std::uint16_t columns,
                              std::uint32_t mode) {
    GridFrameTrailer t;
    // Without the test for zero, columns - 1 would turn into 65535 and no longer limit anything.
    // With 80 columns, a cursor at column 80 is reported at 79.
    t.cursor_column = columns == 0 ? 0 : std::min<std::uint16_t>(cursor.column, columns - 1);
    t.cursor_line = static_cast<std::uint16_t>(std::clamp(cursor.line, 0, 0xffff));
    t.cursor_visible = !cursor.hidden;
    t.cursor_shape = shape;
    t.display_offset = 0;
    t.mode = mode;
    return t;
}

namespace {

// Only a first reservation; longer frames grow past it.
std::size_t row_capacity(wire::FrameKind kind) {
    switch (kind) {
    case wire::FrameKind::Full:
        return 4096;
    case wire::FrameKind::History:
        return 16384;
    default:
        return 1024;
    }
}

}  // namespace

FrameBuilder::FrameBuilder(wire::FrameKind kind, wire::GridScroll scroll) : kind_(kind), scroll_(scroll) {
    row_bytes_.reserve(row_capacity(kind));
}

std::uint8_t FrameBuilder::drop_spacers(const vt::LineView& line) {
    bool wide = false;
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
        const vt::Cell& c = line.cells[i];
        if (!(c.flags & wire::CellFlags::WideChar)) continue;
        wide = true;
        // A wide cell in the last column has no spacer after it, so the whole row is written as it
        // is.
        if (i + 1 == line.cells.size()) return 0;
        const vt::Cell& s = line.cells[i + 1];
        const vt::CellExtra* e = line.extra(s);
        // The bits speak for the whole row, so a single spacer with other text or another look
        // than the reader would give it keeps all of them.
        if (s.ch != U' ' || (e && !e->zero_width.empty()) ||
            !(attr_from_cell(s, e) == attr_from_cell(c, line.extra(c)).spacer()))
            return 0;
    }
    if (!wide) return 0;
    kept_.clear();
    bool by_text = true;
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
        const vt::Cell& c = line.cells[i];
        kept_.push_back(c);
        // Steps over the spacer. A wide character in a cell not flagged wide rules out WideByText,
        // as a reader going by the character would widen that cell.
        if (c.flags & wire::CellFlags::WideChar)
            ++i;
        else
            by_text = by_text && !wide_char(c.ch);
    }
    return wire::CompactRow::Spacers | (by_text ? wire::CompactRow::WideByText : 0);
}

void FrameBuilder::add_row(const vt::LineView& whole, std::uint64_t line_index, std::uint16_t start_column) {
    // A client fills a row's missing cells with default blanks.
    vt::LineView line{whole.cells.first(used_cells(whole)), whole.extras};
    if (!compact()) start_column = 0;
    // Limited to the trimmed length so that subspan stays in range: with 10 used cells, a start of
    // 15 becomes 10 and the row has no runs. It is applied before spacers are dropped, so it
    // counts screen columns.
    start_column = static_cast<std::uint16_t>(std::min<std::size_t>(start_column, line.cells.size()));
    line.cells = line.cells.subspan(start_column);
    const std::uint8_t bits = compact() ? drop_spacers(line) : 0;
    // The copied cells still find their extras through line.extras. kept_ must stay untouched
    // until the row is encoded.
    if (bits) line.cells = kept_;
    // Where a wide character makes its cell wide, the entry leaves the flag
    // out and the cell shares it with narrow text of its colours.
    const bool by_text = bits & wire::CompactRow::WideByText;
    ids_.resize(line.cells.size());
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
        const vt::Cell& c = line.cells[i];
        const vt::CellExtra* extra = line.extra(c);
        std::optional<std::uint32_t> underline;
        if (extra && extra->underline) underline = extra->underline->bits();
        std::uint32_t flags = c.flags & wire::CellFlags::Mask;
        // A cell flagged wide whose character alone is not wide keeps the flag, since its text
        // would not tell the reader.
        if (by_text && wide_char(c.ch)) flags &= ~std::uint32_t{wire::CellFlags::WideChar};
        // last_ carries over from row to row, which holds because an id never changes within a
        // frame's table.
        if (!(last_.valid && last_.fg == c.fg.bits() && last_.bg == c.bg.bits() && last_.flags == flags &&
              last_.underline == underline)) {
            AttrDef def = attr_from_cell(c, extra);
            // attr_from_cell took the cell's own flags; this puts back the set from which the wide
            // flag may have been removed.
            def.flags = flags;
            last_ = {c.fg.bits(), c.bg.bits(), flags, underline, table_.intern(def), true};
        }
        ids_[i] = last_.id;
    }
    if (compact()) {
        encode_compact_row(line, ids_, line_index - next_line_, bits, start_column, row_bytes_);
        next_line_ = line_index + 1;
    } else {
        encode_row(line, ids_, line_index, 0, row_bytes_);
    }
    ++rows_;
}

std::string FrameBuilder::finish(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                                 std::uint16_t columns, const GridFrameTrailer& trailer) const {
    std::string out;
    out.reserve(row_bytes_.size() + 512);
    out.push_back(static_cast<char>(kind_));
    if (compact()) {
        // Epoch and base line are always those of a screen frame here.
        wire::put_compact_header(flags, seq, columns, static_cast<std::uint16_t>(rows_), scroll_, out);
        table_.encode_compact(out);
        out.append(row_bytes_);
        wire::encode_compact_trailer(trailer, out);
        return out;
    }
    wire::put_header(flags, epoch, seq, base_line, static_cast<std::uint16_t>(rows_), columns, 0, out);
    table_.encode(out);
    out.append(row_bytes_);
    wire::encode_trailer(trailer, out);
    return out;
}

}  // namespace vk::session::grid
