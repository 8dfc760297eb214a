/*
 * Checks how match_scroll explains the step from one screen to the next as a range of lines moved
 * up. Screens are written as strings, one letter per line, and turned into made-up hashes, so no
 * terminal is needed. The first test expects an exact scroll or none; the second accepts whichever
 * scroll is found and replays it through source_line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/grid/scroll_match.h"

namespace vk::grid::test {
namespace {

using session::grid::match_scroll;
using wire::GridScroll;

// Differs from every letter's character code, so a blank line cannot equal a lettered one.
constexpr std::uint64_t kBlank = 0;

// One hash per letter of a screen, '.' for a blank line.
std::vector<std::uint64_t> lines(const std::string& screen) {
    std::vector<std::uint64_t> out;
    for (char c : screen) out.push_back(c == '.' ? kBlank : static_cast<std::uint64_t>(c));
    return out;
}

TEST(MatchScroll, FindsTheScrollThatSparesTheMostLines) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
        std::optional<GridScroll> scroll;
    };
    const Case cases[] = {
        {"one new line at the bottom", "abcdef", "bcdefg", GridScroll{0, 6, 1}},
        {"three new lines", "abcdef", "defghi", GridScroll{0, 6, 3}},
        {"cursor line left blank", "abcde.", "bcdef.", GridScroll{0, 5, 1}},
        {"beneath a header, above a footer", "HabcdF", "HbcdeF", GridScroll{1, 5, 1}},
        {"a line changed in the scrolled part", "abcdef", "bXdefg", GridScroll{0, 6, 1}},
        {"nothing moved", "abcdef", "abXdef", std::nullopt},
        {"the whole screen replaced", "abcdef", "ghijkl", std::nullopt},
        {"a screen cleared", "abcdef", "......", std::nullopt},
        {"one line moved, the rest new", "abcdef", "bXYZUV", GridScroll{0, 2, 1}},
        {"the range ends where the moved lines end", "abcdef", "bcdXYZ", GridScroll{0, 4, 1}},
        {"lines that only moved down", "abcdef", "Xabcde", std::nullopt},
        {"different heights", "abcdef", "bcdef", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match_scroll(lines(c.before), lines(c.after), kBlank), c.scroll);
    }
}

// A screen of one repeated line, as `yes` leaves it, has a match at every
// distance; what is found must still be right.
TEST(MatchScroll, RepeatedLinesGiveAScrollThatStillAddsUp) {
    const std::vector<std::uint64_t> before = lines("yyyyyyyy");
    const std::vector<std::uint64_t> after = lines("yyyyyyyz");
    const std::optional<GridScroll> s = match_scroll(before, after, kBlank);
    // Finding no scroll is accepted here, since only a reported one can misplace lines.
    if (!s) return;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::optional<std::size_t> from = session::grid::source_line(*s, i);
        const std::uint64_t held = from ? before[*from] : kBlank;
        // The last line, 'z', was nowhere on the old screen, so no scroll can supply it and it is
        // left out.
        if (i + 1 < after.size()) {
            EXPECT_EQ(held, after[i]) << "line " << i << " would need sending";
        }
    }
}

}  // namespace
}  // namespace vk::grid::test
