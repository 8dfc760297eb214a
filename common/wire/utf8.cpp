#include "wire/utf8.h"

#include <cstdint>

namespace vk::wire {

void put_utf8(char32_t cp, std::string& out) {
    char b[4];
    out.append(b, static_cast<std::size_t>(write_utf8(b, cp) - b));
}

namespace {

// One character from `at` on; `valid` tells a malformed sequence from a
// U+FFFD that was written as such.
char32_t decode(std::string_view s, std::size_t& at, bool& valid) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(at);
    valid = true;
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    // The length of the sequence and the range its second byte must lie in;
    // the narrower ranges keep out overlong forms, surrogates and values past
    // U+10FFFF.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;
    char32_t cp = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2;
        cp = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        cp = b0 & 0x0f;
        if (b0 == 0xe0) low = 0xa0;
        if (b0 == 0xed) high = 0x9f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xf0) low = 0x90;
        if (b0 == 0xf4) high = 0x8f;
    } else {
        ++at;
        valid = false;
        return kReplacementChar;
    }
    std::size_t i = 1;
    for (; i < length && at + i < s.size(); ++i) {
        const std::uint8_t b = byte(at + i);
        if (b < low || b > high) break;
        cp = cp << 6 | (b & 0x3f);
        low = 0x80;
        high = 0xbf;
    }
    at += i;
    valid = i == length;
    return valid ? cp : kReplacementChar;
}

}  // namespace

char32_t next_char(std::string_view s, std::size_t& at) {
    bool valid = true;
    return decode(s, at, valid);
}

std::string repair_utf8(std::string_view s) {
    // Most texts are valid: nothing is rebuilt before the first fault.
    std::size_t at = 0;
    bool valid = true;
    while (at < s.size()) {
        std::size_t next = at;
        decode(s, next, valid);
        if (!valid) break;
        at = next;
    }
    if (at == s.size()) return std::string(s);
    std::string out(s.substr(0, at));
    while (at < s.size()) put_utf8(next_char(s, at), out);
    return out;
}

}  // namespace vk::wire
