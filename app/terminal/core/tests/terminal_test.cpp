/*
 * Checks a terminal as its owner uses it: defaults, resizing, listeners, input cut between writes,
 * and callbacks that act on the terminal while it is parsing. A write parses its text, calls the
 * host as sequences complete and runs the listeners at the end. A callback may write, resize or
 * even destroy the terminal, so nothing may be touched after a call without first making sure that
 * the terminal still exists. The reentrancy tests put such a callback at different points of a
 * write and count what still happens afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::FunctionHost;
using testing::RecordingTerminal;
using testing::screenRow;

TEST(TerminalInterface, ANewTerminal) {
    Terminal t(5000);
    EXPECT_EQ(t.viewWidth(), 80);
    EXPECT_EQ(t.viewHeight(), 24);
    EXPECT_FALSE(t.isUsingAltBuffer());
    EXPECT_TRUE(t.autoWrapMode());
    EXPECT_TRUE(t.cursorVisibleMode());
    EXPECT_EQ(t.mouseMode(), MouseMode::none);
    EXPECT_EQ(t.buffer().height(), 24);
    EXPECT_EQ(t.maxLines(), 5000);
    const std::string text = t.toString();
    ASSERT_TRUE(text.starts_with("Terminal(#")) << text;
    ASSERT_TRUE(text.ends_with(", 80 x 24, 24 lines)")) << text;
    // Cuts out what stands between "Terminal(#", which is 10 characters long, and the fixed
    // ending. Its value may differ from run to run, so only its hex digits are checked.
    const std::string hash = text.substr(10, text.size() - 10 - std::string(", 80 x 24, 24 lines)").size());
    EXPECT_FALSE(hash.empty());
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
}

TEST(TerminalInterface, ResizeReportsEveryCallFirst) {
    Terminal t(100);
    std::vector<std::vector<int>> calls;
    FunctionHost host;
    // The view size is recorded inside the call, to show that the host hears of the new size while
    // the old one is still in force.
    host.size = [&](int c, int r, int w, int h) { calls.push_back({c, r, w, h, t.viewWidth(), t.viewHeight()}); };
    t.setHost(&host);
    // A size of zero is raised to one column and one row. The next call changes only the cell size
    // and has to be reported as well.
    t.resize(0, 0);
    t.resize(1, 1, 9, 18);
    t.resize(120, 40, 8, 17);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<int>{1, 1, 0, 0, 80, 24}));
    EXPECT_EQ(calls[1], (std::vector<int>{1, 1, 9, 18, 1, 1}));
    EXPECT_EQ(calls[2], (std::vector<int>{120, 40, 8, 17, 1, 1}));
    EXPECT_EQ(t.viewWidth(), 120);
}

TEST(TerminalInterface, ResizeResetsTheMarginsWithoutNotifyingListeners) {
    Terminal t(100);
    int notified = 0;
    t.addListener([&] { ++notified; });
    t.write("\x1b[5;10r");
    EXPECT_EQ(notified, 1);
    // The size is the one the terminal already has; even so the margins go back to the full
    // screen.
    t.resize(80, 24);
    EXPECT_EQ(t.buffer().marginTop(), 0);
    EXPECT_EQ(t.buffer().marginBottom(), 23);
    EXPECT_EQ(notified, 1);
}

TEST(TerminalInterface, ResizeOfTheAlternateScreenDropsItsScrollback) {
    Terminal t(100);
    t.write("\x1b[?1049h\x1b[24;1H");
    // The screen loses 14 rows with the cursor on the last one. On the main screen lines above
    // could move into scrollback; here they are dropped and the height is exactly the ten rows.
    t.resize(80, 10);
    EXPECT_EQ(t.buffer().scrollBack(), 0);
    EXPECT_EQ(t.buffer().height(), 10);
}

// Text goes out as given, whatever the modes: what a paste may carry is
// decided before it reaches the terminal.
TEST(TerminalInterface, TextGoesToTheHostUnchanged) {
    RecordingTerminal r;
    r.terminal.textInput("\xe6\x97\xa5");
    // Turns on bracketed paste. The texts after it must still go out without markers around them.
    r.terminal.write("\x1b[?2004h");
    r.terminal.textInput("ls\r");
    r.terminal.textInput("\x1b[A");
    EXPECT_EQ(r.sent, (std::vector<std::string>{"\xe6\x97\xa5", "ls\r", "\x1b[A"}));
}

TEST(TerminalInterface, ListenersRunOnceAfterEveryWriteInOrder) {
    Terminal t(100);
    std::string order;
    const auto a = t.addListener([&] { order += "a"; });
    t.addListener([&] { order += "b"; });
    t.write("x");
    // An empty write notifies too: "ab" for each of the first two writes, then "b" alone once a is
    // removed.
    t.write("");
    t.removeListener(a);
    t.write("y");
    EXPECT_EQ(order, "ababb");
}

TEST(TerminalInterface, AListenerMayRemoveItselfOrAddOthers) {
    Terminal t(100);
    std::string order;
    // Declared before addListener because the lambda captures it by reference and reads the id
    // only when it runs, after the assignment.
    Observable::ListenerId self = 0;
    self = t.addListener([&] {
        order += "s";
        t.removeListener(self);
        t.addListener([&] { order += "n"; });
    });
    t.addListener([&] { order += "b"; });
    t.write("1");
    t.write("2");
    // The first write gives "sb": removing the running listener doesn't skip the next one, and the
    // one just added waits for the following write, which gives "bn".
    EXPECT_EQ(order, "sbbn");
    EXPECT_EQ(t.listenerCount(), 2u);
}

TEST(TerminalSplitWrites, NothingIsPrintedBeforeASequenceCompletes) {
    Terminal t(100);
    t.write("\x1b[3");
    EXPECT_EQ(t.buffer().cursorX(), 0);
    EXPECT_TRUE(t.isInSequence());
    t.write("1mX");
    EXPECT_EQ(screenRow(t, 0), "X");
    EXPECT_EQ(testing::screenLine(t, 0).getForeground(0), CellColor::named | 1);
    t.write("A\x1b");
    EXPECT_EQ(screenRow(t, 0), "XA");
    // Completes the ESC of the previous write. Erasing leaves the cursor at column 2, where the
    // next check finds it.
    t.write("[2J");
    EXPECT_EQ(screenRow(t, 0), "");
    // Two of the three bytes of a wide character: nothing is printed until the third arrives, and
    // then the cursor moves two columns, from 2 to 4.
    t.write("\xe3\x81");
    EXPECT_EQ(t.buffer().storedCursorX(), 2);
    t.write("\x82");
    EXPECT_EQ(t.buffer().storedCursorX(), 4);
}

TEST(TerminalSplitWrites, CodePointTextIsAcceptedToo) {
    Terminal t(100);
    t.write(std::u32string(U"\u65e5\x1b[1mb"));
    EXPECT_EQ(screenRow(t, 0), "\xe6\x97\xa5" "b");
    EXPECT_EQ(testing::screenLine(t, 0).getAttributes(2), CellFlags::bold);
    // The value is one past the last Unicode code point, so the replacement character is stored in
    // its place.
    t.write(std::u32string(1, char32_t{0x110000}));
    EXPECT_EQ(testing::screenLine(t, 0).getCodePoint(3), U'\uFFFD');
}

// Callbacks run inside write; whatever they do to the terminal, the parse in
// progress must stay sound.
TEST(TerminalReentrancy, AWriteFromACallbackIsParsedAfterTheTextInProgress) {
    Terminal t(100);
    FunctionHost host;
    // The text waits until the outer write is parsed, so it follows "ab". That write ends inside
    // "\x1b[31", and the waiting text must neither become part of that sequence nor end it: the
    // "m" of the next write still completes it and colours the "c" at column 14, after 2 + 12
    // characters. The inner write adds no notification of its own.
    host.program = [&](std::string_view) { t.write("<reply seen>"); };
    t.setHost(&host);
    int notified = 0;
    t.addListener([&] { ++notified; });
    t.write("a\x1b[cb\x1b[31");
    t.write("mc");
    EXPECT_EQ(screenRow(t, 0), "ab<reply seen>c");
    EXPECT_EQ(testing::screenLine(t, 0).getForeground(2), 0u);
    EXPECT_EQ(testing::screenLine(t, 0).getForeground(14), CellColor::named | 1);
    EXPECT_EQ(notified, 2);
}

TEST(TerminalReentrancy, ACallbackMayResizeTheTerminal) {
    Terminal t(100);
    FunctionHost host;
    host.program = [&](std::string_view) { t.resize(10, 3); };
    host.clipboard = [&](std::string_view) { t.resize(5, 2); };
    t.setHost(&host);
    // Seventy characters at width 10 make seven full rows. The cursor, at column 70 before, is cut
    // to the last column, so "t" replaces the final "x" and "ail" wraps to the next row.
    t.write(std::string(70, 'x') + "\x1b[6n" + "tail");
    EXPECT_EQ(t.viewWidth(), 10);
    EXPECT_EQ(screenRow(t, 0), "xxxxxxxxxt");
    EXPECT_EQ(screenRow(t, 1), "ail");
    t.write("\x1b]52;c;eA==\x07\r\nafter");
    EXPECT_EQ(t.viewWidth(), 5);
    EXPECT_EQ(screenRow(t, 1), "after");
}

TEST(TerminalReentrancy, ASizeChangeCallbackMayResizeAgain) {
    Terminal t(100);
    t.resize(120, 30);
    int depth = 0;
    FunctionHost host;
    host.size = [&](int c, int, int, int) {
        // The counter lets only the first call resize again; otherwise the inner resize could
        // start another. The inner 50 x 10 finishes first, and the outer request for 100 x 20 then
        // has the last word.
        if (depth++ == 0 && c == 100) t.resize(50, 10);
    };
    t.setHost(&host);
    t.write("abc\x1b[8;20;100tdef");
    EXPECT_EQ(t.viewWidth(), 100);
    EXPECT_EQ(t.viewHeight(), 20);
    EXPECT_EQ(screenRow(t, 0), "abcdef");
}

// Owns a terminal that can be replaced from inside one of its own callbacks. The assignment
// destroys the old terminal while its write is still on the call stack, and the new one has
// neither host nor listeners.
struct Owner {
    std::unique_ptr<Terminal> terminal;
    int replaced = 0;
    void replace() {
        ++replaced;
        terminal = std::make_unique<Terminal>(100);
        terminal->write("fresh");
    }
};

TEST(TerminalReentrancy, ACallbackMayReplaceTheTerminalInTheMiddleOfAWrite) {
    // Each trigger reaches the host once; an OSC cut by ESC and a control
    // reaches it twice in one step, the second only if the first left the
    // terminal alive.
    const char* triggers[] = {
        "\x1b[c", "\x1b[?u", "\x1b]52;c;eA==\x07", "\x1b[8;10;10t", "\x07", "\x1b]2;t\x07", "\x1b]2;t;u\x1b\x07",
    };
    for (const char* trigger : triggers) {
        Owner owner;
        owner.terminal = std::make_unique<Terminal>(100);
        FunctionHost host;
        host.program = [&](std::string_view) { owner.replace(); };
        host.clipboard = [&](std::string_view) { owner.replace(); };
        host.size = [&](int, int, int, int) { owner.replace(); };
        host.title = [&](std::string_view) { owner.replace(); };
        host.ring = [&] { owner.replace(); };
        owner.terminal->setHost(&host);
        owner.terminal->addListener([&] { owner.replace(); });
        // The text behind the trigger would cause more calls if parsing went on: a status reply,
        // and the listener at the end. A count of exactly one shows that the rest of the write was
        // given up, and "fresh" that none of it reached the new terminal.
        owner.terminal->write(std::string("before") + trigger + "after\x1b[5n" + std::string(5000, 'z'));
        EXPECT_EQ(owner.replaced, 1) << trigger;
        EXPECT_EQ(screenRow(*owner.terminal, 0), "fresh") << trigger;
    }
}

TEST(TerminalReentrancy, AListenerMayReplaceTheTerminal) {
    Owner owner;
    owner.terminal = std::make_unique<Terminal>(100);
    owner.terminal->addListener([&] { owner.replace(); });
    // Stands after the replacing listener, so it would run only if the loop went on over the list
    // of the destroyed terminal.
    owner.terminal->addListener([&] { ADD_FAILURE() << "listener of a destroyed terminal"; });
    owner.terminal->write("x");
    EXPECT_EQ(owner.replaced, 1);
}

TEST(TerminalReentrancy, AnchorsOutliveTheirTerminal) {
    std::shared_ptr<CellAnchor> a;
    {
        Terminal t(100);
        t.write("hello");
        a = t.buffer().createAnchor(1, 0);
        EXPECT_TRUE(a->attached());
    }
    // The shared pointer keeps the anchor itself alive; the terminal's end detaches it, and it
    // still remembers its column.
    EXPECT_FALSE(a->attached());
    EXPECT_EQ(a->toString(), "CellAnchor(1, detached)");
}

}  // namespace
}  // namespace vk::terminal
