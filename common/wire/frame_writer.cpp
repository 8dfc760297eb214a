/*
 * Appends the parts of a grid frame to a string the caller owns, in a fixed-width layout and in a
 * compact one built on varints. Bytes already written are not revisited, so the order of the calls
 * is the order on the wire. The attribute writers build on the colour writers, and both rest on
 * the put_ functions.
 */
#include "wire/frame_writer.h"

namespace vk::wire {

void GridColor::encode(std::string& out) const {
    out.push_back(static_cast<char>(tag));
    encode_payload(out);
}

// The tag alone decides the length: one byte for Named and Indexed, three for Rgb, none for other
// tags. The tag itself is left to the caller because encode_compact packs two of them into one
// byte.
void GridColor::encode_payload(std::string& out) const {
    switch (tag) {
    case ColorTag::Named:
    case ColorTag::Indexed:
        out.push_back(static_cast<char>(payload[0]));
        break;
    case ColorTag::Rgb:
        out.append(reinterpret_cast<const char*>(payload.data()), 3);
        break;
    default:
        break;
    }
}

void AttrDef::encode(std::string& out) const {
    fg.encode(out);
    bg.encode(out);
    put_u32(flags, out);
    if (underline) {
        out.push_back(static_cast<char>(kMarkerPresent));
        underline->encode(out);
    } else {
        out.push_back(static_cast<char>(kMarkerAbsent));
    }
    if (reserved) {
        out.push_back(static_cast<char>(kMarkerPresent));
        put_u16(*reserved, out);
    } else {
        out.push_back(static_cast<char>(kMarkerAbsent));
    }
}

void AttrDef::encode_compact(std::string& out) const {
    const auto marker =
        static_cast<std::uint8_t>((underline ? kCompactUnderline : 0) | (reserved ? kCompactReserved : 0));
    // The lead byte tells the reader what follows, so absent parts cost nothing: Indexed 200 on
    // the default background, without flags or marker, is just 21 c8.
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(fg.tag) |
                                    static_cast<std::uint8_t>(bg.tag) << CompactEntry::TagBits |
                                    (flags ? CompactEntry::Flags : 0) | (marker ? CompactEntry::Marker : 0)));
    fg.encode_payload(out);
    bg.encode_payload(out);
    if (flags) put_varint(flags, out);
    if (!marker) return;
    out.push_back(static_cast<char>(marker));
    if (underline) underline->encode(out);
    if (reserved) put_u16(*reserved, out);
}

AttrDef AttrDef::spacer() const {
    AttrDef s = *this;
    // The spacer keeps the colours of the wide cell, but must not count as wide itself.
    s.flags = (flags & ~std::uint32_t{CellFlags::WideChar}) | CellFlags::WideCharSpacer;
    return s;
}

void put_u16(std::uint16_t v, std::string& out) {
    // Shifting gives the low byte first whatever the host's byte order: 0x1234 goes out as 34 12.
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

void put_varint(std::uint64_t value, std::string& out) {
    // Seven bits a byte, lowest first, the top bit meaning that more follow: 300 becomes ac 02.
    // Zero still writes one byte.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void named_index(std::uint8_t n, std::string& out) {
    out.push_back(static_cast<char>(ColorTag::Named));
    out.push_back(static_cast<char>(n));
}

void put_header(std::uint8_t flags, std::uint32_t epoch, std::uint64_t seq, std::int32_t base_line,
                std::uint16_t row_count, std::uint16_t columns, std::uint16_t reserved, std::string& out) {
    out.push_back(static_cast<char>(flags));
    put_u32(epoch, out);
    put_u64(seq, out);
    // Zigzag keeps small negative lines small: -3 is written as 5, and 2 as 4.
    put_u32(zigzag(base_line), out);
    put_u16(row_count, out);
    put_u16(columns, out);
    put_u16(reserved, out);
}

void encode_trailer(const GridFrameTrailer& t, std::string& out) {
    put_u16(t.cursor_column, out);
    put_u16(t.cursor_line, out);
    out.push_back(static_cast<char>(t.cursor_visible ? 1 : 0));
    out.push_back(static_cast<char>(t.cursor_shape));
    put_u16(t.display_offset, out);
    put_u32(t.mode, out);
}

void put_compact_header(std::uint8_t flags, std::uint64_t seq, std::uint16_t columns, std::uint16_t row_count,
                        const GridScroll& scroll, std::string& out) {
    out.push_back(static_cast<char>(flags));
    put_varint(seq, out);
    put_varint(columns, out);
    put_varint(row_count, out);
    put_varint(scroll.count, out);
    // A zero count ends the header here, so a reader must not expect the two scroll lines then.
    if (scroll.count == 0) return;
    put_varint(scroll.top, out);
    put_varint(scroll.bottom, out);
}

void encode_compact_trailer(const GridFrameTrailer& t, std::string& out) {
    put_varint(t.cursor_column, out);
    put_varint(t.cursor_line, out);
    // One byte carries the visible bit, the shape and whether a display offset follows; a visible
    // Beam without an offset is 82.
    out.push_back(static_cast<char>((t.cursor_visible ? kCompactCursorVisible : 0) |
                                    (t.display_offset ? kCompactDisplayOffset : 0) |
                                    (static_cast<std::uint8_t>(t.cursor_shape) & kCompactCursorShape)));
    if (t.display_offset) put_varint(t.display_offset, out);
    put_varint(t.mode, out);
}

}  // namespace vk::wire
