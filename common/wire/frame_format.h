#pragma once

// The grid frame: one binary WebSocket message holding screen rows of a
// session's server-side terminal. These are the wire constants that both the
// server's encoder and a client's decoder rely on.
//
// Layout, all integers little-endian:
//   header   kind u8, flags u8, epoch u32, seq u64, base line u32 (zigzag),
//            row count u16, columns u16, reserved u16          (24 bytes)
//   table    attribute count u8 (1..255), then that many attribute entries:
//            foreground colour, background colour, flags u32,
//            underline marker u8 [colour], reserved marker u8 [u16]
//   rows     line index varint, start column u16, run count u16, then runs:
//            attribute id u8, cell count varint, byte length varint, UTF-8
//   trailer  cursor column u16, cursor line u16, cursor visible u8,
//            cursor shape u8, display offset u16, mode u32    (12 bytes)
// A scrolled-rows frame (kind 5) is written compactly: it goes out for every
// change, often a line or a few characters, so its fixed cost matters. A
// server sends this kind only to a client that asked for it when it attached.
// What the reader already holds or can work out is left out.
//   header   kind u8, flags u8, seq varint, columns varint, row count varint,
//            scroll count varint, and when it is not 0: top varint, bottom
//            varint (exclusive). Epoch and base line are those of the other
//            screen frames (kEpoch, 0).
//   table    count u8 (0..254) of entries after entry 0, which is implied and
//            always the default attribute; each entry: a byte of the
//            foreground's colour tag (bits 0-2), the background's (bits 3-5)
//            and CompactEntry bits, then the foreground's payload, the
//            background's, flags varint if marked, a marker u8 if marked
//            (kCompactUnderline, kCompactReserved), then the underline colour
//            and the reserved u16 that it names
//   rows     in ascending line order, each: varint of (gap << 3 | CompactRow
//            bits), the gap being the lines between it and the row before
//            (the first row: its line), start column varint if marked, run
//            count varint, then runs: attribute id u8, varint of (byte length
//            << 1 | cells bit), cell count varint only with the cells bit
//            (else one cell per character that does not join the cell before
//            it, see joins_previous_cell in utf8.h), UTF-8
//   trailer  cursor column varint, cursor line varint, u8 of cursor visible
//            (0x80), display offset given (0x40) and shape (low bits), the
//            display offset varint if given (else 0), mode varint
// Screen lines top..bottom-1 move up by count lines before the rows apply:
// the lines moved past the top are gone, the count lines left free at the
// bottom are blank. A row with a start column keeps the cells its line holds
// before it; the runs replace the rest. In a row with the spacers bit, every
// cell whose attribute has the wide flag is followed by a spacer cell that no
// run holds: a space whose attribute is the wide cell's with WideChar
// replaced by WideCharSpacer; the run's cell count counts the wide cells
// only. With the wide-by-text bit as well, a cell whose character is two
// columns wide is a wide cell whatever its entry says, so wide and narrow
// text of one colour share an entry and a run.
// A varint read into a narrower field must fit it.
// A colour is a tag byte and its payload (see ColorTag); the cell flags and
// the mode word are those of cell_flags.h and terminal_modes.h.

#include <cstddef>
#include <cstdint>

#include "wire/cell_flags.h"
#include "wire/terminal_modes.h"

namespace vk::wire {

enum class FrameKind : std::uint8_t {
    Full = 1,          // the whole screen; rows left out are blank
    Rows = 2,          // the screen rows that changed
    History = 3,       // history rows above the screen
    StateOnly = 4,     // no rows; understood by readers, never written by the server
    ScrolledRows = 5,  // compact: a scroll of screen lines (maybe none), then the rows that changed
};

namespace FrameFlags {
inline constexpr std::uint8_t ReplayTruncated = 0x1;  // built from an output ring that had dropped older output
inline constexpr std::uint8_t AltScreen = 0x2;
}  // namespace FrameFlags

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kTrailerSize = 12;

// Byte offsets of the header fields.
namespace HeaderOffset {
inline constexpr std::size_t Kind = 0;
inline constexpr std::size_t Flags = 1;
inline constexpr std::size_t Epoch = 2;
inline constexpr std::size_t Seq = 6;
inline constexpr std::size_t BaseLine = 14;
inline constexpr std::size_t RowCount = 18;
inline constexpr std::size_t Columns = 20;
inline constexpr std::size_t Reserved = 22;
}  // namespace HeaderOffset

// Every grid of this server reports the same generation.
inline constexpr std::uint32_t kEpoch = 1;

enum class ColorTag : std::uint8_t {
    Named = 0,    // u8: one of the 16 named colours
    Indexed = 1,  // u8: 256-colour palette index
    Rgb = 2,      // u8 r, u8 g, u8 b
    DefaultForeground = 3,
    DefaultBackground = 4,
    Cursor = 5,
};

// The attribute table: ids are one byte, local to the frame that carries it.
// Entry 0 is always the default attribute; once the table is full, further
// attributes are drawn with it.
inline constexpr std::size_t kMaxAttributes = 255;
inline constexpr std::uint8_t kDefaultAttribute = 0;
inline constexpr std::uint8_t kMarkerAbsent = 0;
inline constexpr std::uint8_t kMarkerPresent = 1;

// The compact frame's bits: of an attribute entry's first byte, of its
// marker, of a row's first varint, and of the cursor byte.
namespace CompactEntry {
inline constexpr std::uint8_t TagBits = 3;  // each colour tag's width
inline constexpr std::uint8_t TagMask = 0x7;
inline constexpr std::uint8_t Flags = 0x40;   // flags varint follows
inline constexpr std::uint8_t Marker = 0x80;  // marker byte follows
}  // namespace CompactEntry
inline constexpr std::uint8_t kCompactUnderline = 0x1;
inline constexpr std::uint8_t kCompactReserved = 0x2;
namespace CompactRow {
inline constexpr std::uint8_t Spacers = 0x1;      // wide cells' spacers left out
inline constexpr std::uint8_t WideByText = 0x2;   // a wide character makes its cell wide
inline constexpr std::uint8_t StartColumn = 0x4;  // start column follows; the cells before it stay
inline constexpr unsigned Bits = 3;
}  // namespace CompactRow
inline constexpr std::uint8_t kCompactCellsGiven = 0x1;  // of a run's length varint
inline constexpr std::uint8_t kCompactCursorVisible = 0x80;
inline constexpr std::uint8_t kCompactDisplayOffset = 0x40;
inline constexpr std::uint8_t kCompactCursorShape = 0x3f;

// A varint (unsigned LEB128) of a 64-bit value never needs more bytes.
inline constexpr std::size_t kMaxVarintBytes = 10;

constexpr std::uint32_t zigzag(std::int32_t n) {
    return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
constexpr std::int32_t unzigzag(std::uint32_t v) {
    return static_cast<std::int32_t>((v >> 1) ^ (0u - (v & 1u)));
}

}  // namespace vk::wire
