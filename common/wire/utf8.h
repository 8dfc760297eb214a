#pragma once

// UTF-8 as grid frames carry it: the encoder writes every cell's characters
// with these, and readers take run texts apart with them.

#include <cstddef>
#include <string>
#include <string_view>

#include "unicode/char_width.h"

namespace vk::wire {

inline constexpr char32_t kReplacementChar = 0xfffd;

// A Unicode scalar value: not a surrogate, not past U+10FFFF.
constexpr bool is_character(char32_t cp) { return cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff); }

// Bytes that write_utf8 writes for cp; a value that is no character is
// written as U+FFFD.
constexpr std::size_t utf8_length(char32_t cp) {
    if (!is_character(cp)) return 3;
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes cp at p, which has room for utf8_length(cp) bytes; returns the end.
inline char* write_utf8(char* p, char32_t cp) {
    if (!is_character(cp)) cp = kReplacementChar;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xc0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xe0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        *p++ = static_cast<char>(0xf0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (cp & 0x3f));
    }
    return p;
}

void put_utf8(char32_t cp, std::string& out);

// The character that starts at `at` (which must be inside `s`), moving `at`
// past it. A malformed sequence gives U+FFFD and moves past its longest
// start that could still have been a character, at least one byte.
char32_t next_char(std::string_view s, std::size_t& at);

// The text with each malformed sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view s);

// UTF-8 that arrives in pieces which may cut a character anywhere: a
// sequence cut by the end of a piece waits for the next one to complete it,
// and each malformed part becomes U+FFFD as repair_utf8 makes it. Nothing is
// ever flushed: an unfinished sequence waits for more bytes.
class Utf8Stream {
public:
    // Appends to `out` the text of `bytes`, taken as the continuation of
    // every piece before, as well-formed UTF-8.
    void feed(std::string_view bytes, std::string& out);
    // Forgets an unfinished sequence, for a stream that starts anew.
    void reset() { held_size_ = 0; }
    // Whether no sequence is waiting.
    bool idle() const { return held_size_ == 0; }

private:
    // The start of a character cut by the end of the last piece.
    char held_[3] = {};
    std::size_t held_size_ = 0;
};

// Whether a character of a run's text joins the cell before it instead of
// taking a cell of its own: the zero-width characters, which the server's
// engine attaches to the cell before them. Below U+007F every character takes
// a cell.
inline bool joins_previous_cell(char32_t cp) { return cp >= 0x7f && unicode::wcwidth(cp) == 0; }

}  // namespace vk::wire
