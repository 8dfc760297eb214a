/*
 * Checks decode_grid_frame on frames spelled out byte by byte in hex, in both the fixed-width and
 * the compact layout. The helpers header, kTrailer and sample_frame supply valid pieces, and the
 * tests join them with the bytes under test. Valid frames are compared field by field, tolerated
 * oddities by what they turn into, and broken frames by the reason, message and numbers of the
 * exception. The expected offsets depend on the helpers' exact lengths, so a change to a helper
 * shifts them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "test_bytes.h"
#include "wire/frame_decoder.h"

namespace vk::wire::test {
namespace {

using Reason = GridDecodeException::Reason;

// A header of the given kind and row count, then an attribute table.
std::string header(const char* kind_and_flags, const char* row_count, const char* table = "01 03 04 00000000 00 00") {
    return hex(std::string(kind_and_flags) + " 01000000 0100000000000000 00000000" + row_count + " 0400 0000" + table);
}
const std::string kTrailer = hex("0300 0100 01 02 0000 78563412");

// Two rows with every kind of colour, both optional parts of an entry, an
// underline marker that is neither 0 nor 1, and a combining mark.
std::string sample_frame() {
    // After the 24 header bytes comes a table of three entries, then two rows. A row is its index,
    // start column and run count; a run is its attribute id, cell count, byte length and text. The
    // last run has six bytes for four cells, since the combining mark cc 81 shares the cell of its
    // letter.
    return hex("02 03 01000000 0807060504030201 05000000 0200 0400 0000"
               "03"
               "03 04 00000000 00 00"
               "00 09 01 c8 02100000 01 02 0a141e 01 3412"
               "05 02 010203 00000000 02 00"
               "00 0000 0200  01 02 02 6869  00 02 02 2020"
               "01 0000 0100  02 04 06 65cc81 78797a") +
           kTrailer;
}

TEST(DecodeGridFrame, ReadsEveryField) {
    const GridFrame f = decode_grid_frame(sample_frame());
    EXPECT_EQ(f.kind, FrameKind::Rows);
    // Both low bits are set, and the two checks below read one each.
    EXPECT_EQ(f.flags, 3);
    EXPECT_TRUE(f.replay_truncated());
    EXPECT_TRUE(f.alt_screen());
    EXPECT_EQ(f.epoch, 1u);
    EXPECT_EQ(f.seq, 0x0102030405060708u);
    // The bytes hold 5, which unzigzags to -3.
    EXPECT_EQ(f.base_line, -3);
    EXPECT_EQ(f.row_count, 2);
    EXPECT_EQ(f.columns, 4);

    ASSERT_EQ(f.attrs.size(), 3u);
    EXPECT_EQ(f.attrs[0], AttrDef::default_attr());
    AttrDef one;
    one.fg = {ColorTag::Named, {9, 0, 0}};
    one.bg = {ColorTag::Indexed, {200, 0, 0}};
    // The flag bytes 02 10 00 00 are 0x1002, low byte first, which is these two bits together.
    one.flags = CellFlags::Bold | CellFlags::Undercurl;
    one.underline = GridColor{ColorTag::Rgb, {10, 20, 30}};
    one.reserved = 0x1234;
    EXPECT_EQ(f.attrs[1], one);
    AttrDef two;
    two.fg = {ColorTag::Cursor, {}};
    two.bg = {ColorTag::Rgb, {1, 2, 3}};
    // Marker 2 is no underline colour; the next byte is the reserved marker.
    EXPECT_EQ(f.attrs[2], two);

    const std::vector<GridRow> rows = {
        {0, 0, {{1, 2, "hi"}, {0, 2, "  "}}},
        {1, 0, {{2, 4, "e\xcc\x81xyz"}}},
    };
    EXPECT_EQ(f.rows, rows);
    EXPECT_EQ(f.trailer, (GridFrameTrailer{3, 1, true, CursorShape::Beam, 0, 0x12345678}));
    EXPECT_EQ(f.trailing_bytes, 0u);
}

// The scrolled-rows kind is compact: varints, entry 0 implied, an entry's
// colour tags in one byte and its flags and marker only when it has them,
// rows by the gap since the row before, a start column only when a row has
// one, cell counts only where the text does not tell them.
TEST(DecodeGridFrame, ReadsTheCompactScrolledRowsFrame) {
    // In 82 the top bit is the visible cursor and the low bits are shape 2. The display offset's
    // bit is clear, so the five-byte varint of the mode follows at once.
    const std::string trailer = hex("05 02 82 f8acd19101");
    // The low three bits of a row's first varint are switches: 1 for spacers left out, 2 for
    // widths by the text, 4 for a start column. The rest is the gap, so 1f is gap 3 with all three
    // set. A run's length varint is doubled, and its low bit says that a cell count follows: 04 is
    // two bytes of text without a count, 07 is three bytes with one.
    const GridFrame f = decode_grid_frame(hex("05 02 ac02 c801 03 03 01 32"
                                              "02 e0 01 a001 01 02ff0000 21 c8"
                                              "1f 05 02 02 04 6869 01 07 02 e4b8ad"
                                              "e102 01 00 0c 65cc81 e4b8ad"
                                              "00 01 00 04 6869") +
                                          trailer);
    EXPECT_EQ(f.kind, FrameKind::ScrolledRows);
    EXPECT_EQ(f.flags, FrameFlags::AltScreen);
    // The compact bytes carry neither an epoch nor a base line, yet the decoded frame must have
    // both.
    EXPECT_EQ(f.epoch, kEpoch);
    EXPECT_EQ(f.seq, 300u);
    EXPECT_EQ(f.base_line, 0);
    EXPECT_EQ(f.columns, 200);
    // The wire order is count, top, bottom, while the struct holds top, bottom, count.
    EXPECT_EQ(f.scroll, (GridScroll{1, 50, 3}));
    AttrDef wide;
    wide.fg = {ColorTag::Named, {1, 0, 0}};
    wide.bg = {ColorTag::DefaultBackground, {}};
    wide.flags = CellFlags::WideChar | CellFlags::Dim;
    wide.underline = GridColor{ColorTag::Rgb, {0xff, 0, 0}};
    AttrDef indexed;
    indexed.fg = {ColorTag::Indexed, {200, 0, 0}};
    EXPECT_EQ(f.attrs, (std::vector<AttrDef>{AttrDef::default_attr(), wide, indexed}));
    // Line 3 from column 5, spacers left out, widths by the text; the run
    // that gives its cell count keeps it.
    GridRow first{3, 5, {{2, 2, "hi"}, {1, 2, "\xe4\xb8\xad"}}};
    first.wide_spacers = first.wide_by_text = true;
    // 44 lines after it; a combining mark joins its cell.
    GridRow second{48, 0, {{0, 2, "e\xcc\x81\xe4\xb8\xad"}}};
    second.wide_spacers = true;
    const GridRow third{49, 0, {{0, 2, "hi"}}};
    EXPECT_EQ(f.rows, (std::vector<GridRow>{first, second, third}));
    EXPECT_EQ(f.trailer, (GridFrameTrailer{5, 2, true, CursorShape::Beam, 0, 0x12345678}));
    EXPECT_EQ(f.trailing_bytes, 0u);

    // Without a scroll count the scroll's lines are not written.
    const GridFrame plain = decode_grid_frame(hex("05 00 01 04 00 00 00") + trailer);
    // The same frame has an empty table, and entry 0 is there all the same.
    EXPECT_EQ(plain.scroll, GridScroll{});
    EXPECT_EQ(plain.attrs, std::vector<AttrDef>{AttrDef::default_attr()});
    EXPECT_EQ(decode_grid_frame(sample_frame()).scroll, GridScroll{});
}

TEST(DecodeGridFrame, CompactFieldsMustFitTheirWidth) {
    using Reason = GridDecodeException::Reason;
    // The values sit just past their limits: 80 80 04 is 65536, and 80 80 80 80 10 is 2^32. The
    // run's length 16 claims eleven bytes where seven are left. The frames that test a width are
    // otherwise complete, so that running out of bytes cannot be what stops the decoder.
    const struct {
        const char* what;
        std::string bytes;
        Reason reason;
    } cases[] = {
        {"columns past 16 bits", hex("05 00 01 808004 00 00 00 00 00 00 00 00"), Reason::VarintTooLong},
        {"mode past 32 bits", hex("05 00 01 04 00 00 00 00 00 00 8080808010"), Reason::VarintTooLong},
        {"a start column past 16 bits", hex("05 00 01 04 01 00 00 04 808004 00 00 00 00 00 00"), Reason::VarintTooLong},
        {"a run longer than the frame", hex("05 00 01 04 01 00 00 00 01 00 16 6869 00 00 00 00 00"), Reason::CutShort},
        {"a colour tag past the known ones", hex("05 00 01 04 00 00 01 06 00 00 00 00 00"), Reason::UnknownColorTag},
        {"no trailer", hex("05 00 01 04 00 00 00"), Reason::CutShort},
    };
    for (const auto& c : cases) {
        try {
            decode_grid_frame(c.bytes);
            // Reached when decoding did not throw. Unlike FAIL, this lets the remaining cases run.
            ADD_FAILURE() << c.what;
        } catch (const GridDecodeException& e) {
            EXPECT_EQ(e.reason(), c.reason) << c.what;
        }
    }
}

TEST(DecodeGridFrame, LenientWhereReadersAreToldToBe) {
    // A state-only frame has no rows.
    GridFrame f = decode_grid_frame(header("04 00", "0000") + kTrailer);
    EXPECT_EQ(f.kind, FrameKind::StateOnly);
    EXPECT_TRUE(f.rows.empty());

    // An empty table gets the default entry.
    f = decode_grid_frame(header("01 00", "0000", "00") + kTrailer);
    EXPECT_EQ(f.attrs, std::vector<AttrDef>{AttrDef::default_attr()});

    // Text that is not UTF-8 is repaired, not refused.
    f = decode_grid_frame(header("02 00", "0100") + hex("00 0000 0100 00 04 05 61ff62e697") + kTrailer);
    // The lone ff becomes one replacement character, and so does the cut-off sequence e6 97 as a
    // whole. The literal is split because "b" would otherwise be read as another digit of the hex
    // escape.
    EXPECT_EQ(f.rows.at(0).runs.at(0).text, "a\xef\xbf\xbd" "b\xef\xbf\xbd");

    // Any visible byte but 1 is hidden; bytes after the trailer are counted
    // and otherwise left alone.
    f = decode_grid_frame(header("01 00", "0000") + hex("0300 0100 02 02 0000 78563412 dead"));
    EXPECT_FALSE(f.trailer.cursor_visible);
    EXPECT_EQ(f.trailer.mode, 0x12345678u);
    EXPECT_EQ(f.trailing_bytes, 2u);

    // The longest varint there is.
    f = decode_grid_frame(header("02 00", "0100") + hex("ffffffffffffffffff01 0000 0000") + kTrailer);
    // Nine bytes of seven bits give 63, and the tenth byte adds the last one.
    EXPECT_EQ(f.rows.at(0).index, std::numeric_limits<std::uint64_t>::max());
}

TEST(DecodeGridFrame, BaseLineIsUnzigzagged) {
    const struct {
        const char* bytes;
        std::int32_t line;
    } cases[] = {
        {"05000000", -3}, {"04000000", 2}, {"00000000", 0},
        {"ffffffff", std::numeric_limits<std::int32_t>::min()},
        {"feffffff", std::numeric_limits<std::int32_t>::max()},
    };
    // Even values n stand for n/2 and odd ones for -(n+1)/2, so ffffffff and feffffff reach the
    // two ends of the 32-bit range.
    for (const auto& c : cases) {
        const std::string bytes = hex(std::string("03 00 01000000 0100000000000000") + c.bytes +
                                      "0000 0400 0000 01 03 04 00000000 00 00") +
                                  kTrailer;
        EXPECT_EQ(decode_grid_frame(bytes).base_line, c.line) << c.bytes;
    }
}

// One broken frame and how it must be refused. `message` leaves out the exception's name, which
// what() puts in front, and `what` labels the case in a failure.
struct Malformed {
    const char* what;
    std::string bytes;
    Reason reason;
    std::string message;
};

TEST(DecodeGridFrame, MalformedFramesSayWhatIsWrong) {
    const std::string full = sample_frame();
    const std::size_t n = full.size();
    // The length of the frame with its last byte cut off, as the case inside the mode word reports
    // it.
    const std::string len = std::to_string(n - 1);
    const std::string one_row = header("02 00", "0100");
    // In a cut-short message, off is where the failed read began, need is how many bytes it wanted
    // and len is the whole frame. For the text past the end, 33 bytes of header and table plus 8
    // of row and run give off=41, five bytes are wanted and two are there, so len=43. Large
    // claimed counts are not refused as such; the error comes at the first field that is missing.
    const Malformed cases[] = {
        {"no bytes", "", Reason::Empty, "Empty frame"},
        {"kind 0", hex("00"), Reason::UnknownKind, "Unknown frame kind: 0"},
        {"kind 6", hex("06 00"), Reason::UnknownKind, "Unknown frame kind: 6"},
        {"kind 255", hex("ff"), Reason::UnknownKind, "Unknown frame kind: 255"},
        {"no flags", hex("01"), Reason::CutShort, "Frame is cut short (off=1, need=1, len=1)"},
        {"seq's high half", hex("01 00 01000000 08070605 04"), Reason::CutShort,
         "Frame is cut short (off=10, need=4, len=11)"},
        {"foreground tag", header("01 00", "0000", "01 06"), Reason::UnknownColorTag, "Unknown color tag: 6"},
        {"underline colour tag", header("01 00", "0000", "01 03 04 00000000 01 07"), Reason::UnknownColorTag,
         "Unknown color tag: 7"},
        {"long varint", one_row + hex("8080808080808080808001"), Reason::VarintTooLong, "varint is too long"},
        {"varint at the end", one_row + hex("8080"), Reason::CutShort, "Frame is cut short (off=35, need=1, len=35)"},
        {"text past the end", one_row + hex("00 0000 0100 00 01 05 6869"), Reason::CutShort,
         "Frame is cut short (off=41, need=5, len=43)"},
        {"text of 2^63 bytes", one_row + hex("00 0000 0100 00 01 80808080808080808001 6869"), Reason::CutShort,
         "Frame is cut short (off=50, need=9223372036854775808, len=52)"},
        {"65535 rows claimed", header("02 00", "ffff") + hex("00 0000"), Reason::CutShort,
         "Frame is cut short (off=36, need=2, len=36)"},
        {"65535 runs claimed", one_row + hex("00 0000 ffff 00 01 01 61"), Reason::CutShort,
         "Frame is cut short (off=42, need=1, len=42)"},
        {"inside the mode word", full.substr(0, n - 1), Reason::CutShort,
         "Frame is cut short (off=" + std::to_string(n - 4) + ", need=4, len=" + len + ")"},
        {"inside the cursor column", full.substr(0, n - 11), Reason::CutShort,
         "Frame is cut short (off=" + std::to_string(n - 12) + ", need=2, len=" + std::to_string(n - 11) + ")"},
        {"no trailer", full.substr(0, n - 12), Reason::CutShort,
         "Frame is cut short (off=" + std::to_string(n - 12) + ", need=2, len=" + std::to_string(n - 12) + ")"},
    };
    for (const Malformed& c : cases) {
        try {
            decode_grid_frame(c.bytes);
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const GridDecodeException& e) {
            // The reason, the bare message and what() are checked apart, since callers can read
            // each of them.
            EXPECT_EQ(e.reason(), c.reason) << c.what;
            EXPECT_EQ(e.message(), c.message) << c.what;
            EXPECT_EQ(std::string(e.what()), "GridDecodeException: " + c.message) << c.what;
        }
    }
}

TEST(DecodeGridFrame, ExceptionCarriesTheNumbersOfItsMessage) {
    try {
        decode_grid_frame(hex("01 00 01000000 08070605 04"));
        FAIL();
    } catch (const GridDecodeException& e) {
        // Kind, flags, epoch and the low half of seq fill ten bytes. The high half is read as four
        // more, of which one is there.
        EXPECT_EQ(e.offset(), 10u);
        EXPECT_EQ(e.need(), 4u);
        EXPECT_EQ(e.length(), 11u);
    }
    try {
        decode_grid_frame(hex("09"));
        FAIL();
    } catch (const GridDecodeException& e) {
        // For an unknown kind, the code is the kind byte itself.
        EXPECT_EQ(e.code(), 9u);
    }
}

}  // namespace
}  // namespace vk::wire::test
