/*
 * Finds the cell width of a code point, cheapest test first: printable ASCII by comparison, the
 * rest of the first plane from a 64 KiB byte table, higher planes by binary search in range lists.
 * The table is filled from range lists on the first lookup that needs it and only read after that.
 */
#include "unicode/char_width.h"

#include <array>
#include <cstdint>

namespace vk::unicode {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

#include "unicode/char_width_tables.inc"

// The ranges must be sorted and must not overlap, or the halving can step past a match.
template <std::size_t N>
bool bisearch(char32_t cp, const Range (&table)[N]) {
    if (cp < table[0].first || cp > table[N - 1].last) return false;
    std::size_t lo = 0, hi = N - 1;
    while (lo <= hi) {
        std::size_t mid = (lo + hi) / 2;
        if (cp > table[mid].last)
            lo = mid + 1;
        else if (cp < table[mid].first) {
            // The indexes are unsigned: mid - 1 at 0 would wrap to a huge hi.
            if (mid == 0) return false;
            hi = mid - 1;
        } else
            return true;
    }
    return false;
}

using BmpTable = std::array<std::uint8_t, 0x10000>;

BmpTable build_table() {
    BmpTable t;
    t.fill(1);
    t[0] = 0;
    for (char32_t c = 1; c < 32; ++c) t[c] = 0;
    for (char32_t c = 127; c < 160; ++c) t[c] = 0;
    for (const Range& r : kZeroWidthBmp)
        for (char32_t c = r.first; c <= r.last; ++c) t[c] = 0;
    // Runs after the zero-width pass, so a code point in both lists would end up 2 wide.
    for (const Range& r : kWideBmp)
        for (char32_t c = r.first; c <= r.last; ++c) t[c] = 2;
    return t;
}

const BmpTable& bmp_table() {
    static const BmpTable table = build_table();
    return table;
}

}  // namespace

int wcwidth(char32_t cp) {
    if (cp < 32) return 0;
    if (cp <= 126) return 1;
    if (cp < 0x10000) return bmp_table()[cp];
    // The two lists share no code point; emoji, the most common characters
    // past the first plane, are found in the first search.
    if (bisearch(cp, kWideAstral)) return 2;
    if (bisearch(cp, kZeroWidthAstral)) return 0;
    return 1;
}

}  // namespace vk::unicode
