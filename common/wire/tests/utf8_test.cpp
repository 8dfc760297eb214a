/*
 * Exercises the UTF-8 functions: repairing a whole text, writing and reading single characters,
 * and the stream that accepts text in arbitrary pieces. The repair cases fix how many replacement
 * characters each malformed sequence gives. The stream is then held to the same result, first in
 * chosen cases and then at each pair of cuts through one text, with repair_utf8 as the reference.
 * A change to the shared decoding step therefore shows up in both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/utf8.h"

namespace vk::wire {
namespace {

TEST(Utf8, MalformedSequencesBecomeOneReplacementEach) {
    // U+FFFD in UTF-8. One stands for the longest start that could still have become a character:
    // e6 97 gives one, while e0 80 80 gives three, because 80 can never follow e0 and each byte
    // then fails by itself.
    const std::string r = "\xef\xbf\xbd";
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"plain \xe6\x97\xa5\xf0\x9f\x98\x80 \xcc\x81", "plain \xe6\x97\xa5\xf0\x9f\x98\x80 \xcc\x81"},
        {"\xef\xbf\xbd kept", r + " kept"},
        {"a\xff" "b", "a" + r + "b"},
        {"\xc0\x80", r + r},                   // overlong
        {"\xe0\x80\x80", r + r + r},           // overlong
        {"\xed\xa0\x80", r + r + r},           // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},   // past U+10FFFF
        {"\xe6\x97", r},                       // cut at the end
        {"\xe6\x97x", r + "x"},                // cut before another character
        {"\xf0\x9f\x98", r},
        {"\x80\xbf", r + r},                   // lone continuation bytes
    };
    for (const auto& c : cases) EXPECT_EQ(repair_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, WritingAndReadingCharactersAgree) {
    // One character of each encoded length from one to four bytes, and the last code point there
    // is.
    for (char32_t cp : {U'a', U'\u00e9', U'\u65e5', U'\U0001F600', U'\U0010FFFF'}) {
        std::string s;
        put_utf8(cp, s);
        EXPECT_EQ(s.size(), utf8_length(cp));
        std::size_t at = 0;
        EXPECT_EQ(next_char(s, at), cp);
        EXPECT_EQ(at, s.size());
    }
    // What is no character is written as U+FFFD.
    for (char32_t cp : {char32_t{0xd800}, char32_t{0x110000}}) {
        std::string s;
        put_utf8(cp, s);
        EXPECT_EQ(s, "\xef\xbf\xbd");
        EXPECT_EQ(utf8_length(cp), 3u);
    }
}

// The caller owns the stream, so it can ask afterwards whether something still waits.
std::string streamed(const std::vector<std::string>& pieces, Utf8Stream& stream) {
    std::string out;
    for (const std::string& piece : pieces) stream.feed(piece, out);
    return out;
}

TEST(Utf8Stream, JoinsCharactersCutBetweenPiecesAndReplacesWhatCanNeverBeOne) {
    const std::string r = "\xef\xbf\xbd";
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string out;
        // False where the last piece ends inside a character that could still be completed: those
        // bytes are held back and must not appear in the output yet.
        bool idle;  // nothing waits after the last piece
    } cases[] = {
        {"two bytes over two pieces", {"a\xc3", "\xa9z"}, "a\xc3\xa9z", true},
        {"a long ASCII run before a cut character",
         {"0123456789abc\xe6", "\x97\xa5 and more"},
         "0123456789abc\xe6\x97\xa5 and more",
         true},
        {"four bytes one at a time", {"\xf0", "\x9f", "\x98", "\x80"}, "\xf0\x9f\x98\x80", true},
        {"an unfinished sequence waits", {"x\xe6\x97"}, "x", false},
        {"empty pieces change nothing", {"", "\xe6", "", "\x97", ""}, "", false},
        {"a waiting start broken by a letter", {"\xe6\x97", "A"}, r + "A", true},
        {"a waiting start broken by a new start", {"\xe6", "\xe6\x97\xa5"}, r + "\xe6\x97\xa5", true},
        {"a waiting start broken by a stray byte", {"\xf0\x9f", "\x98\xc0x"}, r + r + "x", true},
        {"a waiting start that turns overlong", {"\xe0", "\x80\x80"}, r + r + r, true},
        {"a waiting start past U+10FFFF", {"\xf4", "\x90"}, r + r, true},
        {"a cut character after malformed bytes waits", {"\xff\xe6", "\x97\xa5"}, r + "\xe6\x97\xa5", true},
        {"U+FFFD itself is a character", {"\xef\xbf", "\xbd"}, r, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stream for each case, since bytes left waiting by one would join the next.
        Utf8Stream stream;
        EXPECT_EQ(streamed(c.pieces, stream), c.out);
        EXPECT_EQ(stream.idle(), c.idle);
    }
}

TEST(Utf8Stream, AnyCutOfATextGivesWhatRepairingItWholeGives) {
    // Characters of every length, U+FFFD, and malformed parts of each kind,
    // ending in a letter so that nothing waits at the end.
    const std::string text =
        "a line of plain text \xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80\xef\xbf\xbd\xff\xe6\x97x\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80"
        "\xe0\x80\xf0\x9f\x98!\x80\xbf\xcc\x81z";
    const std::string whole = repair_utf8(text);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // Starting j at i also gives empty middle pieces, and the limits give empty first and last
        // ones. Three pieces can split a four-byte character twice, so a held start has to survive
        // being extended as well as completed.
        for (std::size_t j = i; j <= text.size(); ++j) {
            Utf8Stream stream;
            const std::string got = streamed({text.substr(0, i), text.substr(i, j - i), text.substr(j)}, stream);
            ASSERT_EQ(got, whole) << "cut at " << i << " and " << j;
            ASSERT_TRUE(stream.idle());
        }
    }
}

TEST(Utf8Stream, ResetForgetsTheWaitingStart) {
    Utf8Stream stream;
    std::string out;
    // Nothing is written yet, as e6 97 is the start of a three-byte character.
    stream.feed("\xe6\x97", out);
    stream.reset();
    EXPECT_TRUE(stream.idle());
    // Without the reset, a5 would complete the character e6 97 a5; after it, a5 is a lone
    // continuation byte and becomes one replacement.
    stream.feed("\xa5z", out);
    EXPECT_EQ(out, "\xef\xbf\xbdz");
}

}  // namespace
}  // namespace vk::wire
