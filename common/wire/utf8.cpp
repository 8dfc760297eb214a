#include "wire/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vk::wire {

void put_utf8(char32_t cp, std::string& out) {
    char b[4];
    out.append(b, static_cast<std::size_t>(write_utf8(b, cp) - b));
}

namespace {

// What a character read from a text turned out to be.
enum class Read : std::uint8_t {
    character,
    malformed,  // U+FFFD in place of a malformed sequence
    cut,        // the start of a character the text ends in the middle of
};

// One character from `at` on, and what it was: a U+FFFD written as such is a
// character, a malformed sequence is not.
char32_t decode(std::string_view s, std::size_t& at, Read& read) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t b0 = byte(at);
    read = Read::character;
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
        read = Read::malformed;
        return kReplacementChar;
    }
    std::size_t i = 1;
    for (; i < length; ++i) {
        if (at + i == s.size()) {
            at += i;
            read = Read::cut;
            return kReplacementChar;
        }
        const std::uint8_t b = byte(at + i);
        if (b < low || b > high) break;
        cp = cp << 6 | (b & 0x3f);
        low = 0x80;
        high = 0xbf;
    }
    at += i;
    if (i == length) return cp;
    read = Read::malformed;
    return kReplacementChar;
}

// The first byte from `at` on that is not ASCII, eight at a time while
// there are eight: most of a terminal's output is ASCII.
std::size_t skip_ascii(std::string_view s, std::size_t at) {
    for (std::uint64_t word = 0; at + sizeof word <= s.size(); at += sizeof word) {
        std::memcpy(&word, s.data() + at, sizeof word);
        if (word & 0x8080808080808080u) break;
    }
    while (at < s.size() && static_cast<std::uint8_t>(s[at]) < 0x80) ++at;
    return at;
}

}  // namespace

char32_t next_char(std::string_view s, std::size_t& at) {
    Read read = Read::character;
    return decode(s, at, read);
}

std::string repair_utf8(std::string_view s) {
    // Most texts are valid: nothing is rebuilt before the first fault.
    std::size_t at = 0;
    Read read = Read::character;
    while (at < s.size()) {
        std::size_t next = at;
        decode(s, next, read);
        if (read != Read::character) break;
        at = next;
    }
    if (at == s.size()) return std::string(s);
    std::string out(s.substr(0, at));
    while (at < s.size()) put_utf8(next_char(s, at), out);
    return out;
}

void Utf8Stream::feed(std::string_view bytes, std::string& out) {
    std::size_t at = 0;
    if (held_size_ > 0) {
        // The waiting start and enough of the new bytes to end its character.
        char joined[4];
        const std::size_t more = std::min(bytes.size(), sizeof joined - held_size_);
        std::copy_n(held_, held_size_, joined);
        std::copy_n(bytes.data(), more, joined + held_size_);
        const std::string_view start(joined, held_size_ + more);
        std::size_t end = 0;
        Read read = Read::character;
        const char32_t cp = decode(start, end, read);
        if (read == Read::cut) {
            held_size_ = start.size();
            std::copy_n(joined, held_size_, held_);
            return;
        }
        // The waiting bytes were a sound start, so the character or the
        // malformed part ends at or past them.
        at = end - held_size_;
        held_size_ = 0;
        put_utf8(cp, out);
    }
    // Runs of well-formed text are copied whole.
    std::size_t run = at;
    while (at < bytes.size()) {
        at = skip_ascii(bytes, at);
        if (at == bytes.size()) break;
        std::size_t next = at;
        Read read = Read::character;
        decode(bytes, next, read);
        if (read == Read::character) {
            at = next;
            continue;
        }
        out.append(bytes.substr(run, at - run));
        if (read == Read::cut) {
            held_size_ = next - at;
            std::copy_n(bytes.data() + at, held_size_, held_);
            return;
        }
        put_utf8(kReplacementChar, out);
        at = run = next;
    }
    out.append(bytes.substr(run));
}

}  // namespace vk::wire
