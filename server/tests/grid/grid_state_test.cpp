#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/channels/broadcast.h"
#include "frame_reader.h"
#include "session/grid/grid_state.h"
#include "test_util.h"
#include "wire/terminal_modes.h"

namespace vk::grid::test {
namespace {

using session::grid::GridFramePtr;
using session::grid::GridState;
using session::grid::SearchMatch;

constexpr std::int64_t kMinI32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

std::vector<std::int32_t> lines_of(const Frame& f) {
    std::vector<std::int32_t> out;
    for (const Row& r : f.rows) out.push_back(f.base_line + static_cast<std::int32_t>(r.index));
    return out;
}

std::string row_text(const Row& r) {
    std::string out;
    for (const Run& run : r.runs) out += run.text;
    return out;
}

// A grid of 10x3 whose first damage frame (the initial full one) is taken.
struct Watched {
    std::unique_ptr<GridState> grid = quiet_grid(10, 3);
    Watched() { grid->damage_frame(); }
    std::optional<Frame> next() {
        const GridFramePtr f = grid->damage_frame();
        if (!f) return std::nullopt;
        return decode(f->bytes);
    }
};

TEST(GridDamage, FirstFrameIsFullAndUnchangedScreenGivesNothing) {
    auto grid = quiet_grid(10, 3);
    const GridFramePtr first = grid->damage_frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(decode(first->bytes).kind, wire::FrameKind::Full);
    EXPECT_EQ(first->seq, 1u);
    EXPECT_FALSE(grid->damage_frame());
    EXPECT_EQ(grid->seq(), 1u);
}

TEST(GridDamage, ChangedRowsOnlyAndOutputThatChangesNothingSendsNothing) {
    Watched w;
    w.grid->advance("\x1b[2;1Hab");
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Rows);
    EXPECT_EQ(lines_of(*f), std::vector<std::int32_t>{1});
    EXPECT_EQ(row_text(f->rows[0]), "ab");

    // The same characters over themselves, with the cursor back where it was.
    w.grid->advance("\x1b[2;1Hab");
    EXPECT_FALSE(w.next());
    // Attributes that are set and reset without printing.
    w.grid->advance("\x1b[1m\x1b[0m");
    EXPECT_FALSE(w.next());
}

// The compact form goes out for a change whether or not the screen scrolled,
// and is built only while a client that reads it watches.
TEST(GridDamage, CompactFormIsBuiltWhileAScrollWatcherLives) {
    Watched w;
    w.grid->advance("\x1b[2;1Hab");
    EXPECT_TRUE(w.grid->damage_frame()->scrolled.empty());
    {
        const GridState::ScrollWatch watch(*w.grid);
        w.grid->advance("\x1b[1;1Hcd");
        GridFramePtr f = w.grid->damage_frame();
        Frame compact = decode(f->scrolled);
        EXPECT_EQ(compact.kind, wire::FrameKind::ScrolledRows);
        EXPECT_EQ(compact.scroll, wire::GridScroll{});
        EXPECT_EQ(lines_of(compact), lines_of(decode(f->bytes)));
        EXPECT_LT(f->scrolled.size(), f->bytes.size());

        w.grid->advance("\x1b[3;1Hef\r\n");
        f = w.grid->damage_frame();
        compact = decode(f->scrolled);
        EXPECT_EQ(compact.scroll, (wire::GridScroll{0, 2, 1}));
        EXPECT_EQ(lines_of(compact), std::vector<std::int32_t>{1});
        EXPECT_EQ(lines_of(decode(f->bytes)), (std::vector<std::int32_t>{0, 1}));
    }
    w.grid->advance("gh\r\n");
    EXPECT_TRUE(w.grid->damage_frame()->scrolled.empty());
}

// A line that a frame caught half written goes on from where that frame
// left it, also when the screen scrolled it up since; a line that changed
// before its old end goes whole.
TEST(GridDamage, CompactFormSendsALineThatGrewFromItsOldEnd) {
    Watched w;
    const GridState::ScrollWatch watch(*w.grid);
    w.grid->advance("a\r\nb\r\nc");
    w.grid->damage_frame();
    w.grid->advance("de\r\nf");
    GridFramePtr f = w.grid->damage_frame();
    Frame compact = decode(f->scrolled);
    EXPECT_EQ(compact.scroll, (wire::GridScroll{0, 3, 1}));
    ASSERT_EQ(lines_of(compact), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(compact.rows[0].start_column, 1);
    EXPECT_EQ(row_text(compact.rows[0]), "de");
    EXPECT_EQ(compact.rows[1].start_column, 0);
    EXPECT_EQ(row_text(compact.rows[1]), "f");

    w.grid->advance("\rgh");
    compact = decode(w.grid->damage_frame()->scrolled);
    ASSERT_EQ(compact.rows.size(), 1u);
    EXPECT_EQ(compact.rows[0].start_column, 0);
    EXPECT_EQ(row_text(compact.rows[0]), "gh");
}

TEST(GridDamage, CursorOrModeChangeAloneSendsARowlessFrame) {
    Watched w;
    w.grid->advance("\x1b[3;5H");
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Rows);
    EXPECT_TRUE(f->rows.empty());
    EXPECT_EQ(f->trailer.cursor_column, 4);
    EXPECT_EQ(f->trailer.cursor_line, 2);

    w.grid->advance("\x1b[?2004h");
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->rows.empty());
    EXPECT_TRUE(f->trailer.mode & 0x10);

    // The bits a client's key encoder reads come in the frame too.
    w.grid->advance("\x1b=\x1b[20h");
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->rows.empty());
    EXPECT_TRUE(f->trailer.mode & wire::TerminalModeBits::AppKeypad);
    EXPECT_TRUE(f->trailer.mode & wire::TerminalModeBits::LineFeedNewLine);

    w.grid->advance("\x1b[?25l");
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->trailer.cursor_visible);
    EXPECT_FALSE(w.next());

    // Showing the screen inverted and back changes no cell of a row that
    // holds text: the mode word alone carries it.
    w.grid->advance("abc");
    ASSERT_TRUE(w.next());
    for (const bool on : {true, false}) {
        w.grid->advance(on ? "\x1b[?5h" : "\x1b[?5l");
        f = w.next();
        ASSERT_TRUE(f) << on;
        EXPECT_TRUE(f->rows.empty()) << on;
        EXPECT_EQ((f->trailer.mode & wire::TerminalModeBits::ReverseVideo) != 0, on);
    }
    EXPECT_FALSE(w.next());
}

TEST(GridDamage, ResizeForcesAFullFrameEvenWithoutChange) {
    Watched w;
    w.grid->advance("hello");
    ASSERT_TRUE(w.next());
    w.grid->resize(12, 4);
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Full);
    EXPECT_EQ(f->columns, 12);
    EXPECT_FALSE(w.next());

    // A resize to the same size still asks for a full frame.
    w.grid->resize(12, 4);
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Full);
}

TEST(GridDamage, ZeroWidthAndUnderlineColourChangesAreSent) {
    Watched w;
    w.grid->advance("e");
    ASSERT_TRUE(w.next());
    w.grid->advance("\xcc\x81");  // a combining acute on the same cell
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(row_text(f->rows.at(0)), "e\xcc\x81");

    w.grid->advance("\x1b[2;1H\x1b[4;58;5;1mu\x1b[2;1H\x1b[4;58;5;2mu\x1b[0m");
    f = w.next();
    ASSERT_TRUE(f);
    w.grid->advance("\x1b[2;1H\x1b[4;58;5;3mu\x1b[0m");
    f = w.next();
    ASSERT_TRUE(f);
    ASSERT_EQ(lines_of(*f), std::vector<std::int32_t>{1});
    const AttrDef& a = f->attrs.at(f->rows[0].runs[0].attr);
    ASSERT_TRUE(a.underline);
    EXPECT_EQ(a.underline->payload[0], 3);
}

TEST(GridDamage, LineThatWrapsIsSentWithItsWrapFlag) {
    Watched w;
    w.grid->advance("0123456789");  // the last column is written; the wrap is pending
    ASSERT_TRUE(w.next());
    w.grid->advance("y");
    auto f = w.next();
    ASSERT_TRUE(f);
    ASSERT_EQ(lines_of(*f), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(f->attrs.at(f->rows[0].runs.back().attr).flags, 0x10u);
}

TEST(GridDamage, RowChangedBackAfterASnapshotIsStillSent) {
    Watched w;
    w.grid->advance("x");
    ASSERT_TRUE(w.next());  // watchers have "x"
    // Nobody watches for a while: "y" is drawn, then someone attaches.
    w.grid->advance("\ry");
    ASSERT_TRUE(w.grid->snapshot());
    // Back to "x": the newcomer shows "y", so the row must go out.
    w.grid->advance("\rx");
    auto f = w.next();
    ASSERT_TRUE(f);
    ASSERT_EQ(lines_of(*f), std::vector<std::int32_t>{0});
    EXPECT_EQ(row_text(f->rows[0]), "x");
}

TEST(GridDamage, SnapshotStandsInForTheFullFrameOwed) {
    Watched w;
    w.grid->resize(14, 3);
    ASSERT_EQ(decode(w.grid->snapshot()->bytes).columns, 14);
    w.grid->advance("z");
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Rows);
    EXPECT_EQ(lines_of(*f), std::vector<std::int32_t>{0});
}

// The reader thread's feed, watched through a broadcast, at times the test
// chooses.
struct Fed {
    std::unique_ptr<GridState> grid = quiet_grid(10, 3);
    session::grid::FrameSender frames = channels::broadcast<GridFramePtr>(64);
    channels::BroadcastReceiver<GridFramePtr> watcher = frames.subscribe();
    const session::grid::FrameClock::time_point t0 = session::grid::FrameClock::now();
    std::uint64_t at = 0;

    std::optional<session::grid::FrameClock::time_point> feed(std::string_view bytes, std::chrono::milliseconds after,
                                                              bool after_input = false) {
        const auto due = grid->feed(at, bytes, false, frames, after_input, t0 + after);
        at += bytes.size();
        return due;
    }
    std::optional<Frame> next() {
        GridFramePtr f;
        if (!watcher.try_recv(f).value()) return std::nullopt;
        return decode(f->bytes);
    }
};

TEST(GridGather, OutputThatKeepsComingGoesOutTogetherAndAQuietChangeAtOnce) {
    using namespace std::chrono_literals;
    using session::grid::kFrameGather;
    Fed w;
    EXPECT_FALSE(w.feed("a", 0ms));
    auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Full);

    const auto due = w.feed("\r\nb", 1ms);
    ASSERT_EQ(due, w.t0 + kFrameGather);
    EXPECT_EQ(w.feed("\r\nc", 2ms), due);
    EXPECT_FALSE(w.next()) << "held back while output keeps coming";
    w.grid->flush(w.frames, *due);
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(lines_of(*f), (std::vector<std::int32_t>{1, 2}));
    w.grid->flush(w.frames, *due);
    EXPECT_FALSE(w.next()) << "nothing is held any more";

    // Output keeps coming past the time a held frame was due: it goes out
    // with that output.
    EXPECT_TRUE(w.feed("d", 6ms));
    EXPECT_FALSE(w.feed("e", 5ms + kFrameGather));
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(row_text(f->rows.at(0)), "cde");

    // After a quiet spell the next change goes out at once.
    EXPECT_FALSE(w.feed("f", 100ms));
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(row_text(f->rows.at(0)), "cdef");

    // So does the answer to input, however soon after the last frame: a
    // keystroke's echo is never held back.
    EXPECT_FALSE(w.feed("g", 101ms, true));
    f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(row_text(f->rows.at(0)), "cdefg");
}

TEST(GridGather, WithoutWatchersNothingIsHeld) {
    using namespace std::chrono_literals;
    Fed w;
    w.watcher = {};
    EXPECT_FALSE(w.feed("a", 0ms));
    EXPECT_FALSE(w.feed("b", 1ms));
}

// A client that attaches, or one that lagged, while a frame is held back is
// shown the screen with those changes; the watchers' held frame still
// carries every row changed since their last one, so nobody misses a change,
// not even one undone meanwhile, and nobody gets a full frame for it.
TEST(GridGather, AFrameForOneClientWhileAFrameIsHeldLosesNoChangeOfTheOthers) {
    using namespace std::chrono_literals;
    Fed w;
    EXPECT_FALSE(w.feed("x\r\nx\r\nx", 0ms));
    ASSERT_TRUE(w.next());
    const auto due = w.feed("\x1b[Hy\r\ny", 1ms);
    ASSERT_TRUE(due);
    const session::grid::FirstFrame first = w.grid->first_frame();
    const Frame shown = decode(first.frame->bytes);
    ASSERT_EQ(shown.rows.size(), 3u);
    EXPECT_EQ(row_text(shown.rows[0]), "y");
    EXPECT_EQ(row_text(shown.rows[1]), "y");
    // Line 0 back to what the watchers have, line 2 changed after the attach.
    EXPECT_EQ(w.feed("\x1b[Hx\x1b[3;1Hz", 2ms), due);
    w.grid->flush(w.frames, *due);
    const auto f = w.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, wire::FrameKind::Rows);
    EXPECT_GT(f->seq, first.frame->seq);
    ASSERT_EQ(lines_of(*f), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(row_text(f->rows[0]), "x");
    EXPECT_EQ(row_text(f->rows[1]), "y");
    EXPECT_EQ(row_text(f->rows[2]), "z");
}

TEST(GridFrames, BlankScreenFullFrameHasNoRowsAndSeqCountsEveryFrame) {
    auto grid = quiet_grid(10, 3, 10);
    EXPECT_EQ(decode(grid->snapshot()->bytes).row_count, 0);
    grid->advance("1\r\n2\r\n3\r\n4");
    std::vector<std::uint64_t> seqs;
    seqs.push_back(grid->damage_frame()->seq);          // the changed rows
    seqs.push_back(grid->scrollback(-1, 1)->seq);       // history
    seqs.push_back(grid->snapshot()->seq);              // full
    EXPECT_FALSE(grid->damage_frame());
    EXPECT_FALSE(grid->scrollback(-1, 0));
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(grid->seq(), 4u);
}

TEST(GridFrames, FlagsCarryReplayTruncationAndTheAlternateScreen) {
    auto grid = quiet_grid(10, 3);
    EXPECT_EQ(decode(grid->snapshot()->bytes).flags, 0);
    grid->replay(500, "old", true);
    EXPECT_EQ(decode(grid->snapshot()->bytes).flags, 1);
    grid->advance("\x1b[?1049h");
    EXPECT_EQ(decode(grid->snapshot()->bytes).flags, 3);
}

struct HistoryCase {
    int history;
    std::int64_t from;
    std::int64_t lines;
    std::vector<std::int32_t> want;  // empty: no frame
};

class GridHistory : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(GridHistory, RangeIsClampedToTheHistory) {
    const HistoryCase& c = GetParam();
    auto grid = quiet_grid(6, 2, 1000);
    std::string out;
    // Two lines stay on the screen; the ones before them go into history.
    for (int i = 0; i < c.history + 2; ++i) out += "L" + std::to_string(i) + (i < c.history + 1 ? "\r\n" : "");
    grid->advance(out);
    ASSERT_EQ(grid->history_lines(), static_cast<std::size_t>(c.history));
    const GridFramePtr frame = grid->scrollback(c.from, c.lines);
    if (c.want.empty()) {
        EXPECT_FALSE(frame);
        return;
    }
    ASSERT_TRUE(frame);
    const Frame f = decode(frame->bytes);
    EXPECT_EQ(f.kind, wire::FrameKind::History);
    EXPECT_EQ(f.base_line, c.want.front());
    EXPECT_EQ(lines_of(f), c.want);
    // History line -k holds what was printed k lines above the screen.
    EXPECT_EQ(row_text(f.rows[0]).substr(0, 1 + std::to_string(c.history + c.want.front()).size()),
              "L" + std::to_string(c.history + c.want.front()));
}

INSTANTIATE_TEST_SUITE_P(
    Clamps, GridHistory,
    ::testing::Values(HistoryCase{3, 0, 200, {-1}}, HistoryCase{3, -3, 200, {-3, -2, -1}},
                      HistoryCase{3, -10, 200, {-3, -2, -1}}, HistoryCase{100, -5, 2, {-5, -4}},
                      HistoryCase{3, kMinI32, 65535, {-3, -2, -1}}, HistoryCase{3, kMaxI32, 5, {-1}},
                      HistoryCase{3, -2, 0, {}}, HistoryCase{0, -1, 10, {}}));

TEST(GridHistory, AlternateScreenHasNoHistory) {
    auto grid = quiet_grid(6, 2);
    grid->advance("a\r\nb\r\nc\x1b[?1049h");
    EXPECT_EQ(grid->history_lines(), 0u);
    EXPECT_FALSE(grid->scrollback(-1, 10));
}

std::unique_ptr<GridState> grid_with_lines(const std::vector<std::string>& lines, std::uint16_t rows) {
    auto grid = quiet_grid(12, rows, 100);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\r\n" : "");
    grid->advance(out);
    return grid;
}

TEST(GridSearch, MatchesDoNotOverlapAndOffsetsAreBytes) {
    auto grid = grid_with_lines({"ababab", "aaaa", "\xe4\xb8\x96x"}, 3);
    EXPECT_EQ(grid->search("ab", -1, false), (std::vector<SearchMatch>{{0, 0, 2}, {0, 2, 4}, {0, 4, 6}}));
    EXPECT_EQ(grid->search("aa", 0, false), (std::vector<SearchMatch>{{1, 0, 2}, {1, 2, 4}}));
    // After the wide character's three bytes and its spacer's space.
    EXPECT_EQ(grid->search("x", 1, false), (std::vector<SearchMatch>{{2, 4, 5}}));
    EXPECT_TRUE(grid->search("", -1, false).empty());
    EXPECT_TRUE(grid->search("AB", -1, false).empty());
}

TEST(GridSearch, DirectionsCoverTheirLinesInVisitOrder) {
    // Five lines on a two-line screen: "k0".."k2" in history (-3..-1), "k3", "k4" on screen.
    auto grid = grid_with_lines({"k0", "k1", "k2", "k3", "k4"}, 2);
    ASSERT_EQ(grid->history_lines(), 3u);
    const auto lines = [&](std::int64_t from, bool backward) {
        std::vector<std::int32_t> out;
        for (const SearchMatch& m : grid->search("k", from, backward)) out.push_back(m.line);
        return out;
    };
    struct Case {
        std::int64_t from;
        bool backward;
        std::vector<std::int32_t> want;
    };
    const Case cases[] = {
        {0, false, {1}},
        {-2, false, {-1, 0, 1}},
        {kMinI32, false, {-3, -2, -1, 0, 1}},
        {1, false, {}},
        {kMaxI32, false, {}},
        // Backward from the top of the screen reaches the oldest history line.
        {0, true, {-1, -2, -3}},
        {2, true, {1, 0, -1, -2, -3}},
        {kMaxI32, true, {1, 0, -1, -2, -3}},
        {-3, true, {}},
        {kMinI32, true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(c.from, c.backward), c.want) << c.from << " " << c.backward;
}

TEST(GridCopy, RangeTextAndClampsOutsideTheGrid) {
    auto grid = grid_with_lines({"first", "second", "third", "fourth"}, 2);
    ASSERT_EQ(grid->history_lines(), 2u);
    struct Case {
        std::int64_t sl, sc, el, ec;
        const char* want;
    };
    const Case cases[] = {
        {0, 0, 1, 11, "third\nfourth"},
        {-2, 2, -1, 2, "rst\nsec"},
        {kMinI32, 500, kMaxI32, 500, "first\nsecond\nthird\nfourth"},
        {-1000, 0, -1000, 0, "f"},
        {1, 2, 1, 60000, "urth"},
        {5, 0, 9, 0, ""},
        {1, 3, 0, 1, "hird\nfour"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid->bounds_to_string(c.sl, c.sc, c.el, c.ec), c.want) << c.sl << "," << c.sc << " " << c.el << "," << c.ec;
}

TEST(GridFeed, PositionedFeedNeverRepeatsOrLosesBytes) {
    auto grid = quiet_grid(20, 2);
    grid->replay(0, "abc", false);
    EXPECT_EQ(grid->fed_to(), 3u);
    grid->advance_at(0, "abc");   // already in the replay
    grid->advance_at(1, "bcde");  // straddles it: only "de"
    grid->advance_at(5, "f");
    EXPECT_EQ(grid->fed_to(), 6u);
    EXPECT_EQ(grid->bounds_to_string(0, 0, 0, 19), "abcdef");

    // A replay of a ring that starts later than position 0.
    auto later = quiet_grid(20, 2);
    later->replay(1000, "xyz", true);
    later->advance_at(1002, "zw");
    EXPECT_EQ(later->bounds_to_string(0, 0, 0, 19), "xyzw");
    EXPECT_TRUE(later->replay_truncated());
}

TEST(GridFeed, ALazyBuildReplaysOnlyWhatItsInstallGives) {
    auto grid = quiet_grid(20, 2);
    EXPECT_FALSE(grid->replay_from([] { return std::nullopt; }));
    EXPECT_EQ(grid->fed_to(), 0u) << "nothing to replay when another grid won";
    using session::grid::Replay;
    EXPECT_TRUE(grid->replay_from([] { return Replay{500, "abc", true}; }));
    EXPECT_EQ(grid->fed_to(), 503u);
    EXPECT_TRUE(grid->replay_truncated());
    grid->advance_at(502, "cd");
    EXPECT_EQ(grid->bounds_to_string(0, 0, 0, 19), "abcd");
}

// The reader thread feeds, a client resizes and others ask for frames, text
// and matches at once, none holding anything but its own grid handle: every
// frame a watcher gets decodes, and their numbers only grow.
TEST(GridLock, ReaderResizeAndRequestsFromManyThreadsAtOnce) {
    std::shared_ptr<GridState> grid = quiet_grid(40, 10);
    session::grid::FrameSender frames = channels::broadcast<GridFramePtr>(1 << 16);
    auto watcher = frames.subscribe();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::uint64_t at = 0;
        for (int i = 0; i < 3000; ++i) {
            const std::string line = "line " + std::to_string(i) + " \x1b[1mbold\x1b[0m\r\n";
            grid->feed(at, line, i % 2 == 0, frames);
            at += line.size();
        }
        done = true;
    });
    std::thread resizer([&] {
        for (int i = 0; !done; ++i) grid->resize(i % 2 ? 40 : 23, i % 2 ? 10 : 7, frames);
    });
    std::thread asker([&] {
        while (!done) {
            EXPECT_TRUE(grid->snapshot());
            (void)grid->first_frame();
            (void)grid->scrollback(-5, 5);
            (void)grid->search("line", -100, true);
            (void)grid->bounds_to_string(-3, 0, 2, 10);
        }
    });
    reader.join();
    resizer.join();
    asker.join();

    std::uint64_t last = 0;
    GridFramePtr f;
    std::size_t count = 0;
    for (channels::Received r = watcher.try_recv(f); !r.empty(); r = watcher.try_recv(f)) {
        ASSERT_TRUE(r.value()) << "no frame may be lost to lag with this capacity";
        EXPECT_GT(f->seq, last);
        last = f->seq;
        const Frame decoded = decode(f->bytes);
        EXPECT_TRUE(decoded.kind == wire::FrameKind::Full || decoded.kind == wire::FrameKind::Rows)
            << static_cast<int>(decoded.kind);
        ++count;
    }
    EXPECT_GT(count, 0u);
    EXPECT_NE(grid->bounds_to_string(0, 0, 9, 39).find("line 2999"), std::string::npos);
}

}  // namespace
}  // namespace vk::grid::test
