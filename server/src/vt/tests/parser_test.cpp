/*
 * Runs the Parser without a terminal and checks which callbacks it makes, in what order and with
 * what arguments. Log turns the callbacks into text tokens and parse() feeds it, either in one
 * call or in chunks, so that a result can be compared with the same bytes split elsewhere. Most
 * tests rely on that comparison, because parser state has to survive from one advance() to the
 * next. The remaining ones use small handlers of their own for the after-print mark and for
 * pausing, and input built to exceed the size limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vt/parser.h"
#include "vt/text_util.h"

namespace vk::vt {
namespace {

// Writes every callback as one readable token.
class Log final : public ParserHandler {
public:
    std::vector<std::string> items;
    // Text collected since the last token. Neighbouring print_ascii and print calls merge here, so
    // tokens do not depend on how the parser cuts a run of text, which changes with the chunk
    // size.
    std::string printed;

    void print_ascii(const char* text, std::size_t length) override { printed.append(text, length); }
    void print(char32_t cp) override { detail::append_utf8(printed, cp); }
    void execute(char32_t c) override {
        // Pending text has to become a token before the new one, or the order of the callbacks
        // would be lost. The other non-print callbacks do the same.
        flush();
        items.push_back("exec " + std::to_string(static_cast<unsigned>(c)));
    }
    void esc_dispatch(const Sequence& s) override {
        flush();
        items.push_back("esc " + describe(s));
    }
    void csi_dispatch(const Sequence& s) override {
        flush();
        items.push_back("csi " + describe(s));
    }
    // A false bel does not prove that a string terminator was seen: an OSC cut off by another
    // escape sequence is reported as "st" too.
    void osc_dispatch(std::string_view payload, bool bel) override {
        flush();
        items.push_back(std::string("osc ") + (bel ? "bel " : "st ") + std::string(payload));
    }
    void dcs_dispatch(const Sequence& s, std::string_view data) override {
        flush();
        items.push_back("dcs " + describe(s) + " " + std::string(data));
    }
    void flush() {
        if (!printed.empty()) items.push_back("print " + printed);
        printed.clear();
    }

private:
    // Writes prefix, parameters, intermediates and final byte in that order. An omitted parameter
    // shows as its stored value 0, so "38:2::10:20:30m" reads "38:2:0:10:20:30m".
    static std::string describe(const Sequence& s) {
        std::string out;
        if (s.prefix) out += s.prefix;
        for (int i = 0; i < s.params.count; ++i) {
            // is_sub(i) tells that parameter i was joined to the one before it by a colon, which
            // keeps "4:3" apart from "4;3".
            if (i) out += s.params.is_sub(i) ? ':' : ';';
            out += std::to_string(s.params.value[i]);
        }
        for (int i = 0; i < s.intermediate_count; ++i) out += s.intermediates[i];
        out += s.final_byte;
        return out;
    }
};

// A chunk of 0 means the whole input in one call. One parser serves all chunks, so a sequence or a
// UTF-8 character may be cut at a chunk border.
std::vector<std::string> parse(std::string_view bytes, std::size_t chunk = 0) {
    Parser parser;
    Log log;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (chunk == 0) chunk = bytes.size() ? bytes.size() : 1;
    for (std::size_t i = 0; i < bytes.size(); i += chunk) parser.advance(log, p + i, std::min(chunk, bytes.size() - i));
    // Text at the end of the input has no later callback to push it out, so without this it would
    // be missing from the result.
    log.flush();
    return log.items;
}

// The parameters 1;2;...;n.
std::string counted(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += (i > 1 ? ";" : "") + std::to_string(i);
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

// Some results are easy to misread. A control inside a CSI runs at once and so comes before the
// CSI itself. Byte 18 cancels a sequence without an exec token. A prefix after a digit makes the
// parser skip the sequence up to its final byte, leaving just the X behind it.
class ParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParserCases, ProduceTheExpectedCallbacksWholeAndByteByByte) {
    const Case& c = GetParam();
    EXPECT_EQ(parse(c.input), c.expected);
    EXPECT_EQ(parse(c.input, 1), c.expected) << "split into single bytes";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sequences, ParserCases,
    ::testing::Values(
        Case{"plain", "abc", {"print abc"}},
        Case{"controls", "a\r\nb\x07", {"print a", "exec 13", "exec 10", "print b", "exec 7"}},
        Case{"csi_params", "\x1b[1;22H", {"csi 1;22H"}},
        Case{"csi_empty_params", "\x1b[;5H", {"csi 0;5H"}},
        Case{"csi_no_params", "\x1b[m", {"csi m"}},
        Case{"csi_private", "\x1b[?1049h", {"csi ?1049h"}},
        Case{"csi_intermediate", "\x1b[2 q", {"csi 2 q"}},
        Case{"csi_subparams", "\x1b[38:2::10:20:30m", {"csi 38:2:0:10:20:30m"}},
        Case{"csi_mixed_subparams", "\x1b[4:3;38;5;196m", {"csi 4:3;38;5;196m"}},
        Case{"csi_saturates", "\x1b[99999999999A", {"csi 65535A"}},
        // Parameters past the 32nd are dropped; the next sequence starts
        // without any.
        Case{"csi_too_many_params", "\x1b[" + counted(40) + "m\x1b[m", {"csi " + counted(32) + "m", "csi m"}},
        Case{"csi_control_inside", "\x1b[1\n;2H", {"exec 10", "csi 1;2H"}},
        Case{"csi_prefix_late_ignored", "\x1b[1?2hX", {"print X"}},
        Case{"csi_cancelled", "\x1b[12\x18X", {"print X"}},
        Case{"esc", "\x1b" "7\x1b(0\x1b#8", {"esc 7", "esc (0", "esc #8"}},
        Case{"osc_bel", "\x1b]0;title\x07", {"osc bel 0;title"}},
        Case{"osc_st", "\x1b]2;t\x1b\\x", {"osc st 2;t", "print x"}},
        Case{"osc_utf8_kept_raw", "\x1b]2;\xe6\x97\xa5\x07", {"osc bel 2;\xe6\x97\xa5"}},
        Case{"osc_ended_by_other_escape", "\x1b]2;t\x1b[1m", {"osc st 2;t", "csi 1m"}},
        Case{"dcs", "\x1bP$qm\x1b\\", {"dcs $q m"}},
        Case{"dcs_params", "\x1bP1;2|data\x1b\\", {"dcs 1;2| data"}},
        Case{"apc_pm_sos_dropped", "a\x1b_gfoo\x1b\\b\x1b^pm\x1b\\c\x1bXsos\x1b\\d", {"print abcd"}},
        Case{"utf8", "\xe6\x97\xa5\xf0\x9f\x98\x80", {"print \xe6\x97\xa5\xf0\x9f\x98\x80"}},
        Case{"utf8_truncated_then_ascii", "\xe6\x97x", {"print \xef\xbf\xbdx"}},
        Case{"utf8_stray_continuation", "\x80" "a", {"print \xef\xbf\xbd" "a"}},
        Case{"utf8_overlong", "\xc0\xaf\xe0\x80\xaf", {"print \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}},
        Case{"utf8_surrogate", "\xed\xa0\x80", {"print \xef\xbf\xbd"}},
        Case{"utf8_cut_by_escape", "\xe6\x1b[m", {"print \xef\xbf\xbd", "csi m"}},
        Case{"c1_csi_from_utf8", "\xc2\x9b" "5A", {"csi 5A"}},
        Case{"c1_index", "\xc2\x84", {"exec 132"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Printed text is read many bytes at a time: a run must end exactly at the
// first byte that is not 0x20-0x7E, wherever that byte falls in the run and
// however the run lies in memory, and the bytes at both edges of the range
// must not end it.
TEST(ParserText, ARunOfTextEndsExactlyAtTheFirstOtherByte) {
    // The first entry is built with a count because a "\0" literal would give an empty string. 1f
    // and 7f are the nearest bytes outside the printable range; the others start with further
    // controls, an escape or a byte of 80 and above.
    const std::string kStops[] = {std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9", "\xff", "\x1b[1m", "\r\n", "\x80"};
    std::string body;
    // Every third byte is an edge of the range, 7e for even i and 20 for odd i. The rest are 0x21
    // plus 0 to 92, so they end at 7d and the whole body is printable.
    for (int i = 0; i < 48; ++i) body += static_cast<char>(i % 3 == 0 ? (i % 2 ? 0x20 : 0x7e) : 0x21 + i * 7 % 93);
    for (const std::string& stop : kStops) {
        // The upper bound is inclusive so that the stop is also tried after the last byte of text.
        for (std::size_t at = 0; at <= body.size(); ++at) {
            std::string input = body;
            input.insert(at, stop);
            for (std::size_t shift = 0; shift < 16; shift += 3) {
                SCOPED_TRACE("stop " + std::to_string(static_cast<unsigned char>(stop[0])) + " at " +
                             std::to_string(at) + " shift " + std::to_string(shift));
                // The padding moves the input to another offset in memory and is not parsed, since
                // advance() starts at data + shift. If it were, the cancel bytes would take part
                // in the test.
                const std::string padded = std::string(shift, '\x18') + input;
                const auto* data = reinterpret_cast<const std::uint8_t*>(padded.data());
                Parser whole;
                Log got;
                whole.advance(got, data + shift, input.size());
                got.flush();
                // Fed one byte at a time, no run can reach past its end, so that result serves as
                // the reference for the single large call.
                EXPECT_EQ(got.items, parse(input, 1));
            }
        }
    }
}

// Which control sequences come right after printed text, with nothing in
// between: a repeat (REP) repeats a character only then.
TEST(ParserAfterPrint, OnlyASequenceRightAfterPrintedTextIsMarked) {
    struct Marks final : public ParserHandler {
        std::string marks;  // per CSI: p right after printed text, - otherwise
        void print_ascii(const char*, std::size_t) override {}
        void print(char32_t) override {}
        void execute(char32_t) override {}
        void esc_dispatch(const Sequence&) override {}
        void csi_dispatch(const Sequence& s) override { marks += s.after_print ? 'p' : '-'; }
        void osc_dispatch(std::string_view, bool) override {}
        void dcs_dispatch(const Sequence&, std::string_view) override {}
    };
    // Each string holds one mark per CSI, so "p-" means that the first sequence used up the mark
    // and the second found none. "\x62" is b and "\x37" is 7 where a plain character would have
    // been taken into the hex escape before it.
    const std::pair<const char*, const char*> cases[] = {
        // Right after text of any kind, also for the 8-bit CSI.
        {"a\x1b[b", "p"},
        {"\xe6\x97\xa5\x1b[b", "p"},
        {"e\xcc\x81\x1b[b", "p"},
        {"\xff\x1b[b", "p"},
        {"a\xc2\x9b\x62", "p"},
        // Nothing printed, or something else in between: another sequence, a
        // control with or without a function (inside the sequence too), a
        // string.
        {"\x1b[b", "-"},
        {"a\x1b[m\x1b[b", "p-"},
        {"a\x1b[b\x1b[b", "p-"},
        {"a\r\x1b[b", "-"},
        {"a\x01\x1b[b", "-"},
        {"a\x7f\x1b[b", "-"},
        {"a\x18\x1b[b", "-"},
        {"a\xc2\x9c\x1b[b", "-"},
        {"a\x1b[1\r2b", "-"},
        {"a\x1b\r[b", "-"},
        {"a\x1b\x1b[b", "-"},
        {"a\x1b\x37\x1b[b", "-"},
        {"a\x1b]0;t\x07\x1b[b", "-"},
        {"a\x1b]0;t\x1b[b", "-"},
        {"a\x1b_x\x1b\\\x1b[b", "-"},
        {"a\x1bPq\x1b\\\x1b[b", "-"},
    };
    for (const auto& [input, marks] : cases) {
        const std::string bytes = input;
        // In single-byte writes the text and the sequence arrive in separate calls, so the mark
        // must be remembered between them.
        for (const std::size_t chunk : {bytes.size(), std::size_t{1}}) {
            Parser parser;
            Marks h;
            for (std::size_t i = 0; i < bytes.size(); i += chunk)
                parser.advance(h, reinterpret_cast<const std::uint8_t*>(bytes.data()) + i,
                               std::min(chunk, bytes.size() - i));
            EXPECT_EQ(h.marks, marks) << "input \"" << input << "\" in writes of " << chunk;
        }
    }
}

TEST(ParserBounds, AnOverlongOscIsDroppedWholeAndParsingGoesOn) {
    std::string bytes = "\x1b]2;";
    bytes.append(Parser::kMaxOscLength + 10, 'x');
    bytes += "\x07ok\x1b]2;short\x07";
    // Nothing of the long string is reported, not even a shortened part. Its BEL still ends it and
    // gives no exec token, so "ok" is printed and the next OSC is read normally.
    EXPECT_EQ(parse(bytes, 4096), (std::vector<std::string>{"print ok", "osc bel 2;short"}));
}

TEST(ParserBounds, AnOverlongDcsIsDropped) {
    std::string bytes = "\x1bP$q";
    // One byte more than the limit is enough. The terminator must still be consumed, which is why
    // z is the sole token.
    bytes.append(Parser::kMaxDcsLength + 1, 'm');
    bytes += "\x1b\\z";
    EXPECT_EQ(parse(bytes), (std::vector<std::string>{"print z"}));
}

TEST(ParserBounds, ExcessParametersAreDroppedNotStored) {
    std::string bytes = "\x1b[";
    // Makes 100 ones and an empty last parameter. Unlike a surplus of intermediates, this does not
    // cancel the sequence: it is dispatched with the first kMax values.
    for (int i = 0; i < 100; ++i) bytes += "1;";
    bytes += "m";
    const auto items = parse(bytes);
    ASSERT_EQ(items.size(), 1u);
    std::string expected = "csi ";
    for (int i = 0; i < Params::kMax; ++i) expected += i ? ";1" : "1";
    EXPECT_EQ(items[0], expected + "m");
}

TEST(ParserBounds, TooManyIntermediatesIgnoreTheSequence) {
    // A space, an exclamation mark and a double quote are three intermediates. The sequence is
    // skipped through its final q, and x prints again.
    EXPECT_EQ(parse("\x1b[1 !\"qx"), (std::vector<std::string>{"print x"}));
}

TEST(ParserPause, AdvanceStopsRightAfterTheDispatchThatPaused) {
    struct Pauser final : public ParserHandler {
        Parser* parser = nullptr;
        std::string printed;
        void print_ascii(const char* t, std::size_t n) override { printed.append(t, n); }
        void print(char32_t) override {}
        void execute(char32_t) override {}
        void esc_dispatch(const Sequence&) override {}
        void csi_dispatch(const Sequence&) override { parser->pause(); }
        void osc_dispatch(std::string_view, bool) override {}
        void dcs_dispatch(const Sequence&, std::string_view) override {}
    };
    Parser parser;
    Pauser h;
    // Must be set before advance(), because csi_dispatch calls pause() through this pointer.
    h.parser = &parser;
    const std::string bytes = "ab\x1b[?2026hcd";
    const std::size_t used = parser.advance(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Of 12 bytes, 10 are used, up to and including the h. "cd" was not looked at, so a caller has
    // to pass it in again from the returned offset.
    EXPECT_EQ(used, bytes.size() - 2);
    EXPECT_EQ(h.printed, "ab");
}

}  // namespace
}  // namespace vk::vt
