#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "frame_reader.h"
#include "session/grid/encode.h"
#include "session/grid/frame_format.h"
#include "test_util.h"

namespace vk::grid::test {
namespace {

using vt::Color;
using vt::NamedColor;
using namespace session::grid;

std::string color_bytes(Color c) {
    std::string out;
    encode_color(c, out);
    return to_hex(out);
}

TEST(EncodeColor, EveryKindOfColourHasItsTag) {
    struct Case {
        Color color;
        const char* bytes;
    };
    const Case cases[] = {
        {NamedColor::Black, "00 00"},
        {NamedColor::Red, "00 01"},
        {NamedColor::BrightWhite, "00 0f"},
        {NamedColor::DimBlack, "00 00"},
        {NamedColor::DimYellow, "00 03"},
        {NamedColor::DimWhite, "00 07"},
        {NamedColor::Foreground, "03"},
        {NamedColor::BrightForeground, "03"},
        {NamedColor::DimForeground, "03"},
        {NamedColor::Background, "04"},
        {NamedColor::Cursor, "05"},
        {Color::indexed(0), "01 00"},
        {Color::indexed(200), "01 c8"},
        {Color::rgb(1, 2, 255), "02 01 02 ff"},
    };
    for (const Case& c : cases) EXPECT_EQ(color_bytes(c.color), c.bytes) << c.color.bits();
    std::string out;
    named_index(9, out);
    EXPECT_EQ(to_hex(out), "00 09");
}

TEST(EncodeAttr, EntryLayoutWithAndWithoutOptionalParts) {
    std::string out;
    AttrDef::default_attr().encode(out);
    EXPECT_EQ(to_hex(out), "03 04 00 00 00 00 00 00");

    vt::Cell cell{U'x', Color::rgb(10, 20, 30), Color::indexed(17),
                      static_cast<std::uint16_t>(vt::CellFlags::Bold | vt::CellFlags::Undercurl |
                                                 vt::CellFlags::TabStart),
                      1};
    vt::CellExtra extra{{}, Color(NamedColor::BrightRed)};
    AttrDef d = AttrDef::from_cell(cell, &extra);
    out.clear();
    d.encode(out);
    // The engine's private tab bit (0x8000) is never written.
    EXPECT_EQ(to_hex(out), "02 0a 14 1e 01 11 02 10 00 00 01 00 09 00");

    d.underline.reset();
    d.reserved = 0x1234;
    out.clear();
    d.encode(out);
    EXPECT_EQ(to_hex(out), "02 0a 14 1e 01 11 02 10 00 00 00 01 34 12");
}

TEST(AttrTable, InternsByWireFormAndStopsAt255) {
    AttrTable table;
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.intern(AttrDef::default_attr()), 0);

    AttrDef red;
    red.fg = WireColor::of(NamedColor::Red);
    AttrDef dim_red;
    dim_red.fg = WireColor::of(NamedColor::DimRed);
    EXPECT_EQ(table.intern(red), 1);
    // Written alike, so one entry.
    EXPECT_EQ(table.intern(dim_red), 1);
    AttrDef red_underlined = red;
    red_underlined.underline = WireColor::of(NamedColor::Red);
    EXPECT_EQ(table.intern(red_underlined), 2);

    for (int i = 0; table.size() < 255; ++i) {
        AttrDef d;
        d.fg = WireColor::of(Color::rgb(0, 0, static_cast<std::uint8_t>(i)));
        d.bg = WireColor::of(Color::rgb(1, 0, 0));
        table.intern(d);
    }
    AttrDef late;
    late.flags = vt::CellFlags::Italic;
    EXPECT_EQ(table.intern(late), 0);
    EXPECT_EQ(table.size(), 255u);
    EXPECT_EQ(table.intern(red_underlined), 2);
}

TEST(EncodeScalars, VarintAndZigzag) {
    struct VarintCase {
        std::uint64_t value;
        const char* bytes;
    };
    const VarintCase varints[] = {
        {0, "00"}, {127, "7f"}, {128, "80 01"}, {300, "ac 02"},
        {std::numeric_limits<std::uint64_t>::max(), "ff ff ff ff ff ff ff ff ff 01"},
    };
    for (const auto& c : varints) {
        std::string out;
        put_varint(c.value, out);
        EXPECT_EQ(to_hex(out), c.bytes) << c.value;
    }

    struct ZigzagCase {
        std::int32_t n;
        std::uint32_t z;
    };
    const ZigzagCase zigzags[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-3, 5}, {2, 4},
        {std::numeric_limits<std::int32_t>::max(), 0xfffffffeu},
        {std::numeric_limits<std::int32_t>::min(), 0xffffffffu},
    };
    for (const auto& c : zigzags) {
        EXPECT_EQ(wire::zigzag(c.n), c.z) << c.n;
        EXPECT_EQ(wire::unzigzag(c.z), c.n) << c.n;
    }

    std::string header;
    put_header(0x3, 1, 0x0102030405060708ull, -3, 2, 80, 0, header);
    EXPECT_EQ(to_hex(header), "03 01 00 00 00 08 07 06 05 04 03 02 01 05 00 00 00 02 00 50 00 00 00");
}

TEST(EncodeTrailer, CursorIsClampedIntoTheGrid) {
    using vt::CursorShape;
    struct Case {
        vt::RenderableCursor cursor;
        std::uint16_t columns;
        const char* bytes;
    };
    const Case cases[] = {
        {{5, 3, false}, 80, "05 00 03 00 01 02 00 00 81 00 00 00"},
        {{200, 3, false}, 80, "4f 00 03 00 01 02 00 00 81 00 00 00"},
        {{80, 0, false}, 80, "4f 00 00 00 01 02 00 00 81 00 00 00"},
        {{4, -2, true}, 80, "04 00 00 00 00 02 00 00 81 00 00 00"},
        {{4, 1, false}, 0, "00 00 01 00 01 02 00 00 81 00 00 00"},
    };
    for (const Case& c : cases) {
        std::string out;
        encode_trailer(make_trailer(c.cursor, CursorShape::Beam, c.columns, 0x81), out);
        EXPECT_EQ(to_hex(out), c.bytes) << c.cursor.column << "," << c.cursor.line;
    }
}

TEST(EncodeFrame, BlankScreenIsHeaderDefaultEntryAndTrailer) {
    auto grid = quiet_grid(80, 24);
    const GridFramePtr frame = grid->snapshot();
    EXPECT_EQ(to_hex(frame->bytes),
              to_hex(hex("01 00 01000000 0100000000000000 00000000 0000 5000 0000"  // header
                         "01 03 04 00000000 00 00"                                   // default entry only
                         "0000 0000 01 00 0000 81000000")));                          // trailer
    EXPECT_EQ(frame->seq, 1u);
    EXPECT_EQ(frame->epoch, 1u);
}

TEST(EncodeFrame, EngineScreenWithColoursAndUnderlineColour) {
    auto grid = quiet_grid(10, 3);
    grid->advance("\x1b[1;31mhi\x1b[0m \x1b[4:3;58;2;1;2;3mu\x1b[0m\r\n\r\n\x1b[48;5;200m \x1b[0m");
    const GridFramePtr frame = grid->snapshot();
    EXPECT_EQ(to_hex(frame->bytes),
              to_hex(hex("01 00 01000000 0100000000000000 00000000 0200 0a00 0000"
                         "04"
                         "03 04 00000000 00 00"              // 0: default
                         "00 01 04 02000000 00 00"           // 1: bold red
                         "03 04 00100000 01 02 010203 00"    // 2: undercurl, RGB underline colour
                         "03 01 c8 00000000 00 00"           // 3: background 200
                         // line 0: "hi", " ", "u", six blanks; line 1 is blank and left out
                         "00 0000 0400"
                         "01 02 02 6869"
                         "00 01 01 20"
                         "02 01 01 75"
                         "00 06 06 202020202020"
                         // line 2
                         "02 0000 0200"
                         "03 01 01 20"
                         "00 09 09 202020202020202020"
                         "0100 0200 01 00 0000 81000000")));
}

TEST(EncodeFrame, WideCharacterAndItsSpacerAreSeparateRuns) {
    auto grid = quiet_grid(6, 1);
    grid->advance("\xe4\xb8\x96x");  // 世x
    const GridFramePtr frame = grid->snapshot();
    EXPECT_EQ(to_hex(frame->bytes),
              to_hex(hex("01 00 01000000 0100000000000000 00000000 0100 0600 0000"
                         "03"
                         "03 04 00000000 00 00"
                         "03 04 20000000 00 00"  // wide character
                         "03 04 40000000 00 00"  // its spacer
                         "00 0000 0300"
                         "01 01 03 e4b896"
                         "02 01 01 20"
                         "00 04 04 78202020"
                         "0300 0000 01 00 0000 81000000")));
}

TEST(EncodeFrame, CombiningMarkTravelsInItsCellsRun) {
    auto grid = quiet_grid(4, 1);
    grid->advance("e\xcc\x81");  // e + U+0301
    const Frame f = decode(grid->snapshot()->bytes);
    ASSERT_EQ(f.rows.size(), 1u);
    ASSERT_EQ(f.rows[0].runs.size(), 1u);
    EXPECT_EQ(f.rows[0].runs[0].cells, 4u);
    EXPECT_EQ(f.rows[0].runs[0].text, "e\xcc\x81   ");
}

TEST(EncodeFrame, AttributesBeyondTheTableAreDrawnWithTheDefault) {
    auto grid = quiet_grid(20, 20);
    std::string out;
    for (int i = 0; i < 300; ++i)
        out += "\x1b[38;2;0;" + std::to_string(i / 256) + ";" + std::to_string(i % 256) + "mx";
    grid->advance(out);
    const std::string bytes = grid->snapshot()->bytes;
    EXPECT_EQ(static_cast<unsigned char>(bytes[wire::kHeaderSize]), 255);
    const Frame f = decode(bytes);
    ASSERT_EQ(f.attrs.size(), 255u);
    std::vector<std::uint8_t> ids;
    for (const test::Row& row : f.rows)
        for (const test::Run& run : row.runs) ids.insert(ids.end(), run.cells, run.attr);
    ASSERT_GE(ids.size(), 300u);
    for (int i = 0; i < 254; ++i) EXPECT_EQ(ids[i], i + 1) << i;
    for (int i = 254; i < 300; ++i) EXPECT_EQ(ids[i], 0) << i;
}

TEST(EncodeFrame, HistoryFrameBaseLineIsZigzagged) {
    auto grid = quiet_grid(5, 2);
    grid->advance("a\r\nb\r\nc\r\nd\r\ne");
    ASSERT_EQ(grid->history_lines(), 3u);
    const GridFramePtr frame = grid->scrollback(-3, 200);
    ASSERT_TRUE(frame);
    EXPECT_EQ(to_hex(frame->bytes.substr(wire::HeaderOffset::BaseLine, 4)), "05 00 00 00");
    EXPECT_EQ(static_cast<unsigned char>(frame->bytes[wire::HeaderOffset::Kind]), 3);
    const Frame f = decode(frame->bytes);
    EXPECT_EQ(f.base_line, -3);
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[2].index, 2u);
    EXPECT_EQ(f.rows[0].runs[0].text, "a    ");
}

TEST(EncodeFrame, LongHistoryFramesCountRowsWithVarints) {
    auto grid = quiet_grid(4, 2, 500);
    std::string out;
    for (int i = 0; i < 300; ++i) out += std::to_string(i % 10) + "\r\n";
    grid->advance(out);
    const Frame f = decode(grid->scrollback(-250, 200)->bytes);
    ASSERT_EQ(f.rows.size(), 200u);
    for (std::size_t i = 0; i < f.rows.size(); ++i) ASSERT_EQ(f.rows[i].index, i);
    EXPECT_EQ(f.base_line, -250);
}

}  // namespace
}  // namespace vk::grid::test
