#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk::terminal {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(std::u32string_view text);

// A UTF-8 stream decoder: keeps an unfinished sequence between chunks and
// replaces every malformed part (overlong forms, surrogates, values past
// U+10FFFF, stray continuation bytes, cut sequences) by U+FFFD, one per
// maximal ill-formed subpart.
class Utf8Decoder {
public:
    enum class Step : std::uint8_t {
        pending,  // the byte was taken into an unfinished sequence
        codePoint, // `out` holds a code point
        retry     // `out` holds U+FFFD for a broken sequence; feed the same byte again
    };

    Step feed(std::uint8_t byte, char32_t& out) {
        if (need_ == 0) {
            if (byte < 0x80) {
                out = byte;
                return Step::codePoint;
            }
            return start(byte, out);
        }
        if (byte < lower_ || byte > upper_) {
            reset();
            out = kReplacementCharacter;
            return Step::retry;
        }
        lower_ = 0x80;
        upper_ = 0xBF;
        cp_ = (cp_ << 6) | (byte & 0x3F);
        if (--need_ > 0) return Step::pending;
        out = cp_;
        cp_ = 0;
        return Step::codePoint;
    }

    bool idle() const { return need_ == 0; }
    // Ends the stream: an unfinished sequence becomes U+FFFD.
    bool flush(char32_t& out) {
        if (need_ == 0) return false;
        reset();
        out = kReplacementCharacter;
        return true;
    }
    void reset() {
        need_ = 0;
        cp_ = 0;
        lower_ = 0x80;
        upper_ = 0xBF;
    }

private:
    Step start(std::uint8_t byte, char32_t& out);

    char32_t cp_ = 0;
    std::uint8_t need_ = 0;
    std::uint8_t lower_ = 0x80;
    std::uint8_t upper_ = 0xBF;
};

// The well-formed character that starts at `p`, whole before `end`: its
// length (2 to 4) with the code point in `out`, or 0 for anything else
// (ASCII, a malformed or cut sequence), which the decoder then reads.
inline std::size_t decodeWellFormed(const unsigned char* p, const unsigned char* end, char32_t& out) {
    const auto cont = [](unsigned char b, unsigned char lower = 0x80, unsigned char upper = 0xBF) {
        return b >= lower && b <= upper;
    };
    const unsigned char b = *p;
    if (b >= 0xC2 && b <= 0xDF) {
        if (end - p < 2 || !cont(p[1])) return 0;
        out = static_cast<char32_t>(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (end - p < 3 || !cont(p[1], b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) || !cont(p[2])) return 0;
        out = static_cast<char32_t>(b & 0x0F) << 12 | static_cast<char32_t>(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (end - p < 4 || !cont(p[1], b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !cont(p[2]) || !cont(p[3]))
            return 0;
        out = static_cast<char32_t>(b & 0x07) << 18 | static_cast<char32_t>(p[1] & 0x3F) << 12 |
              static_cast<char32_t>(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Decodes a whole text; malformed parts become U+FFFD.
std::u32string decodeUtf8(std::string_view bytes);

}  // namespace vk::terminal
