#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "frame_reader.h"
#include "session/grid/encode.h"
#include "test_util.h"
#include "wire/frame_format.h"
#include "wire/frame_writer.h"
#include "wire/grid_model.h"
#include "wire/utf8.h"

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
    wire::named_index(9, out);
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
    AttrDef d = attr_from_cell(cell, &extra);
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
    red.fg = wire_color(NamedColor::Red);
    AttrDef dim_red;
    dim_red.fg = wire_color(NamedColor::DimRed);
    EXPECT_EQ(table.intern(red), 1);
    // Written alike, so one entry.
    EXPECT_EQ(table.intern(dim_red), 1);
    AttrDef red_underlined = red;
    red_underlined.underline = wire_color(NamedColor::Red);
    EXPECT_EQ(table.intern(red_underlined), 2);

    for (int i = 0; table.size() < 255; ++i) {
        AttrDef d;
        d.fg = wire_color(Color::rgb(0, 0, static_cast<std::uint8_t>(i)));
        d.bg = wire_color(Color::rgb(1, 0, 0));
        table.intern(d);
    }
    AttrDef late;
    late.flags = vt::CellFlags::Italic;
    EXPECT_EQ(table.intern(late), 0);
    EXPECT_EQ(table.size(), 255u);
    EXPECT_EQ(table.intern(red_underlined), 2);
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
        wire::encode_trailer(make_trailer(c.cursor, CursorShape::Beam, c.columns, 0x81), out);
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
                         // line 0: "hi", " ", "u" and no trailing blanks; line 1 is blank and left out
                         "00 0000 0300"
                         "01 02 02 6869"
                         "00 01 01 20"
                         "02 01 01 75"
                         // line 2: one blank on background 200
                         "02 0000 0100"
                         "03 01 01 20"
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
                         "00 01 01 78"
                         "0300 0000 01 00 0000 81000000")));
}

// A scrolled-rows frame is compact: varints, no entry 0, an entry's colour
// tags packed and its flags only when it has some, each row by its gap from
// the one before, no cell count where a run's text tells it, and no spacer
// cell where a reader puts back the very same one; a wide character makes its
// cell wide, so wide and narrow text of one colour share a run. A spacer that
// differs (here it carries the wrap) is written, in a row without the bits.
TEST(EncodeFrame, CompactRowsLeaveOutWhatAReaderKnows) {
    auto grid = quiet_grid(6, 4);
    grid->advance(
        "\xe4\xb8\x96\xe7\x95\x8c"
        "x\r\n\x1b[1;31m\xe4\xb8\x96\x1b[0m\r\nabcd\xe4\xb8\x96"
        "e");
    vt::Line scratch;
    FrameBuilder b(wire::FrameKind::ScrolledRows, wire::GridScroll{0, 3, 1});
    for (int y = 0; y < 4; ++y) b.add_row(grid->terminal().line(y, scratch), static_cast<std::uint64_t>(y));
    const std::string frame =
        b.finish(0, wire::kEpoch, 300, 0, 6, GridFrameTrailer{2, 1, true, vt::CursorShape::Block, 0, 0x81});
    EXPECT_EQ(to_hex(frame), to_hex(hex("05 00 ac02 06 04 01 00 03"
                                        "03"
                                        "60 01 02"  // bold red, wide by its character
                                        "63 20"     // wide
                                        "63 50"     // a spacer that ends a wrapped line
                                        "03 01 00 0e e4b896e7958c78"
                                        "03 01 01 06 e4b896"
                                        "00 03 00 08 61626364 02 06 e4b896 03 02 20"
                                        "00 01 00 02 65"
                                        "02 01 80 8101")));
}

TEST(EncodeFrame, CombiningMarkTravelsInItsCellsRun) {
    auto grid = quiet_grid(4, 1);
    grid->advance("e\xcc\x81");  // e + U+0301
    const Frame f = decode(grid->snapshot()->bytes);
    ASSERT_EQ(f.rows.size(), 1u);
    ASSERT_EQ(f.rows[0].runs.size(), 1u);
    EXPECT_EQ(f.rows[0].runs[0].cells, 1u);
    EXPECT_EQ(f.rows[0].runs[0].text, "e\xcc\x81");
}

// A row ends at its last cell that a client could not fill in itself: a
// space is left out only with no flags and both default colours.
TEST(EncodeFrame, RowsStopAtTheirLastCellThatIsNotADefaultBlank) {
    struct Case {
        const char* output;
        std::uint64_t cells;
        const char* before = "";  // shown in the first frame
    };
    const Case cases[] = {
        {"hi", 2},
        {"hi\x1b[31m  \x1b[0m", 4},        // spaces in red: under a cursor they show
        {"hi\x1b[4m \x1b[0m", 3},          // an underlined space
        {"hi\x1b[44m\x1b[K\x1b[0m", 10},   // erased on a blue background
        {"hi\t", 2},                       // a tab moves on and writes nothing
        {"\x1b[1K", 0, "hi"},              // erased up to the cursor: nothing left
        {"\x1b[9G\xe4\xb8\x96", 10},       // a wide character at the end keeps its spacer
        {"0123456789", 10},
    };
    for (const Case& c : cases) {
        auto grid = quiet_grid(10, 2);
        grid->advance(c.before);
        Model model;
        model.rows = 2;
        model.apply(decode(grid->damage_frame()->bytes));
        grid->advance(c.output);
        const GridFramePtr frame = grid->damage_frame();
        ASSERT_TRUE(frame) << c.output;
        const Frame f = decode(frame->bytes);
        ASSERT_EQ(f.rows.size(), 1u) << c.output;
        std::uint64_t cells = 0;
        for (const test::Run& run : f.rows[0].runs) cells += run.cells;
        EXPECT_EQ(cells, c.cells) << c.output;
        // The client's row is the engine's either way.
        model.apply(f);
        EXPECT_FALSE(difference(model, grid->terminal())) << c.output;
    }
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
    EXPECT_EQ(f.rows[0].runs[0].text, "a");
}

// Every colour tag, every flag bit a frame carries, an underline colour,
// zero-width characters and a wide character with its spacer, through the
// builder and back through the shared decoder and model.
TEST(EncodeFrame, DecoderGivesBackEveryCellAndTheTrailer) {
    namespace CF = vt::CellFlags;
    vt::Line line;
    line.extras = {{U"\u0301", std::nullopt}, {{}, Color::rgb(7, 8, 9)}, {U"\ufe0f\u200d", Color::indexed(3)}};
    line.cells = {
        {U'a', NamedColor::Red, NamedColor::Background, CF::Bold | CF::Italic, 0},
        {U'e', NamedColor::DimGreen, Color::indexed(200), CF::Dim | CF::Underline, 1},
        {U'b', Color::rgb(1, 2, 3), NamedColor::Cursor, CF::Inverse | CF::Undercurl, 2},
        {U'c', NamedColor::BrightForeground, NamedColor::Background,
         CF::Hidden | CF::Strikeout | CF::DoubleUnderline, 0},
        {U'\u2764', NamedColor::DimForeground, NamedColor::Background, CF::DottedUnderline, 3},
        {U'\u4e16', NamedColor::Foreground, NamedColor::Background, CF::WideChar | CF::DashedUnderline, 0},
        {U' ', NamedColor::Foreground, NamedColor::Background, CF::WideCharSpacer | CF::DashedUnderline, 0},
        {U' ', NamedColor::Foreground, NamedColor::Background, CF::LeadingWideCharSpacer | CF::TabStart, 0},
        {U'z', NamedColor::BrightWhite, NamedColor::Black, CF::WrapLine, 0},
    };
    const vt::LineView view{line.cells, line.extras};
    FrameBuilder builder(wire::FrameKind::History);
    builder.add_row(view, 0);
    builder.add_row(view, 1);
    const GridFrameTrailer trailer = make_trailer({3, 1, true}, vt::CursorShape::HollowBlock, 9, 0x12345678);
    const Frame f = decode(builder.finish(3, 1, 1ull << 40, -2, 9, trailer));

    EXPECT_EQ(f.kind, wire::FrameKind::History);
    EXPECT_EQ(f.flags, 3);
    EXPECT_EQ(f.seq, 1ull << 40);
    EXPECT_EQ(f.base_line, -2);
    EXPECT_EQ(f.trailer, trailer);
    std::set<wire::ColorTag> tags;
    for (const AttrDef& a : f.attrs) tags.insert({a.fg.tag, a.bg.tag});
    EXPECT_EQ(tags.size(), 6u);
    ASSERT_EQ(f.rows.size(), 2u);
    for (const Row& row : f.rows) {
        const wire::GridLine got = wire::build_line(f, row, 9);
        for (std::size_t x = 0; x < line.cells.size(); ++x) {
            const vt::Cell& c = line.cells[x];
            std::string text;
            wire::put_utf8(c.ch, text);
            if (const vt::CellExtra* e = view.extra(c))
                for (char32_t z : e->zero_width) wire::put_utf8(z, text);
            EXPECT_EQ(got.cells[x].text, text) << x;
            EXPECT_EQ(got.cells[x].attr, attr_from_cell(c, view.extra(c))) << x;
        }
    }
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
