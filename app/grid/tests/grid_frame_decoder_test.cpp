// The decoder on frames written by the server's own encoder (the golden
// files, made by server/tests/grid/golden_frames_test.cpp, which describes
// each) and on every way a frame can be malformed.

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <string>
#include <vector>

#include "grid/grid_frame_decoder.h"
#include "grid_test_support.h"
#include "l10n/app_localizations.h"
#include "wire/frame_format.h"

namespace vk::grid {
namespace {

using wire::AttrDef;
using wire::ColorTag;
using wire::GridColor;
namespace CF = wire::CellFlags;

// Reads one fixture whole. A file that can't be opened records a failure but doesn't stop the
// test, so the caller goes on with an empty string. The size is passed explicitly because frames
// are full of zero bytes, at which a plain C string would end.
std::string golden(const char* name) {
    QFile f(QStringLiteral(VK_GRID_FIXTURES "/%1.bin").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no fixture " << name;
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Passed by address to the decoder, which words its error messages from it. The error tests also
// use the Japanese table.
const l10n::AppLocalizations& en = l10n::AppLocalizations::en();

// A named or indexed colour has its number in the first byte and zeros in the other two. The cast
// keeps the low 8 bits, so numbers must stay within 0 to 255.
GridColor named(int n) { return {ColorTag::Named, {static_cast<std::uint8_t>(n), 0, 0}}; }
GridColor indexed(int n) { return {ColorTag::Indexed, {static_cast<std::uint8_t>(n), 0, 0}}; }
GridColor rgb(int r, int g, int b) {
    return {ColorTag::Rgb, {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)}};
}
// These three carry no value of their own: the tag says it all, and the value bytes keep their
// initial state.
const GridColor fg{ColorTag::DefaultForeground};
const GridColor bg{ColorTag::DefaultBackground};
const GridColor cursor{ColorTag::Cursor};

// Builds an expected table entry. Fields it doesn't set, such as reserved, keep the values AttrDef
// starts with, and leaving out the underline means the frame must carry no underline colour.
AttrDef attr(GridColor f, GridColor b, std::uint32_t flags, std::optional<GridColor> underline = std::nullopt) {
    AttrDef a;
    a.fg = f;
    a.bg = b;
    a.flags = flags;
    a.underline = underline;
    return a;
}

// The parts of a run worth comparing, with equality, so that a whole row can be checked by one
// EXPECT_EQ.
struct RunView {
    std::uint8_t attr;
    std::uint64_t cells;
    std::string text;
    friend bool operator==(const RunView&, const RunView&) = default;
};
std::vector<RunView> runsOf(const wire::GridRow& row) {
    std::vector<RunView> out;
    for (const auto& r : row.runs) out.push_back({r.attr, r.cells, r.text});
    return out;
}

// A full frame whose runs use each table entry but the default once per row, so a slip in reading
// any entry's length would upset everything after it.
TEST(GridFrameDecoderGolden, EveryColourTagFlagRunAndTheTrailer) {
    const GridFrame f = decodeGridFrame(golden("every_cell_kind"), &en);
    EXPECT_EQ(f.kind, GridFrameKind::Full);
    EXPECT_EQ(f.flags, 0);
    EXPECT_EQ(f.epoch, 1u);
    EXPECT_EQ(f.seq, 7u);
    EXPECT_EQ(f.base_line, 0);
    EXPECT_EQ(f.columns, 10);
    // Order matters here: a run names its entry by position, so entry 0 is the default and the
    // runs below use 1 to 10.
    const std::vector<AttrDef> table = {
        AttrDef::default_attr(),
        attr(named(1), bg, CF::Bold | CF::Italic),
        attr(named(2), indexed(200), CF::Dim | CF::Underline),  // a dim named colour goes as its plain number
        attr(rgb(1, 2, 3), cursor, CF::Inverse | CF::Undercurl, rgb(7, 8, 9)),
        attr(fg, bg, CF::Hidden | CF::Strikeout | CF::DoubleUnderline),  // the bright foreground is the default
        attr(fg, bg, CF::DottedUnderline, indexed(99)),                  // and so is the dim foreground
        attr(fg, bg, CF::WideChar | CF::DashedUnderline),
        attr(fg, bg, CF::WideCharSpacer | CF::DashedUnderline),
        attr(fg, bg, CF::LeadingWideCharSpacer),
        attr(named(15), named(0), CF::WrapLine),
        attr(named(15), named(0), 0),
    };
    EXPECT_EQ(f.attrs, table);
    // Each run covers one cell however many bytes its text has: the second is "e" with a combining
    // accent, 3 bytes, and the fifth is 6 bytes. A wide character is one cell too, followed by its
    // spacer, which holds a blank and has an entry of its own.
    const std::vector<RunView> runs = {
        {1, 1, "a"}, {2, 1, "e\xcc\x81"}, {3, 1, "b"},      {4, 1, "c"}, {5, 1, "\xe2\x9d\xa4\xef\xb8\x8f"},
        {6, 1, "\xe4\xb8\x96"},           {7, 1, " "},       {8, 1, " "}, {9, 1, "z"}, {10, 1, "z"},
    };
    ASSERT_EQ(f.rows.size(), 2u);
    EXPECT_EQ(f.row_count, 2);
    EXPECT_EQ(f.rows[0].index, 0u);
    // The index comes from the frame and is not the position in the list: the second row sent is
    // screen row 2, and row 1 is absent.
    EXPECT_EQ(f.rows[1].index, 2u);
    for (const auto& row : f.rows) {
        EXPECT_EQ(row.start_column, 0);
        EXPECT_EQ(runsOf(row), runs);
    }
    EXPECT_EQ(f.trailer.cursor_column, 3);
    EXPECT_EQ(f.trailer.cursor_line, 1);
    EXPECT_TRUE(f.trailer.cursor_visible);
    EXPECT_EQ(f.trailer.cursor_shape, wire::CursorShape::Beam);
    EXPECT_EQ(f.trailer.mode, 0x12u);
    EXPECT_FALSE(f.replay_truncated());
    EXPECT_FALSE(f.alt_screen());
}

TEST(GridFrameDecoderGolden, FramesOfARealGrid) {
    {
        const GridFrame f = decodeGridFrame(golden("history_rows"), &en);
        EXPECT_EQ(f.kind, GridFrameKind::History);
        // The base line travels as an unsigned zigzag number, where odd values are negative: 5
        // gives -(5 + 1) / 2 = -3.
        EXPECT_EQ(f.base_line, -3);  // zigzag 5
        EXPECT_EQ(f.seq, 2u);
        ASSERT_EQ(f.rows.size(), 3u);
        // Rows stop at their last cell that is not a default blank.
        const char* texts[] = {"one", "two", "six"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.rows[i].index, i);
            EXPECT_EQ(runsOf(f.rows[i]), (std::vector<RunView>{{0, 3, texts[i]}}));
        }
    }
    {
        const GridFrame f = decodeGridFrame(golden("changed_row"), &en);
        EXPECT_EQ(f.kind, GridFrameKind::Rows);
        EXPECT_EQ(f.seq, 2u);
        // A frame of this kind carries just the rows that changed, here one, and its index tells
        // where it belongs.
        ASSERT_EQ(f.rows.size(), 1u);
        EXPECT_EQ(f.rows[0].index, 1u);
        EXPECT_EQ(runsOf(f.rows[0]), (std::vector<RunView>{{1, 2, "hi"}}));
        EXPECT_EQ(f.attrs.at(1), attr(named(1), bg, CF::Bold));
        EXPECT_EQ(f.trailer.cursor_column, 2);
        EXPECT_EQ(f.trailer.cursor_line, 1);
        EXPECT_FALSE(f.trailer.cursor_visible);
        EXPECT_EQ(f.trailer.cursor_shape, wire::CursorShape::Underline);
        // The mask leaves three bits to compare, so other mode bits may change without failing
        // this. Bits 1 and 4 must be set and bit 0 clear.
        EXPECT_EQ(f.trailer.mode & 0x13u, 0x12u);  // application cursor, bracketed paste, cursor hidden
    }
    {
        const GridFrame f = decodeGridFrame(golden("blank_screen"), &en);
        EXPECT_EQ(f.kind, GridFrameKind::Full);
        // Blank rows are not sent at all, so an empty row list is a valid full frame. The column
        // count still comes from the header.
        EXPECT_EQ(f.row_count, 0);
        EXPECT_TRUE(f.rows.empty());
        EXPECT_EQ(f.attrs, std::vector<AttrDef>{AttrDef::default_attr()});
        EXPECT_EQ(f.columns, 5);
    }
    {
        const GridFrame f = decodeGridFrame(golden("alternate_truncated"), &en);
        // Both low flag bits are set, 1 + 2 = 3, and each of the two accessors below must see its
        // own.
        EXPECT_EQ(f.flags, 3);
        EXPECT_TRUE(f.replay_truncated());
        EXPECT_TRUE(f.alt_screen());
        EXPECT_TRUE(f.trailer.mode & 0x1000u);
    }
    {
        // More distinct attributes than a table can name. It stops at 255 entries, ids 0 to 254,
        // and cells that find no room fall back to the default entry 0.
        const GridFrame f = decodeGridFrame(golden("table_overflow"), &en);
        ASSERT_EQ(f.attrs.size(), 255u);
        std::vector<int> ids;
        // Spreads the runs out to one id per cell, rows joined end to end, so that ids[n] belongs
        // to the nth cell. Cell 253 gets the last entry, 254, whose blue is 253; cells 254 and 299
        // get 0.
        for (const auto& row : f.rows)
            for (const auto& run : row.runs) ids.insert(ids.end(), run.cells, run.attr);
        ASSERT_GE(ids.size(), 300u);
        EXPECT_EQ(ids[253], 254);
        EXPECT_EQ(ids[254], 0);
        EXPECT_EQ(ids[299], 0);
        EXPECT_EQ(f.attrs[254].fg, rgb(0, 0, 253));
    }
    {
        const GridFrame f = decodeGridFrame(golden("multibyte_text"), &en);
        ASSERT_EQ(f.rows.size(), 1u);
        std::string text;
        std::uint64_t cells = 0;
        for (const auto& run : f.rows[0].runs) {
            text += run.text;
            cells += run.cells;
        }
        EXPECT_EQ(cells, 8u);  // the four blank cells after the text are left out
        // A search from position 0 that must match at 0 tests for a prefix. Three wide characters
        // with their spacers take 6 cells, the accented letter and the heart one each, which makes
        // the 8 above.
        EXPECT_EQ(text.rfind("\xe6\x97\xa5 \xe6\x9c\xac \xe8\xaa\x9e e\xcc\x81\xe2\x9d\xa4\xef\xb8\x8f", 0), 0u) << text;
    }
}

// Hand-made frames for what the server never writes.
std::string header(std::uint8_t kind, std::uint32_t baseLine, std::uint16_t rows) {
    std::string b;
    b += static_cast<char>(kind);
    b += '\0';
    b += std::string("\x01\x00\x00\x00", 4);
    b += std::string("\x09\x00\x00\x00\x00\x00\x00\x00", 8);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((baseLine >> (8 * i)) & 0xff);
    b += static_cast<char>(rows & 0xff);
    b += static_cast<char>(rows >> 8);
    b += std::string("\x04\x00\x00\x00", 4);  // 4 columns, reserved
    return b;
}
// Byte 4 is the cursor's visible flag, and the last four are the mode, 0x10. The default entry
// below is two colour tags, four bytes of flags, then the underline and reserved markers, both 0
// so that nothing follows them.
const std::string kTrailer("\x01\x00\x02\x00\x01\x00\x00\x00\x10\x00\x00\x00", 12);
const std::string kDefaultEntry("\x03\x04\x00\x00\x00\x00\x00\x00", 8);

TEST(GridFrameDecoderHand, FieldsTheServerNeverWrites) {
    // Kind 4 with no rows, base lines decoded from zigzag.
    for (const auto& [wireValue, line] : std::vector<std::pair<std::uint32_t, int>>{{5, -3}, {4, 2}, {0, 0}}) {
        const GridFrame f = decodeGridFrame(header(4, wireValue, 0) + '\x01' + kDefaultEntry + kTrailer, &en);
        EXPECT_EQ(f.kind, GridFrameKind::StateOnly);
        EXPECT_TRUE(f.rows.empty());
        EXPECT_EQ(f.base_line, line) << wireValue;
        EXPECT_EQ(f.trailer.mode, 0x10u);
    }
    // No table at all gives the default entry; bytes after the trailer are ignored.
    EXPECT_EQ(decodeGridFrame(header(1, 0, 0) + '\0' + kTrailer + "junk", &en).attrs,
              std::vector<AttrDef>{AttrDef::default_attr()});
    // Underline marker 2: no colour follows, the next byte is the reserved
    // marker; reserved marker 1 reads a u16.
    const GridFrame m =
        decodeGridFrame(header(1, 0, 0) + '\x01' + std::string("\x03\x04\x00\x00\x00\x00\x02\x01\x34\x12", 10) + kTrailer, &en);
    ASSERT_EQ(m.attrs.size(), 1u);
    EXPECT_FALSE(m.attrs[0].underline);
    EXPECT_EQ(m.attrs[0].reserved, 0x1234);
    // A run whose bytes are not UTF-8 comes back with replacement characters.
    const GridFrame u = decodeGridFrame(
        header(2, 0, 1) + '\x01' + kDefaultEntry + std::string("\x00\x00\x00\x01\x00" "\x00\x04\x03" "a\xff\xc3", 11) + kTrailer, &en);
    // Both stray bytes, 0xff and the cut-off 0xc3, turn into a replacement character each, and the
    // "a" before them survives.
    EXPECT_EQ(u.rows.at(0).runs.at(0).text, "a\xef\xbf\xbd\xef\xbf\xbd");
    // Visible is 1 only.
    std::string t = kTrailer;
    t[4] = 2;
    EXPECT_FALSE(decodeGridFrame(header(1, 0, 0) + '\x01' + kDefaultEntry + t, &en).trailer.cursor_visible);
}

// Gives the message of the decoding error, or "(decoded)" if there was none, so a frame wrongly
// accepted shows up as a plain mismatch. On the way it checks that text() and what() carry the
// same message behind a prefix that isn't translated.
QString messageOf(const std::string& bytes, const l10n::AppLocalizations& l10n) {
    try {
        decodeGridFrame(bytes, &l10n);
    } catch (const GridDecodeException& e) {
        EXPECT_EQ(e.text(), QStringLiteral("GridDecodeException: ") + e.message());
        EXPECT_EQ(QString::fromUtf8(e.what()), e.text());
        return e.message();
    }
    return QStringLiteral("(decoded)");
}

TEST(GridFrameDecoderErrors, EveryMalformedFrameInBothLanguages) {
    // A valid frame of 54 bytes: header 24, entry count 1, entry 8, row 9, trailer 12. The "a"
    // stands in a literal of its own because it is a hex digit, and "\x01a" would be read as one
    // escape.
    const std::string ok = header(2, 0, 1) + '\x01' + kDefaultEntry + std::string("\x00\x00\x00\x01\x00" "\x00\x04\x01" "a", 9) + kTrailer;
    std::string badTag = ok;
    // Offset 25 is the 24 header bytes plus the entry count.
    badTag[25] = '\x06';  // the first entry's foreground tag
    // Ten bytes with the continuation bit set promise more than 70 bits, past what 64 can hold.
    // The trailer follows so that the frame doesn't end first and fail as cut short.
    std::string longVarint = header(2, 0, 1) + '\x01' + kDefaultEntry + std::string(10, '\x80') + '\x01' + kTrailer;
    std::string badKind = ok;
    badKind[0] = '\x06';
    // The kind is judged as soon as its byte is read: a lone 0 is an unknown kind, while a lone 1
    // passes and fails at the next read, at offset 1.
    const struct {
        std::string bytes;
        const char* en;
        const char* ja;
    } cases[] = {
        {"", "Empty frame", "空のフレーム"},
        {std::string(1, '\0'), "Unknown frame kind: 0", "未知のフレーム種別: 0"},
        {badKind, "Unknown frame kind: 6", "未知のフレーム種別: 6"},
        {badTag, "Unknown color tag: 6", "未知の色タグ: 6"},
        {longVarint, "varint is too long", "varint が長すぎる"},
        // Ends inside the trailer: the mode's read began 4 bytes before the end.
        {ok.substr(0, ok.size() - 2), "Frame is cut short (off=50, need=4, len=52)",
         "フレームが途中で切れている (off=50, need=4, len=52)"},
        {std::string("\x01", 1), "Frame is cut short (off=1, need=1, len=1)",
         "フレームが途中で切れている (off=1, need=1, len=1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf(c.bytes, en), QString::fromUtf8(c.en));
        EXPECT_EQ(messageOf(c.bytes, l10n::AppLocalizations::ja()), QString::fromUtf8(c.ja));
    }
}

TEST(GridFrameDecoderErrors, EveryCutOfEveryGoldenFrameIsCutShort) {
    for (const char* name : {"every_cell_kind", "history_rows", "changed_row", "blank_screen", "alternate_truncated",
                             "table_overflow", "multibyte_text"}) {
        const std::string bytes = golden(name);
        // Starts at 1 because no bytes at all has a message of its own, and stops before the full
        // length, which decodes. A missing fixture gives no turns here, but golden() has already
        // recorded the failure.
        for (std::size_t n = 1; n < bytes.size(); ++n)
            EXPECT_TRUE(messageOf(bytes.substr(0, n), en).startsWith(QStringLiteral("Frame is cut short")))
                << name << " cut at " << n;
    }
}

TEST(GridFrameDecoder, KindNamesForTheDebugLine) {
    // The names are fixed text and don't all follow the enumerators: Full prints as fullSnapshot
    // and History as scrollback.
    EXPECT_EQ(gridFrameKindName(GridFrameKind::Full), QStringLiteral("GridFrameKind.fullSnapshot"));
    EXPECT_EQ(gridFrameKindName(GridFrameKind::Rows), QStringLiteral("GridFrameKind.rows"));
    EXPECT_EQ(gridFrameKindName(GridFrameKind::History), QStringLiteral("GridFrameKind.scrollback"));
    EXPECT_EQ(gridFrameKindName(GridFrameKind::StateOnly), QStringLiteral("GridFrameKind.stateOnly"));
    EXPECT_EQ(gridFrameKindName(GridFrameKind::ScrolledRows), QStringLiteral("GridFrameKind.scrolledRows"));
}

}  // namespace
}  // namespace vk::grid
