/*
 * Turns the bytes of one grid frame into a GridFrame. The kind byte picks the path: the
 * fixed-width layout is read in decode_grid_frame itself, the compact one in read_compact. Both
 * draw on a single Reader whose offset moves with each read, so the order of the reads is the wire
 * layout and cannot be changed freely. A failed read throws, and the half-built frame is dropped
 * with it.
 */
#include "wire/frame_decoder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "wire/utf8.h"

namespace vk::wire {

namespace {

constexpr std::string_view kPrefix = "GridDecodeException: ";

std::string message_of(GridDecodeException::Reason reason, std::uint64_t code, std::size_t offset, std::size_t need,
                       std::size_t length) {
    using Reason = GridDecodeException::Reason;
    switch (reason) {
    case Reason::Empty:
        return "Empty frame";
    case Reason::UnknownKind:
        return "Unknown frame kind: " + std::to_string(code);
    case Reason::CutShort:
        return "Frame is cut short (off=" + std::to_string(offset) + ", need=" + std::to_string(need) +
               ", len=" + std::to_string(length) + ")";
    case Reason::VarintTooLong:
        return "varint is too long";
    case Reason::UnknownColorTag:
        return "Unknown color tag: " + std::to_string(code);
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "Malformed frame";
}

// The smallest encodings of a row (line index, start column, run count) and
// of a run (id, cell count, byte length): a claimed count can only be honest
// when this many bytes are left for it, so room is reserved for no more.
constexpr std::size_t kMinRowBytes = 5;
// One byte each for id, cell count and length: with 30 bytes left, a claim of 65535 runs reserves
// room for 10.
constexpr std::size_t kMinRunBytes = 3;

// A cursor over bytes it does not own, which must outlive it. Each read ends in take, the one
// place that checks the bounds and moves the offset.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint16_t u16() {
        const std::string_view b = take(2);
        return static_cast<std::uint16_t>(byte(b, 0) | byte(b, 1) << 8);
    }
    std::uint32_t u32() {
        const std::string_view b = take(4);
        return byte(b, 0) | byte(b, 1) << 8 | byte(b, 2) << 16 | byte(b, 3) << 24;
    }
    std::uint64_t u64() {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation, and each u32 call moves the offset.
        const std::uint64_t low = u32();
        return low | std::uint64_t{u32()} << 32;
    }
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < kMaxVarintBytes; ++i) {
            const std::uint8_t b = u8();
            // Seven bits per byte, lowest group first: 0xAC 0x02 gives 0x2C | 2 << 7 = 300. A
            // clear top bit ends the number.
            v |= std::uint64_t{b & 0x7fu} << (7 * i);
            if (!(b & 0x80)) return v;
        }
        throw GridDecodeException(GridDecodeException::Reason::VarintTooLong, 0);
    }
    // A varint for a field of `bits` bits: a larger value is as wrong as a
    // longer encoding.
    std::uint64_t varint(unsigned bits) {
        const std::uint64_t v = varint();
        // `bits` must be below 64 for the shift to be defined.
        if (v >> bits) throw GridDecodeException(GridDecodeException::Reason::VarintTooLong, 0);
        return v;
    }
    std::uint16_t varint16() { return static_cast<std::uint16_t>(varint(16)); }
    std::string_view take(std::uint64_t n) {
        // Compares with what is left instead of adding n to the offset: n can be any 64-bit value
        // from a varint, and the sum could wrap. The offset never passes the size, so the
        // subtraction cannot.
        if (bytes_.size() - offset_ < n)
            throw GridDecodeException(GridDecodeException::Reason::CutShort, 0, offset_,
                                      static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX)), bytes_.size());
        const std::string_view out = bytes_.substr(offset_, static_cast<std::size_t>(n));
        offset_ += static_cast<std::size_t>(n);
        return out;
    }
    GridColor color() { return color_of(u8()); }
    // The colour of a tag read already: its payload.
    GridColor color_of(std::uint8_t tag) {
        // Payload bytes that the tag does not use stay 0, so the defaulted comparison of two
        // colours sees only what was sent.
        GridColor c;
        switch (static_cast<ColorTag>(tag)) {
        case ColorTag::Named:
        case ColorTag::Indexed:
            c.payload[0] = u8();
            break;
        case ColorTag::Rgb:
            c.payload[0] = u8();
            c.payload[1] = u8();
            c.payload[2] = u8();
            break;
        case ColorTag::DefaultForeground:
        case ColorTag::DefaultBackground:
        case ColorTag::Cursor:
            break;
        default:
            throw GridDecodeException(GridDecodeException::Reason::UnknownColorTag, tag);
        }
        c.tag = static_cast<ColorTag>(tag);
        return c;
    }
    std::size_t left() const { return bytes_.size() - offset_; }

private:
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended, and returns
    // 32 bits so that the shift by 24 stays unsigned.
    static std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

    std::string_view bytes_;
    std::size_t offset_ = 0;
};

AttrDef read_attr(Reader& r) {
    AttrDef d;
    d.fg = r.color();
    d.bg = r.color();
    d.flags = r.u32();
    // Only the exact value 1 announces a colour; after any other marker the next byte is already
    // the reserved marker.
    if (r.u8() == kMarkerPresent) d.underline = r.color();
    if (r.u8() == kMarkerPresent) d.reserved = r.u16();
    return d;
}

GridRow read_row(Reader& r) {
    GridRow row;
    row.index = r.varint();
    row.start_column = r.u16();
    const std::uint16_t runs = r.u16();
    row.runs.reserve(std::min<std::size_t>(runs, r.left() / kMinRunBytes));
    for (std::uint32_t k = 0; k < runs; ++k) {
        GridRun run;
        run.attr = r.u8();
        run.cells = r.varint();
        // The length counts bytes on the wire; the repaired text may be longer or shorter.
        run.text = repair_utf8(r.take(r.varint()));
        row.runs.push_back(std::move(run));
    }
    return row;
}

// The compact forms' smallest row (line, run count) and run (id, length).
constexpr std::size_t kMinCompactBytes = 2;

AttrDef read_compact_attr(Reader& r) {
    AttrDef d;
    const std::uint8_t head = r.u8();
    // The head byte packs both tags: 0x23 is foreground 3 (0x23 & 7) and background 4 (0x23 >> 3 &
    // 7). The payloads follow in that order, so the foreground must be read first.
    d.fg = r.color_of(head & CompactEntry::TagMask);
    d.bg = r.color_of(head >> CompactEntry::TagBits & CompactEntry::TagMask);
    if (head & CompactEntry::Flags) d.flags = static_cast<std::uint32_t>(r.varint(32));
    // Without the marker bit there is no marker byte to read, and both optional fields stay unset.
    if (!(head & CompactEntry::Marker)) return d;
    const std::uint8_t marker = r.u8();
    if (marker & kCompactUnderline) d.underline = r.color();
    if (marker & kCompactReserved) d.reserved = r.u16();
    return d;
}

// The cells a run's text fills when the run does not say.
std::uint64_t cells_of(std::string_view text) {
    std::uint64_t cells = 0;
    for (std::size_t at = 0; at < text.size();)
        if (!joins_previous_cell(next_char(text, at)) || cells == 0) ++cells;
    return cells;
}

// `next`: the line after the row before, which the row's gap counts from.
GridRow read_compact_row(Reader& r, std::uint64_t& next) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    GridRow row;
    const std::uint64_t head = r.varint();
    const std::uint64_t gap = head >> CompactRow::Bits;
    // Index and next stop at the largest value instead of wrapping, so a huge gap cannot bring the
    // line numbers back to the top.
    row.index = gap > kLast - next ? kLast : next + gap;
    next = row.index == kLast ? kLast : row.index + 1;
    row.wide_spacers = head & CompactRow::Spacers;
    row.wide_by_text = head & CompactRow::WideByText;
    if (head & CompactRow::StartColumn) row.start_column = r.varint16();
    const std::uint16_t runs = r.varint16();
    row.runs.reserve(std::min<std::size_t>(runs, r.left() / kMinCompactBytes));
    for (std::uint32_t k = 0; k < runs; ++k) {
        GridRun run;
        run.attr = r.u8();
        // The low bit tells whether a cell count follows, the rest is the byte length: 7 is 3
        // bytes with a count, 6 is 3 bytes without. The count precedes the text on the wire.
        const std::uint64_t length = r.varint();
        const bool given = length & kCompactCellsGiven;
        if (given) run.cells = r.varint();
        run.text = repair_utf8(r.take(length >> 1));
        // Counted on the repaired text, so the count agrees with what the run stores.
        if (!given) run.cells = cells_of(run.text);
        row.runs.push_back(std::move(run));
    }
    return row;
}

// Fills the fields after kind and flags. Base line and reserved are not sent and keep their 0.
void read_compact(Reader& r, GridFrame& f) {
    f.epoch = kEpoch;
    f.seq = r.varint();
    f.columns = r.varint16();
    f.row_count = r.varint16();
    f.scroll.count = r.varint16();
    // A count of 0 means no scroll, and then top and bottom are absent from the wire.
    if (f.scroll.count != 0) {
        f.scroll.top = r.varint16();
        f.scroll.bottom = r.varint16();
    }
    const std::uint8_t count = r.u8();
    f.attrs.reserve(std::size_t{count} + 1);
    // Entry 0 is implied, so the first entry read gets id 1; run ids already count it.
    f.attrs.push_back(AttrDef::default_attr());
    for (unsigned i = 0; i < count; ++i) f.attrs.push_back(read_compact_attr(r));

    f.rows.reserve(std::min<std::size_t>(f.row_count, r.left() / kMinCompactBytes));
    // Carried from row to row; starting at 0 makes the first row's gap its line number.
    std::uint64_t next = 0;
    for (unsigned i = 0; i < f.row_count; ++i) f.rows.push_back(read_compact_row(r, next));

    f.trailer.cursor_column = r.varint16();
    f.trailer.cursor_line = r.varint16();
    // For example 0xC1: visible, a display offset follows, shape 1.
    const std::uint8_t cursor = r.u8();
    f.trailer.cursor_visible = cursor & kCompactCursorVisible;
    f.trailer.cursor_shape = static_cast<CursorShape>(cursor & kCompactCursorShape);
    if (cursor & kCompactDisplayOffset) f.trailer.display_offset = r.varint16();
    f.trailer.mode = static_cast<std::uint32_t>(r.varint(32));
}

}  // namespace

GridDecodeException::GridDecodeException(Reason reason, std::uint64_t code, std::size_t offset, std::size_t need,
                                         std::size_t length)
    : std::runtime_error(std::string(kPrefix) + message_of(reason, code, offset, need, length)),
      reason_(reason),
      code_(code),
      offset_(offset),
      need_(need),
      length_(length) {}

// what() begins with kPrefix, put there by the constructor, so skipping its length leaves the bare
// message.
std::string GridDecodeException::message() const { return std::string(what() + kPrefix.size()); }

GridFrame decode_grid_frame(std::string_view bytes) {
    if (bytes.empty()) throw GridDecodeException(GridDecodeException::Reason::Empty, 0);
    Reader r(bytes);
    GridFrame f;
    const std::uint8_t kind = r.u8();
    // The range test relies on the kinds being numbered without gaps from Full to ScrolledRows; a
    // new kind must extend the upper bound.
    if (kind < static_cast<std::uint8_t>(FrameKind::Full) || kind > static_cast<std::uint8_t>(FrameKind::ScrolledRows))
        throw GridDecodeException(GridDecodeException::Reason::UnknownKind, kind);
    f.kind = static_cast<FrameKind>(kind);
    f.flags = r.u8();
    if (f.kind == FrameKind::ScrolledRows) {
        read_compact(r, f);
        f.trailing_bytes = r.left();
        return f;
    }
    f.epoch = r.u32();
    f.seq = r.u64();
    // Zigzag keeps small negative lines small: 3 becomes 1 ^ 0xFFFFFFFF, which is -2.
    f.base_line = unzigzag(r.u32());
    f.row_count = r.u16();
    f.columns = r.u16();
    f.reserved = r.u16();

    const std::uint8_t count = r.u8();
    f.attrs.reserve(count == 0 ? 1 : count);
    for (unsigned i = 0; i < count; ++i) f.attrs.push_back(read_attr(r));
    // Gives attribute id 0 an entry even when the frame sent none.
    if (f.attrs.empty()) f.attrs.push_back(AttrDef::default_attr());

    // The row count is only a claim: the reservation is capped by the bytes left, and a missing
    // row makes read_row throw.
    f.rows.reserve(std::min<std::size_t>(f.row_count, r.left() / kMinRowBytes));
    for (unsigned i = 0; i < f.row_count; ++i) f.rows.push_back(read_row(r));

    f.trailer.cursor_column = r.u16();
    f.trailer.cursor_line = r.u16();
    f.trailer.cursor_visible = r.u8() == 1;
    f.trailer.cursor_shape = static_cast<CursorShape>(r.u8());
    f.trailer.display_offset = r.u16();
    f.trailer.mode = r.u32();
    f.trailing_bytes = r.left();
    return f;
}

}  // namespace vk::wire
