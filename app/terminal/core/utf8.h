#pragma once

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

// Decodes a whole text; malformed parts become U+FFFD.
std::u32string decodeUtf8(std::string_view bytes);

}  // namespace vk::terminal
