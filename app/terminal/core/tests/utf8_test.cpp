#include <gtest/gtest.h>

#include "terminal/core/utf8.h"

namespace vk::terminal {
namespace {

TEST(Utf8, DecodesAndReplacesMalformedParts) {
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
    EXPECT_EQ(d.feed(0x80, cp), Utf8Decoder::Step::codePoint);
    EXPECT_EQ(cp, U'\U0001F600');
    EXPECT_TRUE(d.idle());
}

TEST(Utf8, EncodesOnlyScalarValues) {
    std::string out;
    for (char32_t cp : {U'a', U'\u00e9', U'\u3042', U'\U0001F600'}) appendUtf8(out, cp);
    EXPECT_EQ(out, "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80");
    EXPECT_EQ(toUtf8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}), "\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace vk::terminal
