/*
 * Checks that row_hash tells a line apart from the same line after each change in a table. One
 * base line is hashed first, then every table entry edits a copy of it and the copy's hash must
 * differ from the first. The edits reach the cells and also the extras that cells point to by
 * number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "session/grid/row_hash.h"

namespace vk::grid::test {
namespace {

using session::grid::row_hash;

TEST(RowHash, EveryVisiblePartOfACellChangesTheHash) {
    using namespace vt;
    Line base;
    base.cells.assign(8, Cell{});
    base.cells[2].ch = U'a';
    const LineView base_view{base.cells, base.extras};
    const std::uint64_t h = row_hash(base_view);
    // Hashing twice rules out a value that varies from call to call, which would pass every
    // inequality below.
    EXPECT_EQ(row_hash(base_view), h);

    struct Change {
        const char* what;
        std::function<void(Line&)> apply;
    };
    const Change changes[] = {
        {"character", [](Line& l) { l.cells[2].ch = U'b'; }},
        {"flags", [](Line& l) { l.cells[2].flags = CellFlags::Bold; }},
        {"wrap flag", [](Line& l) { l.cells[7].flags = CellFlags::WrapLine; }},
        {"space in another colour after the text", [](Line& l) { l.cells[6].fg = Color(NamedColor::Red); }},
        {"character moved", [](Line& l) { std::swap(l.cells[2], l.cells[3]); }},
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
    // Keeps the hash of the mark on cell 2 for comparison with the same mark on cell 3. The
    // "zero-width" entry must therefore stay ahead of "same extra on another cell" in the table.
    std::uint64_t zero_width_on_2 = 0;
    for (const Change& c : changes) {
        Line changed = base;
        c.apply(changed);
        const std::uint64_t hc = row_hash(LineView{changed.cells, changed.extras});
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
