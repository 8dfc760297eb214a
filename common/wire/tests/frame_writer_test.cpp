/*
 * Byte-level checks of the frame writing functions, then round trips through the decoder. The
 * first test compares output with fixed hex strings, which pins the wire layout itself. The second
 * builds frames by hand in wire order, kind byte, header, attribute count, entries and trailer,
 * and compares what decode_grid_frame returns with the values put in. A round trip alone would
 * miss a change made alike on both sides, so the fixed bytes matter as well.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "test_bytes.h"
#include "wire/frame_decoder.h"
#include "wire/frame_writer.h"

namespace vk::wire::test {
namespace {

// A varint holds seven bits a byte, lowest first, with the top bit set while more follow: 300 is
// 0x12c, so 0x2c with the top bit gives ac, and the remaining 2 gives 02. The largest 64-bit value
// needs ten bytes, nine of seven bits and one for the last bit.
TEST(FrameWriter, VarintZigzagAndHeader) {
    const struct {
        std::uint64_t value;
        const char* bytes;
    } varints[] = {
        {0, "00"}, {127, "7f"}, {128, "8001"}, {300, "ac02"},
        {std::numeric_limits<std::uint64_t>::max(), "ffffffffffffffffff01"},
    };
    for (const auto& c : varints) {
        std::string out;
        put_varint(c.value, out);
        EXPECT_EQ(out, hex(c.bytes)) << c.value;
    }

    // Zigzag maps n to 2n, and a negative n to -2n - 1, so -3 becomes 5 and small negative numbers
    // stay small. The two limits show that the whole 32-bit range fits without overflow.
    const struct {
        std::int32_t n;
        std::uint32_t z;
    } zigzags[] = {
        {0, 0}, {-1, 1}, {1, 2}, {-3, 5}, {2, 4},
        {std::numeric_limits<std::int32_t>::max(), 0xfffffffeu},
        {std::numeric_limits<std::int32_t>::min(), 0xffffffffu},
    };
    for (const auto& c : zigzags) {
        EXPECT_EQ(zigzag(c.n), c.z) << c.n;
        EXPECT_EQ(unzigzag(c.z), c.n) << c.n;
    }

    std::string out;
    // Fixed-width fields go out lowest byte first, and the base line -3 appears as its zigzag
    // value 5.
    put_header(0x3, 1, 0x0102030405060708ull, -3, 2, 80, 0, out);
    EXPECT_EQ(out, hex("03 01000000 0807060504030201 05000000 0200 5000 0000"));
    // The writer's 23 bytes leave out the kind byte, which the caller puts down first; with it the
    // header is 24 bytes.
    EXPECT_EQ(out.size() + 1, kHeaderSize);
}

// What the writer puts down the decoder gives back, the parts the server
// never writes (a reserved value, other cursor shapes) included.
TEST(FrameWriter, DecoderReadsBackEveryEntryAndTheTrailer) {
    AttrDef plain;
    AttrDef full;
    full.fg = {ColorTag::Rgb, {1, 2, 3}};
    full.bg = {ColorTag::Cursor, {}};
    full.flags = CellFlags::Mask;
    full.underline = GridColor{ColorTag::Named, {15, 0, 0}};
    full.reserved = 0xbeef;
    AttrDef indexed;
    indexed.fg = {ColorTag::Indexed, {255, 0, 0}};
    indexed.reserved = 0;
    const GridFrameTrailer trailer{65535, 9, false, CursorShape::Hidden, 7, 0xffffffffu};

    std::string frame(1, static_cast<char>(FrameKind::StateOnly));
    put_header(0, 2, 3, std::numeric_limits<std::int32_t>::min(), 0, 65535, 0, frame);
    // The number of entries that follow; it must match the loop below, or the decoder would take
    // trailer bytes for entries or the reverse.
    frame.push_back(3);
    for (const AttrDef& d : {plain, full, indexed}) d.encode(frame);
    encode_trailer(trailer, frame);

    const GridFrame f = decode_grid_frame(frame);
    EXPECT_EQ(f.epoch, 2u);
    EXPECT_EQ(f.seq, 3u);
    EXPECT_EQ(f.base_line, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(f.columns, 65535);
    EXPECT_EQ(f.attrs, (std::vector<AttrDef>{plain, full, indexed}));
    EXPECT_EQ(f.trailer, trailer);
    // Zero here means the decoder used exactly as many bytes as the writer put down.
    EXPECT_EQ(f.trailing_bytes, 0u);

    // The compact kind carries the same values; its entry 0 is implied, and
    // an entry writes flags and marker only when it has them.
    AttrDef bold;
    bold.bg = {ColorTag::Named, {4, 0, 0}};
    bold.flags = CellFlags::Bold;
    AttrDef underlined;
    underlined.underline = GridColor{ColorTag::Indexed, {9, 0, 0}};
    std::string entry;
    bold.encode_compact(entry);
    EXPECT_EQ(entry, hex("43 04 02"));
    for (const GridScroll scroll : {GridScroll{}, GridScroll{65535, 65535, 65535}}) {
        std::string compact(1, static_cast<char>(FrameKind::ScrolledRows));
        put_compact_header(0xff, std::numeric_limits<std::uint64_t>::max(), 65535, 0, scroll, compact);
        // Four entries are written but five come back: the default attribute takes id 0 without
        // being sent, so the first written entry has id 1.
        compact.push_back(4);
        for (const AttrDef& d : {full, indexed, bold, underlined}) d.encode_compact(compact);
        encode_compact_trailer(trailer, compact);
        const GridFrame c = decode_grid_frame(compact);
        EXPECT_EQ(c.flags, 0xff);
        // put_compact_header takes no epoch, so the decoder fills in the constant.
        EXPECT_EQ(c.epoch, kEpoch);
        EXPECT_EQ(c.seq, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(c.columns, 65535);
        EXPECT_EQ(c.scroll, scroll);
        EXPECT_EQ(c.attrs, (std::vector<AttrDef>{plain, full, indexed, bold, underlined}));
        EXPECT_EQ(c.trailer, trailer);
        EXPECT_EQ(c.trailing_bytes, 0u);
    }
}

}  // namespace
}  // namespace vk::wire::test
