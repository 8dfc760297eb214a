#include "session/grid/encode.h"

#include <algorithm>


namespace vk::session::grid {

// The wire constants are the engine's own values; a change on either side
// must show up here, not in a client's drawing.
static_assert(wire::CellFlags::Inverse == vt::CellFlags::Inverse);
static_assert(wire::CellFlags::WrapLine == vt::CellFlags::WrapLine);
static_assert(wire::CellFlags::WideChar == vt::CellFlags::WideChar);
static_assert(wire::CellFlags::WideCharSpacer == vt::CellFlags::WideCharSpacer);
static_assert(wire::CellFlags::LeadingWideCharSpacer == vt::CellFlags::LeadingWideCharSpacer);
static_assert(wire::CellFlags::DashedUnderline == vt::CellFlags::DashedUnderline);
static_assert((wire::CellFlags::Mask & vt::CellFlags::TabStart) == 0);
static_assert(wire::ModeBits::ShowCursor == vt::TerminalModeBits::ShowCursor);
static_assert(wire::ModeBits::AppCursor == vt::TerminalModeBits::AppCursor);
static_assert(wire::ModeBits::BracketedPaste == vt::TerminalModeBits::BracketedPaste);
static_assert(wire::ModeBits::AltScreen == vt::TerminalModeBits::AltScreen);
static_assert(wire::ModeBits::AlternateScroll == vt::TerminalModeBits::AlternateScroll);
static_assert(static_cast<int>(wire::CursorShape::Hidden) == static_cast<int>(vt::CursorShape::Hidden));
static_assert(static_cast<int>(wire::CursorShape::HollowBlock) == static_cast<int>(vt::CursorShape::HollowBlock));

WireColor WireColor::of(vt::Color c) {
    using vt::NamedColor;
    switch (c.kind()) {
    case vt::Color::Kind::Indexed:
        return {wire::ColorTag::Indexed, {c.index(), 0, 0}};
    case vt::Color::Kind::Rgb: {
        const vt::Rgb v = c.rgb_value();
        return {wire::ColorTag::Rgb, {v.r, v.g, v.b}};
    }
    case vt::Color::Kind::Named:
        break;
    }
    const auto n = static_cast<unsigned>(c.named());
    if (n < 16) return {wire::ColorTag::Named, {static_cast<std::uint8_t>(n), 0, 0}};
    if (n >= static_cast<unsigned>(NamedColor::DimBlack) && n <= static_cast<unsigned>(NamedColor::DimWhite))
        return {wire::ColorTag::Named, {static_cast<std::uint8_t>(n - static_cast<unsigned>(NamedColor::DimBlack)), 0, 0}};
    switch (c.named()) {
    case NamedColor::Background:
        return {wire::ColorTag::DefaultBackground, {}};
    case NamedColor::Cursor:
        return {wire::ColorTag::Cursor, {}};
    default:
        return {wire::ColorTag::DefaultForeground, {}};
    }
}

void WireColor::encode(std::string& out) const {
    out.push_back(static_cast<char>(tag));
    switch (tag) {
    case wire::ColorTag::Named:
    case wire::ColorTag::Indexed:
        out.push_back(static_cast<char>(payload[0]));
        break;
    case wire::ColorTag::Rgb:
        out.append(reinterpret_cast<const char*>(payload.data()), 3);
        break;
    default:
        break;
    }
}

void encode_color(vt::Color c, std::string& out) { WireColor::of(c).encode(out); }

void named_index(std::uint8_t n, std::string& out) {
    out.push_back(static_cast<char>(wire::ColorTag::Named));
    out.push_back(static_cast<char>(n));
}

AttrDef AttrDef::from_cell(const vt::Cell& cell, const vt::CellExtra* extra) {
    AttrDef d;
    d.fg = WireColor::of(cell.fg);
    d.bg = WireColor::of(cell.bg);
    d.flags = cell.flags & wire::CellFlags::Mask;
    if (extra && extra->underline) d.underline = WireColor::of(*extra->underline);
    return d;
}

void AttrDef::encode(std::string& out) const {
    fg.encode(out);
    bg.encode(out);
    put_u32(flags, out);
    if (underline) {
        out.push_back(static_cast<char>(wire::kMarkerPresent));
        underline->encode(out);
    } else {
        out.push_back(static_cast<char>(wire::kMarkerAbsent));
    }
    if (reserved) {
        out.push_back(static_cast<char>(wire::kMarkerPresent));
        put_u16(*reserved, out);
    } else {
        out.push_back(static_cast<char>(wire::kMarkerAbsent));
    }
}

AttrTable::AttrTable() {
    entries_.reserve(16);
    ids_.reserve(16);
    intern(AttrDef::default_attr());
}

AttrTable::Key AttrTable::key_of(const AttrDef& d) {
    Key k;
    k.colors = std::uint64_t{d.fg.packed()} | std::uint64_t{d.bg.packed()} << 32;
    k.rest = std::uint64_t{d.flags} | std::uint64_t{d.underline.has_value()} << 32 |
             std::uint64_t{d.underline ? d.underline->packed() : 0u} << 33;
    k.reserved = (d.reserved ? 0x10000u : 0u) | d.reserved.value_or(0);
    return k;
}

std::uint8_t AttrTable::intern(const AttrDef& def) {
    const Key k = key_of(def);
    if (auto it = ids_.find(k); it != ids_.end()) return it->second;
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

void put_varint(std::uint64_t value, std::string& out) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_u16(std::uint16_t v, std::string& out) {
    const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
    out.append(b, 2);
}

void put_u32(std::uint32_t v, std::string& out) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.append(b, 4);
}

void put_u64(std::uint64_t v, std::string& out) {
    put_u32(static_cast<std::uint32_t>(v), out);
    put_u32(static_cast<std::uint32_t>(v >> 32), out);
}

namespace {

bool is_character(char32_t cp) { return cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff); }

std::size_t utf8_length(char32_t cp) {
    if (!is_character(cp)) return 3;
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes a character whose length utf8_length() gave; the room is there.
char* write_utf8(char* p, char32_t cp) {
    if (!is_character(cp)) cp = 0xfffd;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xc0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xe0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        *p++ = static_cast<char>(0xf0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    }
    return p;
}

}  // namespace

void put_utf8(char32_t cp, std::string& out) {
    char b[4];
    out.append(b, static_cast<std::size_t>(write_utf8(b, cp) - b));
}

void put_header(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                std::uint16_t row_count, std::uint16_t columns, std::uint16_t reserved, std::string& out) {
    out.push_back(static_cast<char>(flags));
    put_u32(epoch, out);
    put_u64(seq, out);
    put_u32(wire::zigzag(base_line), out);
    put_u16(row_count, out);
    put_u16(columns, out);
    put_u16(reserved, out);
}

void encode_row(const vt::LineView& line, std::span<const std::uint8_t> ids, std::uint64_t line_index,
                std::uint16_t start_column, std::string& out) {
    put_varint(line_index, out);
    put_u16(start_column, out);
    const std::size_t count_at = out.size();
    put_u16(0, out);
    std::uint16_t runs = 0;
    const std::size_t n = std::min(line.cells.size(), ids.size());
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t id = ids[i];
        std::size_t j = i;
        std::size_t bytes = 0;
        for (; j < n && ids[j] == id; ++j) {
            const vt::Cell& c = line.cells[j];
            bytes += utf8_length(c.ch);
            if (const vt::CellExtra* e = line.extra(c))
                for (char32_t z : e->zero_width) bytes += utf8_length(z);
        }
        out.push_back(static_cast<char>(id));
        put_varint(j - i, out);
        put_varint(bytes, out);
        const std::size_t at = out.size();
        out.resize(at + bytes);
        char* p = out.data() + at;
        for (std::size_t k = i; k < j; ++k) {
            const vt::Cell& c = line.cells[k];
            p = write_utf8(p, c.ch);
            if (const vt::CellExtra* e = line.extra(c))
                for (char32_t z : e->zero_width) p = write_utf8(p, z);
        }
        ++runs;
        i = j;
    }
    out[count_at] = static_cast<char>(runs);
    out[count_at + 1] = static_cast<char>(runs >> 8);
}

Trailer make_trailer(const vt::RenderableCursor& cursor, vt::CursorShape shape, std::uint16_t columns,
                     std::uint32_t mode) {
    Trailer t;
    t.cursor_column = columns == 0 ? 0 : std::min<std::uint16_t>(cursor.column, columns - 1);
    t.cursor_line = static_cast<std::uint16_t>(std::clamp(cursor.line, 0, 0xffff));
    t.cursor_visible = !cursor.hidden;
    t.cursor_shape = static_cast<wire::CursorShape>(shape);
    t.display_offset = 0;
    t.mode = mode;
    return t;
}

void encode_trailer(const Trailer& t, std::string& out) {
    put_u16(t.cursor_column, out);
    put_u16(t.cursor_line, out);
    out.push_back(static_cast<char>(t.cursor_visible ? 1 : 0));
    out.push_back(static_cast<char>(t.cursor_shape));
    put_u16(t.display_offset, out);
    put_u32(t.mode, out);
}

namespace {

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

FrameBuilder::FrameBuilder(wire::FrameKind kind) : kind_(kind) { row_bytes_.reserve(row_capacity(kind)); }

void FrameBuilder::add_row(const vt::LineView& line, std::uint64_t line_index) {
    ids_.resize(line.cells.size());
    for (std::size_t i = 0; i < line.cells.size(); ++i) {
        const vt::Cell& c = line.cells[i];
        const vt::CellExtra* extra = line.extra(c);
        std::optional<std::uint32_t> underline;
        if (extra && extra->underline) underline = extra->underline->bits();
        const std::uint32_t flags = c.flags & wire::CellFlags::Mask;
        if (!(last_.valid && last_.fg == c.fg.bits() && last_.bg == c.bg.bits() && last_.flags == flags &&
              last_.underline == underline)) {
            last_ = {c.fg.bits(), c.bg.bits(), flags, underline, table_.intern(AttrDef::from_cell(c, extra)), true};
        }
        ids_[i] = last_.id;
    }
    encode_row(line, ids_, line_index, 0, row_bytes_);
    ++rows_;
}

std::string FrameBuilder::finish(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                                 std::uint16_t columns, const Trailer& trailer) const {
    std::string out;
    out.reserve(row_bytes_.size() + 512);
    out.push_back(static_cast<char>(kind_));
    put_header(flags, epoch, seq, base_line, static_cast<std::uint16_t>(rows_), columns, 0, out);
    table_.encode(out);
    out.append(row_bytes_);
    encode_trailer(trailer, out);
    return out;
}

}  // namespace vk::session::grid
