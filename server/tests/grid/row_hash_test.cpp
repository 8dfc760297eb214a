#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "session/grid/row_hash.h"

namespace vk::grid::test {
namespace {

using session::grid::row_hash;
using session::grid::siphash;

TEST(SipHash, ReferenceVectorsOfTheTwoFourVariant) {
    // Key 00 01 .. 0f, message 00 01 .. (n-1): the published test vectors.
    unsigned char key[16], msg[64];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 64; ++i) msg[i] = static_cast<unsigned char>(i);
    std::uint64_t k0 = 0, k1 = 0;
    for (int i = 7; i >= 0; --i) {
        k0 = k0 << 8 | key[i];
        k1 = k1 << 8 | key[i + 8];
    }
    EXPECT_EQ((siphash<2, 4>(msg, 0, k0, k1)), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ((siphash<2, 4>(msg, 8, k0, k1)), 0x93f5f5799a932462ull);
    EXPECT_EQ((siphash<2, 4>(msg, 15, k0, k1)), 0xa129ca6149be45e5ull);
}

TEST(RowHash, EveryVisiblePartOfACellChangesTheHash) {
    using namespace vt;
    Line base;
    base.cells.assign(8, Cell{});
    base.cells[2].ch = U'a';
    std::string scratch;
    const LineView base_view{base.cells, base.extras};
    const std::uint64_t h = row_hash(base_view, scratch);
    EXPECT_EQ(row_hash(base_view, scratch), h);

    struct Change {
        const char* what;
        std::function<void(Line&)> apply;
    };
    const Change changes[] = {
        {"character", [](Line& l) { l.cells[2].ch = U'b'; }},
        {"flags", [](Line& l) { l.cells[2].flags = CellFlags::Bold; }},
        {"wrap flag", [](Line& l) { l.cells[7].flags = CellFlags::WrapLine; }},
        {"foreground", [](Line& l) { l.cells[2].fg = Color::indexed(1); }},
        {"background", [](Line& l) { l.cells[5].bg = Color::rgb(0, 0, 1); }},
        {"zero-width", [](Line& l) {
             l.extras.push_back({U"\u0301", std::nullopt});
             l.cells[2].extra = 1;
         }},
        {"underline colour", [](Line& l) {
             l.extras.push_back({U"", Color(NamedColor::Red)});
             l.cells[2].extra = 1;
         }},
        {"same extra on another cell", [](Line& l) {
             l.extras.push_back({U"\u0301", std::nullopt});
             l.cells[3].extra = 1;
         }},
    };
    std::uint64_t zero_width_on_2 = 0;
    for (const Change& c : changes) {
        Line changed = base;
        c.apply(changed);
        const std::uint64_t hc = row_hash(LineView{changed.cells, changed.extras}, scratch);
        EXPECT_NE(hc, h) << c.what;
        if (std::string(c.what) == "zero-width") {
            zero_width_on_2 = hc;
        } else if (std::string(c.what) == "same extra on another cell") {
            EXPECT_NE(hc, zero_width_on_2);
        }
    }
}

}  // namespace
}  // namespace vk::grid::test
