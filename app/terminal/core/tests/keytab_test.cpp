/*
 * Presses keys on a terminal and compares the bytes it sends to the host, then tests the keytab
 * code by itself: unescaping, tokenizing, parsing and record lookup. Modes are not set directly;
 * host output is written first, so each table row also depends on the terminal reading its own
 * escape sequences. One loop runs the table and builds a new terminal per row, which keeps modes
 * and sent bytes from leaking between rows. Character input, a separate entry point from key
 * input, is tested last.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/core/keytab.h"
#include "terminal/core/terminal.h"
#include "terminal_test_support.h"

namespace vk::terminal {
namespace {

using K = TerminalKey;

// An empty `sent` demands two things: `keyInput` returns false and nothing goes out. An empty
// string would instead mean a key that is handled but silent.
struct KeyCase {
    const char* setup;  // host output written first, to set modes
    TerminalKey key;
    KeyModifiers mods;
    std::optional<std::string> sent;
};

// Kept as a separate string because a hex escape takes in every hex digit that follows: "\x1bC"
// would be read as one oversized escape, while E + "C" gives two bytes. It must stay above the
// table, whose initialisers read it.
const std::string E = "\x1b";

// Key presses and what reaches the host (none: not handled).
const KeyCase kKeyCases[] = {
    {"", K::returnKey, {}, "\r"},
    {"\x1b[20h", K::returnKey, {}, "\r\n"},
    {"", K::returnKey, {.shift = true}, E + "\r"},
    {"", K::returnKey, {.alt = true}, E + "\r"},
    {"", K::returnKey, {.ctrl = true}, "\r"},
    {"", K::enter, {}, "\r"},
    {"", K::numpadEnter, {}, "\r"},
    {"", K::backspace, {}, "\x7f"},
    {"", K::backspace, {.ctrl = true}, "\b"},
    {"", K::backspace, {.alt = true}, "\x17"},
    {"", K::backspace, {.alt = true, .ctrl = true}, "\x17"},
    {"", K::arrowUp, {}, E + "[A"},
    {"\x1b[?1h", K::arrowUp, {}, E + "OA"},
    {"\x1b=", K::arrowUp, {}, E + "[A"},
    {"", K::arrowUp, {.ctrl = true}, E + "[1;5A"},
    {"", K::arrowUp, {.ctrl = true, .shift = true}, E + "[1;6A"},
    {"", K::arrowUp, {.shift = true}, E + "[1;2A"},
    {"", K::arrowDown, {.alt = true}, E + "[1;3B"},
    {"", K::arrowRight, {.shift = true}, std::nullopt},
    {"\x1b[?1049h", K::arrowRight, {.shift = true}, E + "[1;2C"},
    {"\x1b[?1049h", K::arrowLeft, {.ctrl = true, .shift = true}, E + "[1;6D"},
    {"", K::arrowRight, {.ctrl = true}, E + "[1;5C"},
    {"", K::arrowRight, {.alt = true}, E + "[1;5C"},
    {"", K::arrowLeft, {.alt = true}, E + "[1;5D"},
    {"", K::home, {}, E + "[H"},
    {"\x1b[?1h", K::end, {}, E + "OF"},
    {"", K::home, {.shift = true}, E + "[1;2H"},
    {"", K::insert, {}, E + "[2~"},
    {"", K::deleteKey, {.ctrl = true}, E + "[3;5~"},
    {"", K::pageUp, {}, E + "[5~"},
    {"", K::pageUp, {.shift = true}, E + "[5;2~"},
    {"", K::pageDown, {.ctrl = true}, E + "[6;5~"},
    {"", K::f1, {}, E + "OP"},
    {"", K::f1, {.shift = true}, E + "O2P"},
    {"", K::f5, {}, E + "[15~"},
    {"", K::f5, {.ctrl = true}, E + "[15;5~"},
    {"", K::f12, {.alt = true, .ctrl = true, .shift = true}, E + "[24;8~"},
    {"", K::f13, {}, std::nullopt},
    {"", K::escape, {}, E},
    {"", K::tab, {}, "\t"},
    {"", K::tab, {.shift = true}, E + "[Z"},
    {"", K::backtab, {}, E + "[Z"},
    {"", K::space, {.ctrl = true}, std::string(1, '\0')},
    {"", K::space, {}, std::nullopt},
    {"", K::keyC, {.ctrl = true}, "\x03"},
    {"", K::keyA, {.ctrl = true}, "\x01"},
    {"", K::keyZ, {.ctrl = true}, "\x1a"},
    {"", K::keyA, {.ctrl = true, .shift = true}, std::nullopt},
    {"", K::keyA, {.alt = true, .ctrl = true}, E + "\x01"},
    {"", K::keyX, {.alt = true, .ctrl = true}, E + "\x18"},
    {"", K::keyA, {.alt = true, .ctrl = true, .shift = true}, std::nullopt},
    {"", K::bracketLeft, {.ctrl = true}, E},
    {"", K::backslash, {.ctrl = true}, "\x1c"},
    {"", K::bracketRight, {.ctrl = true}, "\x1d"},
    {"", K::bracketRight, {.alt = true, .ctrl = true}, E + "\x1d"},
    {"", K::bracketLeft, {}, std::nullopt},
    {"", K::keyC, {.alt = true}, E + "C"},
    {"", K::keyC, {.alt = true, .shift = true}, std::nullopt},
    {"", K::keyC, {}, std::nullopt},
    {"", K::digit1, {.ctrl = true}, std::nullopt},
    {"", K::numpadClear, {}, std::nullopt},
};

// Modified cursor and function keys carry 1 plus shift 1, alt 2 and ctrl 4: ctrl with shift gives
// 6, and all three give 8, as in "[24;8~". Alt with left or right arrow departs from this and
// sends 5, the same as ctrl. Ctrl with a letter sends its place in the alphabet, so C gives 3.
TEST(KeyInput, KeysSendWhatTheKeytabAndModifierRulesSay) {
    for (const auto& c : kKeyCases) {
        testing::RecordingTerminal r;
        r.terminal.write(c.setup);
        const bool handled = r.terminal.keyInput(c.key, c.mods);
        EXPECT_EQ(handled, c.sent.has_value()) << toString(c.key) << " setup " << c.setup;
        // Checked for unhandled keys too, so that a key reported as unhandled can't still send
        // bytes. Ctrl+space expects a one-character string holding NUL, since a plain "\0" literal
        // would convert to an empty string.
        EXPECT_EQ(r.allSent(), c.sent.value_or("")) << toString(c.key) << " setup " << c.setup;
    }
}

// Without the platform set, the same two presses send "[1;5C" and "[1;5D", as the table shows. The
// sent bytes are joined, so the expected string follows the order of the calls.
TEST(KeyInput, MacMakesAltArrowsWordMoves) {
    testing::RecordingTerminal r;
    r.terminal.setPlatform(TerminalTargetPlatform::macOS);
    EXPECT_TRUE(r.terminal.keyInput(K::arrowRight, {.alt = true}));
    EXPECT_TRUE(r.terminal.keyInput(K::arrowLeft, {.alt = true}));
    EXPECT_EQ(r.allSent(), E + "f" + E + "b");
}

// The result must depend on whether the key maps to something, not on whether anyone received the
// bytes.
TEST(KeyInput, WithoutAnOutputCallbackTheResultStillTells) {
    Terminal t(10);
    EXPECT_TRUE(t.keyInput(K::keyA, {.ctrl = true}));
    EXPECT_FALSE(t.keyInput(K::keyA, {.ctrl = true, .shift = true}));
}

// Each replacement works on the result of the one before. Two backslashes and a t first shrink to
// one backslash and a t, which then becomes a tab. A hex escape needs two hex digits, otherwise
// the text stays as it is, and \xe9 becomes the two UTF-8 bytes of U+00E9. The explicit length 3
// keeps the trailing NUL.
TEST(Keytab, UnescapeAppliesTheReplacementsInTurn) {
    const std::pair<const char*, std::string> cases[] = {
        {"\\x41\\E", "A" + E},
        {"\\E[A", E + "[A"},
        {"\\\\", "\\"},
        {"\\\\t", "\t"},
        {"\\\"", "\""},
        {"\\r\\n\\b\\t", "\r\n\b\t"},
        {"\\x7f\\x7F\\x00", std::string("\x7f\x7f\0", 3)},
        {"\\xe9", "\xc3\xa9"},
        {"\\xg1\\x4", "\\xg1\\x4"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(keytabUnescape(in), out) << in;
}

TEST(Keytab, TheDefaultKeytabParses) {
    const Keytab& k = Keytab::defaultKeytab();
    EXPECT_EQ(k.name, "Default (XFree 4)");
    // Asserted, not just expected, because the checks below index into the records.
    ASSERT_EQ(k.records.size(), 103u);
    EXPECT_EQ(k.records[0].toString(), "Escape  : \"\\E\"");
    EXPECT_EQ(k.records[6].toString(), "Return +Shift : \"\\E\\r\"");
    EXPECT_EQ(k.records[17].toString(), "Up -Shift-AnyMod+Ansi+AppCuKeys : \"\\EOA\"");
    EXPECT_EQ(k.records.back().toString(), "End +Shift-AppScreen : scrollDownToBottom");
    // A second call must return the very same object, not an equal copy.
    EXPECT_EQ(&Keytab::defaultKeytab(), &k);
}

// The rows marked "never" stand before the "mac" row and need modes these lookups leave at their
// defaults. If either condition were ignored, the bare key would find a record instead of null.
TEST(Keytab, FindHonoursEveryCondition) {
    const Keytab k = Keytab::parse(R"(keyboard "t"
key A +AnyMod : "any"
key A -AnyMod+NewLine : "nl"
key A -AnyMod-NewLine+AppKeyPad : "kp"
key A -AnyMod+KeyPad : "never"
key A -AnyMod-Ansi : "never"
key A -AnyMod+Mac : "mac"
key A -Control-Control+Control : "ctrl-later-wins"
)");
    EXPECT_EQ(k.find({.key = K::keyA, .shift = true})->action.value, "any");
    EXPECT_EQ(k.find({.key = K::keyA, .newLineMode = true})->action.value, "nl");
    EXPECT_EQ(k.find({.key = K::keyA, .appKeyPad = true})->action.value, "kp");
    EXPECT_EQ(k.find({.key = K::keyA, .mac = true})->action.value, "mac");
    EXPECT_EQ(k.find({.key = K::keyA}), nullptr);
    EXPECT_EQ(k.find({.key = K::keyB}), nullptr);
    // Read from the record itself, since a lookup with control pressed would also fit the first
    // row, +AnyMod.
    ASSERT_EQ(k.records[6].condition(KeytabMode::control), true);
}

TEST(Keytab, MalformedTextIsRefused) {
    const char* tokenizeErrors[] = {
        "keyboard noquote",
        "key A +Shift \"x\"",
        "key A : \"unterminated",
        "key A",
    };
    for (const char* text : tokenizeErrors) EXPECT_THROW(Keytab::parse(text), TokenizeError) << text;
    // These split into tokens without trouble and fail only when names are resolved, hence the
    // different exception type.
    const char* parseErrors[] = {
        "key Nokey : \"x\"",
        "key A +Bogus : \"x\"",
        "key A + : \"x\"",
    };
    for (const char* text : parseErrors) EXPECT_THROW(Keytab::parse(text), ParseError) << text;
    // Lines that start no known definition are skipped, not refused.
    EXPECT_EQ(Keytab::parse("# only a comment\n\nother line\n").records.size(), 0u);
}

TEST(Keytab, TokensPrintTheirTypeAndText) {
    const auto tokens = tokenizeKeytab("key Up -Shift : \"\\E[A\" # note");
    // The six are key, Up, the minus sign, Shift, the colon and the quoted text; the trailing
    // comment adds none. The quoted text is still escaped at this stage.
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].toString(), "KeytabTokenType.keyDefine<key>");
    EXPECT_EQ(tokens[3].toString(), "KeytabTokenType.mode<Shift>");
    EXPECT_EQ(tokens[5].toString(), "KeytabTokenType.input<\\E[A>");
    EXPECT_EQ(toString(K::returnKey), "TerminalKey.returnKey");
}

// Lowercase letters lose 0x60 and the range from '[' to '_' loses 0x40, so 'z' gives 0x1a and '_'
// gives 0x1f. The backtick, 0x60, lies between the two ranges and is refused.
TEST(CharInput, LettersAndBracketsBecomeControlCodes) {
    testing::RecordingTerminal r;
    EXPECT_TRUE(r.terminal.charInput(U'a'));
    EXPECT_TRUE(r.terminal.charInput(U'z'));
    EXPECT_TRUE(r.terminal.charInput(U'['));
    EXPECT_TRUE(r.terminal.charInput(U'_'));
    EXPECT_FALSE(r.terminal.charInput(U'A'));
    EXPECT_FALSE(r.terminal.charInput(U'`'));
    EXPECT_FALSE(r.terminal.charInput(U'\u3042'));
    EXPECT_EQ(r.allSent(), "\x01\x1a\x1b\x1f");
}

}  // namespace
}  // namespace vk::terminal
