/*
 * Checks what a terminal tells its host and in which order: replies, size changes, titles, bells
 * and clipboard texts. LogHost turns each call into a short string in one list, so a single
 * comparison covers content and order. Events arise from program output passed to write as well as
 * from resize and the input methods, and the host may be exchanged while one of its own calls is
 * running. The last tests cover the keyboard protocol query, also when it is split between two
 * writes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

// Everything the host hears, in order, as short texts.
struct LogHost final : TerminalHost {
    std::vector<std::string> log;

    void toProgram(std::string_view text) override { log.push_back("program:" + std::string(text)); }
    void sizeChanging(int columns, int rows, int cellWidth, int cellHeight) override {
        log.push_back("size:" + std::to_string(columns) + "x" + std::to_string(rows) + "/" + std::to_string(cellWidth) +
                      "x" + std::to_string(cellHeight));
    }
    void titleChanged(std::string_view title) override { log.push_back("title:" + std::string(title)); }
    void bell() override { log.push_back("bell"); }
    void clipboardStore(std::string_view base64) override { log.push_back("clipboard:" + std::string(base64)); }
};

// heard lists the calls in order; an empty list means the host must hear nothing.
struct HostCase {
    const char* output;
    std::vector<std::string> heard;
};

TEST(TerminalHost, HearsRepliesTitlesBellsAndClipboardLoadsInTheirOrder) {
    // The size request names rows before columns, so "8;10;20" is heard as 20x10, and a size asked
    // for by the program carries no cell size, hence 0x0. A title may itself contain a semicolon:
    // the text is cut at the first one only.
    const HostCase cases[] = {
        {"\x07", {"bell"}},
        {"\x1b]0;build: ok\x07", {"title:build: ok"}},
        {"\x1b]2;a;b\x1b\\", {"title:a;b"}},
        {"\x1b]1;icon\x07\x1b]7;file://h/p\x07\x1b]8;;http://x\x07", {}},
        {"\x1b]52;c;aGk=\x07", {"clipboard:aGk="}},
        {"\x1b]52;aGk=\x1b\\", {"clipboard:aGk="}},
        // A query, no data, no fields: nothing to load, nothing answered.
        {"\x1b]52;c;?\x07\x1b]52;c;\x07\x1b]52\x07", {}},
        {"a\x07\x1b[c\x1b]2;t\x07\x1b]52;p;eA==\x07\x1b[5n",
         {"bell", "program:\x1b[?1;2c", "title:t", "clipboard:eA==", "program:\x1b[0n"}},
        {"\x1b[8;10;20t", {"size:20x10/0x0"}},
    };
    for (const HostCase& c : cases) {
        // The host is declared before the terminal and so is destroyed after it; setHost is handed
        // a plain pointer.
        LogHost host;
        Terminal t(100);
        t.setHost(&host);
        t.write(c.output);
        EXPECT_EQ(host.log, c.heard) << c.output;
    }
}

TEST(TerminalHost, HearsTheInputSideAndTheViewsResizes) {
    LogHost host;
    Terminal t(100);
    t.setHost(&host);
    t.resize(100, 30, 9, 18);
    t.textInput("ls");
    // charInput sends the control character of the letter: "c" is the third letter and gives 3.
    // keyInput with ctrl and D gives 4 in the same way.
    EXPECT_TRUE(t.charInput(U'c'));
    EXPECT_TRUE(t.keyInput(TerminalKey::keyD, {.ctrl = true}));
    EXPECT_EQ(host.log, (std::vector<std::string>{"size:100x30/9x18", "program:ls", "program:\x03", "program:\x04"}));
}

TEST(TerminalHost, AHostSetFromInsideACallHearsWhatFollows) {
    LogHost second;
    testing::FunctionHost first;
    std::vector<std::string> heardFirst;
    Terminal t(100);
    // The first reply switches hosts in the middle of a write. The bell and the second reply of
    // that write must reach the new host, so the host has to be looked up again for every event.
    first.program = [&](std::string_view text) {
        heardFirst.emplace_back(text);
        t.setHost(&second);
    };
    t.setHost(&first);
    t.write("\x1b[c\x07\x1b[5n");
    EXPECT_EQ(heardFirst, (std::vector<std::string>{"\x1b[?1;2c"}));
    EXPECT_EQ(second.log, (std::vector<std::string>{"bell", "program:\x1b[0n"}));
    // Without a host the reply and the bell are dropped, and the log keeps its two entries.
    t.setHost(nullptr);
    t.write("\x1b[c\x07");
    EXPECT_EQ(second.log.size(), 2u);
}

// The keyboard protocol's query is answered as a terminal that uses none of
// the protocol's flags; its other requests share the final byte and get no
// answer.
TEST(KeyboardProtocol, TheQueryIsAnsweredInOrderWithTheOtherReplies) {
    // An answer is due only when "?" stands alone before the "u"; parameters, a space or "$" in
    // between make it another request. In the last case the second ESC starts the sequence anew,
    // so the query counts.
    const std::pair<const char*, const char*> cases[] = {
        {"\x1b[?u", "\x1b[?0u"},
        {"abc\x1b[6n\x1b[?u\x1b[c", "\x1b[1;4R\x1b[?0u\x1b[?1;2c"},
        {"\x1b[?u\x1b[?u", "\x1b[?0u\x1b[?0u"},
        {"\x1b[?1u\x1b[?;u\x1b[? u\x1b[?$u", ""},
        {"\x1b[>1u\x1b[<u\x1b[<2u\x1b[=1;1u\x1b[u\x1b[1u", ""},
        {"\x1b\x1b[?u", "\x1b[?0u"},
    };
    for (auto [output, reply] : cases) {
        testing::RecordingTerminal r;
        r.terminal.write(output);
        EXPECT_EQ(r.allSent(), reply) << output;
    }
}

TEST(KeyboardProtocol, AQueryCutAnywhereBetweenWritesIsAnsweredOnce) {
    const std::string output = "x\x1b[?uy\x1b[6n";
    // The cut runs from 0 to the full length, so an empty write comes before or after the text at
    // the two ends. "x" and "y" are printed around the query, which is why the cursor report says
    // column 3.
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        testing::RecordingTerminal r;
        r.terminal.write(output.substr(0, cut));
        r.terminal.write(output.substr(cut));
        EXPECT_EQ(r.allSent(), "\x1b[?0u\x1b[1;3R") << "cut at " << cut;
        EXPECT_EQ(testing::screenRow(r.terminal, 0), "xy");
    }
}

}  // namespace
}  // namespace vk::terminal
