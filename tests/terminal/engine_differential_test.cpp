#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client_screen.h"
#include "screen_cases.h"
#include "vt_screen.h"

namespace vk::terminal_tests {
namespace {

// The pieces random output is built from: text of every width, the controls,
// and the ESC, CSI, OSC and DCS sequences programs write. Replies to queries
// go back to the program and are not compared, only what the screen shows.
// clang-format off
const char* const kPieces[] = {
    // Text: ASCII, precomposed accents, wide CJK and emoji.
    "a", "hello ", "x", "0123456789", " ", "~", "\xc3\xa9", "\xe2\x82\xac", "\xc2\xa0",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe7\x95\x8c", "\xed\x95\x9c", "\xf0\x9f\x98\x80", "\xef\xbc\xa1",
    // Controls.
    "\r", "\n", "\r\n", "\b", "\t", "\a", "\x0b", "\x0c", "\x0e", "\x0f",
    // ESC sequences.
    "\x1b" "7", "\x1b" "8", "\x1b" "D", "\x1b" "E", "\x1b" "M", "\x1b" "H", "\x1b(0", "\x1b(B", "\x1b)0",
    "\x1b=", "\x1b>", "\x1b" "c", "\x1b%G", "\x1b#8", "\x1b(A", "\x1b*0", "\x1b+A", "\x1bn", "\x1bo",
    // Cursor movement.
    "\x1b[A", "\x1b[2A", "\x1b[B", "\x1b[3B", "\x1b[C", "\x1b[4C", "\x1b[D", "\x1b[2D", "\x1b[0C",
    "\x1b[E", "\x1b[2F", "\x1b[G", "\x1b[5G", "\x1b[H", "\x1b[2;3H", "\x1b[3H", "\x1b[;4H", "\x1b[9;99H",
    "\x1b[2;2f", "\x1b[d", "\x1b[3d", "\x1b[s", "\x1b[u", "\x1b[Z", "\x1b[2I", "\x1b[5`", "\x1b[2a", "\x1b[2e", "\x1b[9e", "\x1b[0e",
    // Erasing and editing.
    "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J", "\x1b[@", "\x1b[3@",
    "\x1b[P", "\x1b[2P", "\x1b[X", "\x1b[3X", "\x1b[L", "\x1b[2M", "\x1b[S", "\x1b[2T", "\x1b[3b",
    "\x1b[0@", "\x1b[0P", "\x1b[0X", "\x1b[0L", "\x1b[0M", "\x1b[0S", "\x1b[0T",
    "\x1b[2 @", "\x1b[ A", "\x1b['}", "\x1b[2'~", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?J", "\x1b[?1K", "\x1b[?2J",
    // Margins, modes, screens.
    "\x1b[2;4r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[?25l", "\x1b[?25h",
    "\x1b[?1049h", "\x1b[?1049l", "\x1b[?47h", "\x1b[?47l", "\x1b[?1047h", "\x1b[?1047l", "\x1b[?1048h",
    "\x1b[?1048l", "\x1b[?1h", "\x1b[?1000h", "\x1b[?1006h", "\x1b[?1000l", "\x1b[?2004h", "\x1b[20h",
    "\x1b[20l", "\x1b[3g", "\x1b[g", "\x1b[2g", "\x1b[2;4;1r", "\x1b[4h", "\x1b[4l", "\x1b[!p", "\xc2\x9b" "2J",
    "\x1b[1\x18" "2J", "\x1b[?5h", "\x1b[?5l",
    // Attributes.
    "\x1b[m", "\x1b[5m", "\x1b[1;31m", "\x1b[38;5;196m", "\x1b[48;2;1;2;3m", "\x1b[4:3m", "\x1b[7m", "\x1b[0m",
    // Queries and settings with prefixes or intermediates.
    "\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[5n", "\x1b[18t", "\x1b[2 q", "\x1b[>1u", "\x1b[<u", "\x1b[?u",
    "\x1b[?2026h", "\x1b[?2026l",
    // OSC: titles, hyperlinks, clipboard, colour queries, shell marks.
    "\x1b]0;title\a", "\x1b]2;t\x1b\\", "\x1b]8;;http://example.invalid/\x1b\\", "\x1b]8;;\x1b\\",
    "\x1b]52;c;aGk=\a", "\x1b]10;?\a", "\x1b]133;A\a",
    // DCS and the other strings.
    "\x1bP$qm\x1b\\", "\x1bP+q544e\x1b\\", "\x1bPq#0;2;0;0;0#0!10~\x1b\\", "\x1b_Gi=1;AAAA\x1b\\",
    "\x1b^note\x1b\\",
};
// clang-format on

// Text with zero-width characters (combining marks, selectors, joiners), each
// right after a character it joins. None with a wide character on one column,
// where it never fits.
// A mark whose character was not printed can land on a blank cell the
// program never wrote, which the server engine does not yet handle safely
// when that row is cleared (reported; not what this test is about).
const char* const kJoiningPieces[] = {
    "e\xcc\x81", "a\xcc\x88\xcc\xa3", "\xe2\x9a\xa0\xef\xb8\x8f", "b\xe2\x80\x8b", "x\xe2\x80\x8d",
};
const char* const kWideJoiningPieces[] = {
    "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
    "\xe7\x95\x8c\xcc\x81",
};

// Output whose screens still differ between the two engines, each with the
// reason the client keeps its behaviour. It stays out of the random output
// (its effects would hide every other difference), and each must still
// differ: one that no longer does has to leave the list.
struct AllowedDifference {
    const char* input;
    int columns;
    int rows;
    const char* reason;
};
const std::vector<AllowedDifference> kAllowed = {};

struct Size {
    int columns;
    int rows;
};
constexpr Size kSizes[] = {{80, 24}, {20, 6}, {10, 4}, {5, 3}, {2, 2}, {1, 3}};

using Stream = std::vector<const char*>;

std::string join(const Stream& pieces) {
    std::string out;
    for (const char* p : pieces) out += p;
    return out;
}

// Random output: any piece, but wide joining text only where it fits (above).
Stream randomStream(std::mt19937& random, std::size_t length, int columns) {
    constexpr std::size_t kNarrow = std::size(kPieces) + std::size(kJoiningPieces);
    std::uniform_int_distribution<std::size_t> pick(0, kNarrow + std::size(kWideJoiningPieces) - 1);
    Stream out;
    while (out.size() < length) {
        const std::size_t i = pick(random);
        const bool joining = i >= std::size(kPieces);
        const bool wide = i >= kNarrow;
        if (wide && columns < 2) continue;
        const char* p = wide      ? kWideJoiningPieces[i - kNarrow]
                        : joining ? kJoiningPieces[i - std::size(kPieces)]
                                  : kPieces[i];
        out.push_back(p);
    }
    return out;
}

// What the screen shows; each engine answers some queries as itself.
Screen shown(Screen s) {
    s.replies.clear();
    return s;
}

bool differs(const Stream& pieces, Size size) {
    const std::string bytes = join(pieces);
    return shown(runClient(size.columns, size.rows, bytes)) != shown(runVt(size.columns, size.rows, bytes));
}

// The shortest prefix that differs, then every piece whose removal keeps the
// difference gone: what is left shows the difference and little else.
Stream shrink(Stream pieces, Size size) {
    std::size_t n = 1;
    while (n < pieces.size()) {
        if (differs(Stream(pieces.begin(), pieces.begin() + static_cast<long>(n)), size)) break;
        ++n;
    }
    pieces.resize(n);
    for (std::size_t i = pieces.size(); i-- > 0;) {
        Stream fewer = pieces;
        fewer.erase(fewer.begin() + static_cast<long>(i));
        if (!fewer.empty() && differs(fewer, size)) pieces = std::move(fewer);
    }
    return pieces;
}

std::uint32_t seed() {
    // A fixed seed for CI; VELKARO_DIFF_SEED explores others.
    if (const char* s = std::getenv("VELKARO_DIFF_SEED")) return static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10));
    return 20240617;
}

TEST(EngineDifferential, ScreenCasesGiveTheSameScreenOnBothEngines) {
    const auto cases = loadScreenCases(VK_SCREEN_CASES);
    ASSERT_FALSE(cases.empty());
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Screen server = c.asChecked(runVt(c.columns, c.rows, c.input, c.expected.styles));
        const Screen client = c.asChecked(runClient(c.columns, c.rows, c.input, c.expected.styles));
        EXPECT_EQ(client, server) << describeDifference(server, client, "server", "client");
        EXPECT_EQ(server, c.expected) << describeDifference(c.expected, server, "expected", "server");
    }
}

TEST(EngineDifferential, RandomOutputGivesTheSameScreenOnBothEngines) {
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> length(1, 120);
    std::uniform_int_distribution<std::size_t> sizeIndex(0, std::size(kSizes) - 1);
    std::set<std::string> reported;
    int failures = 0;
    for (int stream = 0; stream < 400; ++stream) {
        const Size size = kSizes[sizeIndex(random)];
        const Stream pieces = randomStream(random, length(random), size.columns);
        if (!differs(pieces, size)) continue;
        ++failures;
        const Stream small = shrink(pieces, size);
        const std::string bytes = join(small);
        if (!reported.insert(bytes).second || reported.size() > 12) continue;
        ADD_FAILURE() << "stream " << stream << " at " << size.columns << "x" << size.rows << ": \"" << escape(bytes)
                      << "\"\n"
                      << describeDifference(shown(runVt(size.columns, size.rows, bytes)),
                                            shown(runClient(size.columns, size.rows, bytes)), "server", "client");
    }
    EXPECT_EQ(failures, 0) << "streams whose screens differ (seed " << seed() << ")";
}

TEST(EngineDifferential, EachAllowedDifferenceStillDiffers) {
    for (const AllowedDifference& a : kAllowed) {
        const Screen server = shown(runVt(a.columns, a.rows, a.input));
        const Screen client = shown(runClient(a.columns, a.rows, a.input));
        EXPECT_NE(client, server) << "\"" << escape(a.input) << "\" no longer differs (" << a.reason
                                  << "): take it off the list and put its pieces back";
    }
}

}  // namespace
}  // namespace vk::terminal_tests
