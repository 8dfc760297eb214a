/*
 * Checks UTF-8 decoding and encoding, malformed input included. The decoder is tested on whole
 * texts and byte by byte, then serves as the reference for decodeWellFormed.
 */
#include <gtest/gtest.h>

#include "terminal/core/utf8.h"

namespace vk::terminal {
namespace {

TEST(Utf8, DecodesAndReplacesMalformedParts) {
    // E0 80 80 gives three replacements because 80 cannot follow E0, so each byte fails alone; F0
    // 9F 98 is a valid start cut short and gives one. The literal "\xe3\x81" "a" is split because
    // the hex escape would otherwise swallow the 'a'.
    const std::pair<std::string, std::u32string> cases[] = {
        {"a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80", U"a\u00e9\u3042\U0001F600"},
        {"\x80", U"\uFFFD"},
        {"\xc0\x80", U"\uFFFD\uFFFD"},
        {"\xe0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xe3\x81" "a", U"\uFFFD" "a"},
        {"\xf0\x9f\x98", U"\uFFFD"},
        {"\xff\xfe", U"\uFFFD\uFFFD"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decodeUtf8(in), out);
}

TEST(Utf8, KeepsACutSequenceForTheNextChunk) {
    Utf8Decoder d;
    char32_t cp = 0;
    EXPECT_EQ(d.feed(0xF0, cp), Utf8Decoder::Step::pending);
    EXPECT_EQ(d.feed(0x9F, cp), Utf8Decoder::Step::pending);
    EXPECT_FALSE(d.idle());
    EXPECT_EQ(d.feed(0x98, cp), Utf8Decoder::Step::pending);
    // The bits gathered so far are 0x7D8; the last byte shifts them by six to 0x1F600.
    EXPECT_EQ(d.feed(0x80, cp), Utf8Decoder::Step::codePoint);
    EXPECT_EQ(cp, U'\U0001F600');
    EXPECT_TRUE(d.idle());
}

// The parser's shortcut for whole characters takes exactly what the decoder
// reads as one well-formed character, and leaves everything else to it.
TEST(Utf8, TheWellFormedShortcutAgreesWithTheDecoder) {
    // These values sit at or beside the limits of the lead and continuation ranges. All 25^4
    // combinations are tried at four lengths, about 1.56 million checks.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // Rejecting U+FFFD loses no valid case here: its encoding EF BF BD needs BD, which is not
    // among the edges.
    const auto one = [](const std::string& bytes, char32_t& cp) {
        const std::u32string d = decodeUtf8(bytes);
        cp = d.empty() ? 0 : d[0];
        return d.size() == 1 && cp != kReplacementCharacter && cp >= 0x80;
    };
    std::string s(4, '\0');
    for (const unsigned char a : edges)
        for (const unsigned char b : edges)
            for (const unsigned char c : edges)
                for (const unsigned char d : edges) {
                    s = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
                    for (std::size_t length = 1; length <= 4; ++length) {
                        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
                        std::size_t want = 0;
                        char32_t wantCp = 0;
                        // Finds the shortest prefix that is one character. C2 80 41 41 wants 0 at
                        // length 1 and 2 from length 2 on.
                        for (std::size_t k = 2; k <= length && want == 0; ++k)
                            if (one(s.substr(0, k), wantCp)) want = k;
                        char32_t got = 0;
                        ASSERT_EQ(decodeWellFormed(p, p + length, got), want)
                            << testing::PrintToString(s.substr(0, length));
                        // After a failed search wantCp holds a leftover from the last prefix
                        // tried, so it is compared only on a match.
                        if (want != 0) EXPECT_EQ(got, wantCp);
                    }
                }
}

TEST(Utf8, EncodesOnlyScalarValues) {
    std::string out;
    for (char32_t cp : {U'a', U'\u00e9', U'\u3042', U'\U0001F600'}) appendUtf8(out, cp);
    EXPECT_EQ(out, "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80");
    EXPECT_EQ(toUtf8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace vk::terminal
