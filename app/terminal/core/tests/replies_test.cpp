/*
 * Checks the exact bytes a terminal sends back when a program asks for its identity, status,
 * cursor position or size, and the text that bracketedPaste builds. A query goes in through write,
 * the reply leaves through the host while that write is still running, and RecordingTerminal
 * collects it. Without a host the queries leave the terminal as it was.
 */
#include <gtest/gtest.h>

#include "terminal/core/escape_emitter.h"
#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using testing::RecordingTerminal;

struct ReplyCase {
    const char* input;
    const char* reply;
};

TEST(Replies, QueriesAnswerWithTheExactTexts) {
    const ReplyCase cases[] = {
        {"\x1b[c", "\x1b[?1;2c"},
        {"\x1b[0c", "\x1b[?1;2c"},
        {"\x1b[>c", "\x1b[>0;0;0c"},
        {"\x1b[=c", "\x1bP!|00000000\x1b\\"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[6n", "\x1b[1;1R"},
        {"\x1b[5;7H\x1b[6n", "\x1b[5;7R"},
        {"\x1b[1;80Habc\x1b[6n", "\x1b[2;3R"},
        {"\x1b[1;79Hab\x1b[6n", "\x1b[1;80R"},
        {"\x1b[18t", "\x1b[8;24;80t"},
        {"\x1b[n\x1b[7n\x1b[19t", ""},
    };
    // A fresh terminal for each case keeps the cursor reports independent. Positions count from
    // one: "abc" from column 80 puts "a" in the last column and wraps, giving 2;3, while "ab" from
    // column 79 fills the row and still reports column 80.
    for (const auto& c : cases) {
        RecordingTerminal r;
        r.terminal.write(c.input);
        EXPECT_EQ(r.allSent(), c.reply) << c.input;
    }
}

TEST(Replies, GoOutDuringTheWriteBeforeTheListeners) {
    RecordingTerminal r;
    std::vector<std::string> order;
    r.host.program = [&](std::string_view s) { order.push_back("reply:" + std::string(s)); };
    // The listener runs once, after both replies, although the write held two queries.
    r.terminal.addListener([&] { order.push_back("listener"); });
    r.terminal.write("\x1b[c\x1b[5n");
    EXPECT_EQ(order, (std::vector<std::string>{"reply:\x1b[?1;2c", "reply:\x1b[0n", "listener"}));
}

TEST(Replies, WithoutAHostNothingIsSentOrChanged) {
    Terminal t(100);
    t.write("\x1b[6n\x1b[c\x1b[18t");
    EXPECT_EQ(t.buffer().cursorX(), 0);
    EXPECT_EQ(testing::screenRow(t, 0), "");
    EXPECT_EQ(t.viewWidth(), 80);
}

TEST(Replies, SizeFollowsAResize) {
    RecordingTerminal r(100, 132, 43);
    r.terminal.write("\x1b[18t");
    EXPECT_EQ(r.allSent(), "\x1b[8;43;132t");
}

TEST(BracketedPaste, WrapsTheTextAndStripsMarkersFromIt) {
    // Removing a marker can put a new one together: taking the inner one out of
    // "\x1b[20\x1b[201~1~" leaves "\x1b[201~", which has to go as well. "\x1b[2011~" merely
    // resembles a marker and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"ls -l", "\x1b[200~ls -l\x1b[201~"},
        {"", "\x1b[200~\x1b[201~"},
        {"a\x1b[201~rm -rf ~\r", "\x1b[200~arm -rf ~\r\x1b[201~"},
        {"\x1b[200~x\x1b[201~", "\x1b[200~x\x1b[201~"},
        {"\x1b[20\x1b[201~1~\r", "\x1b[200~\r\x1b[201~"},
        {"\x1b[2011~", "\x1b[200~\x1b[2011~\x1b[201~"},
    };
    for (auto [text, wrapped] : cases) EXPECT_EQ(EscapeEmitter::bracketedPaste(text), wrapped) << text;
}

}  // namespace
}  // namespace vk::terminal
