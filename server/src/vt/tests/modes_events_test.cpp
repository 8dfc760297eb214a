/*
 * Feeds escape sequences to a Terminal and checks how it reacts. State is read back directly
 * through mode(), cursor_style() and title(), while replies and events go through the handler a
 * Recorder supplies, as bytes for the program or as typed events. Events that need an outside
 * answer carry a reply function, which the tests call themselves to check the bytes it builds. The
 * last group covers synchronized updates, where output after a begin marker stays off the screen
 * until the end marker, a full buffer or an explicit flush.
 */
#include <gtest/gtest.h>

#include "vt/terminal.h"
#include "test_support.h"

namespace vk::vt {
namespace {

using namespace TerminalModeBits;
using testing::Recorder;

struct ModeCase {
    const char* name;
    std::string set;
    std::uint32_t bit;
};

class ModeCases : public ::testing::TestWithParam<ModeCase> {};

// The reset sequence is derived from the set one: a trailing h becomes l, so "\x1b[?1h" turns into
// "\x1b[?1l". "\x1b=" has no such form and is undone by "\x1b>". A new case needs a bit that is
// off by default, because the first check runs before anything is fed.
TEST_P(ModeCases, SetAndResetTheirBit) {
    const ModeCase& c = GetParam();
    Terminal t({.columns = 10, .lines = 3});
    EXPECT_FALSE(t.mode() & c.bit);
    t.feed(c.set);
    EXPECT_TRUE(t.mode() & c.bit);
    std::string reset = c.set;
    if (reset.back() == 'h')
        reset.back() = 'l';
    else
        reset = "\x1b>";
    t.feed(reset);
    EXPECT_FALSE(t.mode() & c.bit);
}

// The keypad bit has two entries because ESC = and private mode 66 both drive it. The name fields
// become part of the test names, so they must be unique and hold nothing but letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeCases,
    ::testing::Values(ModeCase{"app_cursor", "\x1b[?1h", AppCursor}, ModeCase{"keypad", "\x1b=", AppKeypad},
                      ModeCase{"keypad_mode", "\x1b[?66h", AppKeypad},
                      ModeCase{"click", "\x1b[?1000h", MouseReportClick},
                      ModeCase{"paste", "\x1b[?2004h", BracketedPaste}, ModeCase{"sgr_mouse", "\x1b[?1006h", SgrMouse},
                      ModeCase{"motion", "\x1b[?1003h", MouseMotion}, ModeCase{"origin", "\x1b[?6h", Origin},
                      ModeCase{"insert", "\x1b[4h", Insert}, ModeCase{"lnm", "\x1b[20h", LineFeedNewLine},
                      ModeCase{"focus", "\x1b[?1004h", FocusInOut}, ModeCase{"alt", "\x1b[?1049h", AltScreen},
                      ModeCase{"drag", "\x1b[?1002h", MouseDrag}, ModeCase{"utf8_mouse", "\x1b[?1005h", Utf8Mouse},
                      ModeCase{"alt_scroll", "\x1b[?1007h", AlternateScroll},
                      ModeCase{"several_at_once", "\x1b[?1;2004h", AppCursor | BracketedPaste}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Modes, DefaultsShowTheCursorAndWrap) {
    Terminal t;
    // Compares the whole mode word, so a further bit that started out set would fail here too.
    EXPECT_EQ(t.mode(), ShowCursor | LineWrap);
    t.feed("\x1b[?25l\x1b[?7l");
    EXPECT_EQ(t.mode(), 0u);
    EXPECT_TRUE(t.cursor().hidden);
}

// The tracking modes exclude one another under the AnyMouse mask. Resetting motion leaves none of
// them on: the drag mode it replaced does not come back.
TEST(Modes, MouseTrackingModesReplaceEachOther) {
    Terminal t;
    t.feed("\x1b[?1000h\x1b[?1002h");
    EXPECT_EQ(t.mode() & AnyMouse, MouseDrag);
    t.feed("\x1b[?1003h");
    EXPECT_EQ(t.mode() & AnyMouse, MouseMotion);
    t.feed("\x1b[?1003l");
    EXPECT_EQ(t.mode() & AnyMouse, 0u);
}

TEST(Modes, LineFeedNewLineReturnsToTheFirstColumn) {
    Terminal t({.columns = 10, .lines = 3});
    // With mode 20 set, \n also returns to column 0. Without it, "cd" would start in column 2,
    // below the end of "ab".
    t.feed("\x1b[20hab\ncd");
    EXPECT_EQ(testing::used_lines(t), (std::vector<std::string>{"ab", "cd"}));
}

TEST(CursorStyle, DecscusrSetsShapeAndBlinking) {
    struct StyleCase {
        int ps;
        CursorShape shape;
        bool blinking;
    };
    // From 1 to 6, odd values blink and even ones are steady, with two values per shape. 0 gives
    // the same steady block as 2.
    const StyleCase cases[] = {{0, CursorShape::Block, false}, {1, CursorShape::Block, true},
                               {2, CursorShape::Block, false}, {3, CursorShape::Underline, true},
                               {4, CursorShape::Underline, false}, {5, CursorShape::Beam, true},
                               {6, CursorShape::Beam, false}};
    for (const auto& c : cases) {
        // A new terminal per value keeps the style set by the previous one from hiding a sequence
        // that had no effect.
        Terminal t;
        t.feed("\x1b[" + std::to_string(c.ps) + " q");
        EXPECT_EQ(t.cursor_style().shape, c.shape) << c.ps;
        EXPECT_EQ(t.cursor_style().blinking, c.blinking) << c.ps;
    }
    Terminal t;
    // The literal is split before c because c is a hex digit, and "\x1bc" would be read as one
    // escape.
    t.feed("\x1b[6 q\x1b" "c");
    EXPECT_EQ(t.cursor_style(), CursorStyle{}) << "a reset brings back the default block";
}

struct ReplyCase {
    const char* name;
    std::string input;
    std::string reply;
};

class ReplyCases : public ::testing::TestWithParam<ReplyCase> {};

// The replies are compared as one string, so a missing, extra or reordered answer fails. rec is
// declared before t and so outlives the terminal that holds its handler.
TEST_P(ReplyCases, AnswerTheProgram) {
    Recorder rec;
    Terminal t({.columns = 80, .lines = 24}, rec.handler());
    t.feed(GetParam().input);
    EXPECT_EQ(rec.pty_bytes(), GetParam().reply);
}

// In cursor_report_origin the margins start at row 3, yet the report says 2;2, since origin mode
// counts rows from the top margin. The mode reports answer 1 for set, 2 for reset and 0 for
// unknown. Colours set earlier are answered here without an event, each 8-bit part doubled to 16
// bits (80 becomes 8080), and the reply ends with the terminator the query used.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCases,
    ::testing::Values(ReplyCase{"primary_da", "\x1b[c\x1b[0c", "\x1b[?6c\x1b[?6c"},
                      ReplyCase{"secondary_da", "\x1b[>c", "\x1b[>0;10;1c"}, ReplyCase{"status", "\x1b[5n", "\x1b[0n"},
                      ReplyCase{"cursor_report", "\x1b[5;7H\x1b[6n", "\x1b[5;7R"},
                      ReplyCase{"cursor_report_origin", "\x1b[3;10r\x1b[?6h\x1b[2;2H\x1b[6n", "\x1b[2;2R"},
                      ReplyCase{"cursor_report_dec", "\x1b[?6n", "\x1b[?1;1;1R"},
                      ReplyCase{"decrqm_set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
                      ReplyCase{"decrqm_reset", "\x1b[?1$p", "\x1b[?1;2$y"},
                      ReplyCase{"decrqm_keypad_from_esc", "\x1b=\x1b[?66$p", "\x1b[?66;1$y"},
                      ReplyCase{"decrqm_unknown", "\x1b[?4242$p", "\x1b[?4242;0$y"},
                      ReplyCase{"decrqm_ansi", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
                      ReplyCase{"decrqss_sgr", "\x1b[1;31;48;5;4m\x1bP$qm\x1b\\", "\x1bP1$r0;1;31;48:5:4m\x1b\\"},
                      ReplyCase{"decrqss_margins", "\x1b[2;5r\x1bP$qr\x1b\\", "\x1bP1$r2;5r\x1b\\"},
                      ReplyCase{"decrqss_cursor", "\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r5 q\x1b\\"},
                      ReplyCase{"decrqss_unknown", "\x1bP$qz\x1b\\", "\x1bP0$r\x1b\\"},
                      ReplyCase{"set_color_answered_by_engine", "\x1b]4;1;rgb:ff/80/00\x07\x1b]4;1;?\x07",
                                "\x1b]4;1;rgb:ffff/8080/0000\x07"},
                      ReplyCase{"set_hash_color_st", "\x1b]11;#102030\x1b\\\x1b]11;?\x1b\\",
                                "\x1b]11;rgb:1010/2020/3030\x1b\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, TitleSetAndReset) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // The second sequence carries an empty title, which must arrive as TitleReset and not as a
    // TitleSet with empty text.
    t.feed("\x1b]2;hello \xe4\xb8\x96\xe7\x95\x8c\x07\x1b]0;\x07");
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(std::get<event::TitleSet>(rec.events[0]).title, "hello \xe4\xb8\x96\xe7\x95\x8c");
    EXPECT_TRUE(std::holds_alternative<event::TitleReset>(rec.events[1]));
    EXPECT_EQ(t.title(), "");
}

TEST(Events, TitleIsMadeValidUtf8AndBounded) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // The byte ff is not valid UTF-8 and becomes U+FFFD, the three bytes ef bf bd, so the first
    // four bytes checked are "a" and the replacement. That replacement is two bytes longer than
    // the byte it stands for, which is the room the size check leaves above 4096.
    t.feed("\x1b]2;a\xff" + std::string(10000, 'x') + "\x07");
    const auto titles = rec.all<event::TitleSet>();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->title.substr(0, 4), "a\xef\xbf\xbd");
    EXPECT_LE(titles[0]->title.size(), 4096u + 2);
}

TEST(Events, TitleStackPushAndPop) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // Pushes "one", replaces it with "two", then pops. The push raises no TitleSet but the pop
    // does, so the third event brings back "one".
    t.feed("\x1b]2;one\x07\x1b[22;0t\x1b]2;two\x07\x1b[23;0t");
    const auto titles = rec.all<event::TitleSet>();
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[2]->title, "one");
}

TEST(Events, ClipboardStoreAndLoad) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // Four requests: a store to c, a store to p whose base64 lacks its padding and is still
    // accepted, a store with invalid base64, and a query. The first two give stores, the third
    // nothing, the last a load.
    t.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ\x1b\\\x1b]52;c;!!\x07\x1b]52;c;?\x07");
    const auto stores = rec.all<event::ClipboardStore>();
    ASSERT_EQ(stores.size(), 2u) << "invalid base64 is ignored";
    EXPECT_EQ(stores[0]->text, "hello");
    EXPECT_EQ(stores[0]->kind, ClipboardKind::Clipboard);
    EXPECT_EQ(stores[1]->text, "world");
    EXPECT_EQ(stores[1]->kind, ClipboardKind::Selection);
    const auto loads = rec.all<event::ClipboardLoad>();
    ASSERT_EQ(loads.size(), 1u);
    // The load event remembers the selection letter and the terminator of its query, so the caller
    // passes in plain text and gets a complete sequence back.
    EXPECT_EQ(loads[0]->reply("hi"), "\x1b]52;c;aGk=\x07");
    EXPECT_EQ(rec.pty_bytes(), "") << "a load is never answered by the engine itself";
}

// With no colour set beforehand, the engine raises a ColorRequest and leaves the answer to the
// receiver.
TEST(Events, ColourQueriesCarryTheIndexAndAReplyMaker) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // One sequence can hold several queries. OSC 4 takes pairs of index and question mark, and the
    // second question mark after OSC 10 moves on to colour 11. That makes 2 + 2 + 1 = 5 requests,
    // with 256, 257 and 258 standing for colours 10, 11 and 12.
    t.feed("\x1b]4;1;?;196;?\x07\x1b]10;?;?\x1b\\\x1b]12;?\x07");
    const auto reqs = rec.all<event::ColorRequest>();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0]->index, 1);
    EXPECT_EQ(reqs[1]->index, 196);
    EXPECT_EQ(reqs[2]->index, 256);
    EXPECT_EQ(reqs[3]->index, 257);
    EXPECT_EQ(reqs[4]->index, 258);
    EXPECT_EQ(reqs[0]->reply(default_palette(1)), "\x1b]4;1;rgb:cdcd/0000/0000\x07");
    // This request came from the OSC 10 sequence, but its reply must name 11, the colour it asks
    // about.
    EXPECT_EQ(reqs[3]->reply(default_palette(257)), "\x1b]11;rgb:0202/0202/0202\x1b\\");
}

TEST(Events, DefaultPalette) {
    EXPECT_EQ(default_palette(1), (Rgb{205, 0, 0}));
    // 196 is 16 + 5 * 36, the full red corner of the 6x6x6 colour cube. 244 is step 12 of the grey
    // ramp that starts at 232, so 8 + 12 * 10 = 128.
    EXPECT_EQ(default_palette(196), (Rgb{255, 0, 0}));
    EXPECT_EQ(default_palette(244), (Rgb{128, 128, 128}));
    EXPECT_EQ(default_palette(256), (Rgb{248, 248, 248}));
    EXPECT_EQ(default_palette(257), (Rgb{2, 2, 2}));
    EXPECT_EQ(default_palette(258), (Rgb{12, 12, 12}));
}

TEST(Events, TextAreaSizeRequests) {
    Recorder rec;
    Terminal t({}, rec.handler());
    t.feed("\x1b[14t\x1b[18t");
    const auto reqs = rec.all<event::TextAreaSizeRequest>();
    ASSERT_EQ(reqs.size(), 2u);
    // The size is given with columns before lines, while the replies put height first: 80 by 24
    // comes back as 24;80. Unknown pixel sizes are reported as zeros.
    EXPECT_EQ(reqs[0]->reply({80, 24, 0, 0}), "\x1b[4;0;0t");
    EXPECT_EQ(reqs[1]->reply({80, 24, 0, 0}), "\x1b[8;24;80t");
}

TEST(Events, BellAndBlinking) {
    Recorder rec;
    Terminal t({}, rec.handler());
    // The repeated "\x1b[?12h" changes nothing and raises no event. Style 2 is steady, so it
    // switches blinking off again and gives the second CursorBlinkingChange.
    t.feed("\x07\x1b[?12h\x1b[?12h\x1b[2 q");
    ASSERT_EQ(rec.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<event::Bell>(rec.events[0]));
    EXPECT_TRUE(std::holds_alternative<event::CursorBlinkingChange>(rec.events[1]));
    EXPECT_TRUE(std::holds_alternative<event::CursorBlinkingChange>(rec.events[2]));
}

TEST(Events, DiscardRepliesDropsOnlyWhatWouldGoToTheProgram) {
    Recorder rec;
    Terminal t({}, rec.handler());
    t.set_discard_replies(true);
    // The first five sequences ask for an answer and leave no event behind. Of the last two bytes,
    // the first ends the title and the second is a real bell.
    t.feed("\x1b[c\x1b[6n\x1b]4;1;?\x07\x1b[18t\x1b]52;c;?\x07\x1b]2;kept\x07\x07");
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::TitleSet>(rec.events[0]));
    EXPECT_TRUE(std::holds_alternative<event::Bell>(rec.events[1]));
    t.set_discard_replies(false);
    t.feed("\x1b[5n");
    // Just the status reply appears, so the answers dropped earlier were not queued for later.
    EXPECT_EQ(rec.pty_bytes(), "\x1b[0n");
}

TEST(SynchronizedUpdate, HoldsOutputUntilTheUpdateEnds) {
    Recorder rec;
    Terminal t({.columns = 10, .lines = 2}, rec.handler());
    // The mode bit is visible at once, but "b" and the cursor query are held, so neither the
    // screen nor the reply moves on yet.
    t.feed("a\x1b[?2026hb\x1b[6n");
    EXPECT_TRUE(t.synchronized_update_pending());
    EXPECT_TRUE(t.mode() & SyncUpdate);
    EXPECT_EQ(testing::line_text(t, 0), "a");
    EXPECT_EQ(rec.pty_bytes(), "");
    t.feed("c\x1b[?20");  // the end marker split across reads
    EXPECT_EQ(testing::line_text(t, 0), "a");
    t.feed("26ld");
    EXPECT_FALSE(t.synchronized_update_pending());
    EXPECT_EQ(testing::line_text(t, 0), "abcd");
    // The query is answered when the held bytes are replayed, at its own place in the stream:
    // after "ab" the cursor is in column 3, although "abcd" is on the screen by now.
    EXPECT_EQ(rec.pty_bytes(), "\x1b[1;3R");
}

TEST(SynchronizedUpdate, EndsWhereverReadsSplitTheStream) {
    // The first update contains an unfinished "\x1b[?20" directly before the real end marker. A
    // search for the marker has to start again at the second ESC, or the update would not end.
    const std::string stream = "a\x1b[?2026hb\x1b[?20\x1b[?2026lc\x1b[?2026hd\x1b[?2026le";
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        Terminal t({.columns = 10, .lines = 2});
        t.feed(stream.substr(0, cut));
        t.feed(stream.substr(cut));
        EXPECT_FALSE(t.synchronized_update_pending()) << cut;
        EXPECT_EQ(testing::line_text(t, 0), "abcde") << cut;
    }
    Terminal t({.columns = 10, .lines = 2});
    for (const char c : stream) {
        t.feed(std::string_view(&c, 1));
        // Held output shows only once its update ends.
        if (t.synchronized_update_pending()) {
            // d belongs to the second update, so it must be absent whenever either update is
            // pending.
            EXPECT_EQ(testing::line_text(t, 0).find('d'), std::string::npos);
        }
    }
    EXPECT_EQ(testing::line_text(t, 0), "abcde");
}

TEST(SynchronizedUpdate, IsAppliedWhenTheBufferFills) {
    Terminal t({.columns = 10, .lines = 2, .sync_buffer_limit = 64});
    t.feed("\x1b[?2026h");
    t.feed(std::string(63, 'x'));
    EXPECT_TRUE(t.synchronized_update_pending());
    // Goes past the limit of 64, so the held text is applied without an end marker. 65 characters
    // in rows of 10 leave five on the last row: three x, then "yz".
    t.feed("yz");
    EXPECT_FALSE(t.synchronized_update_pending());
    EXPECT_EQ(testing::line_text(t, 1), "xxxyz");
}

TEST(SynchronizedUpdate, NestedBeginsAndAnExplicitFlush) {
    Terminal t({.columns = 10, .lines = 2});
    // The second begin does not add a level. One flush applies everything, and replaying that
    // second begin must not start a new hold.
    t.feed("\x1b[?2026h1\x1b[?2026h2");
    t.flush_synchronized_update();
    EXPECT_FALSE(t.synchronized_update_pending());
    EXPECT_EQ(testing::line_text(t, 0), "12");
    t.feed("3");
    EXPECT_EQ(testing::line_text(t, 0), "123");
}

}  // namespace
}  // namespace vk::vt
