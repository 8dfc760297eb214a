#include <gtest/gtest.h>

#include <string>

#include "wire/utf8.h"

namespace vk::wire {
namespace {

TEST(Utf8, MalformedSequencesBecomeOneReplacementEach) {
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

}  // namespace
}  // namespace vk::wire
