/*
 * Works on text at the level of bytes: it writes code points as UTF-8, repairs broken UTF-8 and
 * converts to and from base64. The repair copies valid sequences unchanged and uses append_utf8 to
 * write the replacement character for the rest. No state is kept between calls.
 */
#include "vt/text_util.h"

#include <cstdint>

namespace vk::vt::detail {

// Picks the length by the size of the code point and puts six bits into each continuation byte:
// U+00E9 becomes c3 a9. Surrogates and values above U+10FFFF are not checked for, so the caller
// has to rule them out.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

std::string sanitize_utf8(std::string_view in) {
    std::string out;
    // Only a first guess, since one invalid byte grows into the three bytes of U+FFFD.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        int len = 0;
        // The smallest code point that needs this length; a smaller result is an overlong form, as
        // e0 80 80 would give 0.
        char32_t min = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        } else if (b >= 0xc2 && b <= 0xdf) {
            // Lead bytes c0 and c1 could only begin overlong forms, so they match no branch and
            // len stays 0.
            len = 2, min = 0x80, cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            len = 3, min = 0x800, cp = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            // Even f4 can pass the end of Unicode: f4 90 80 80 gives 0x110000, which the range
            // check below refuses.
            len = 4, min = 0x10000, cp = b & 0x07;
        }
        // A sequence cut off by the end of the input is invalid, and finding that here keeps the
        // loop from reading past it.
        bool ok = len > 0 && i + len <= in.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto c = static_cast<std::uint8_t>(in[i + k]);
            if ((c & 0xc0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (ok && (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) ok = false;
        if (ok) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            append_utf8(out, 0xfffd);
            // Moves on by one byte only, so a good character after a broken lead byte survives: e6
            // 41 gives U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Refuses '=' like any other foreign character, so padding has to be removed beforehand.
int decode_char(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

// Reads three bytes as one 24-bit number and writes it as four 6-bit digits, so "Man" becomes
// "TWFu".
std::string base64_encode(std::string_view in) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        const std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == in.size()) {
        // The 8 bits left are filled with zeros to 12, which makes two characters: "M" becomes
        // "TQ==".
        const std::uint32_t v = std::uint8_t(in[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        // Here 16 bits are filled up to 18, which makes three characters: "Ma" becomes "TWE=".
        const std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view in) {
    while (!in.empty() && in.back() == '=') in.remove_suffix(1);
    std::string out;
    out.reserve(in.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = decode_char(c);
        if (v < 0) return std::nullopt;
        // Bits already written are shifted out at the top of the unsigned value; only the lowest
        // `bits` bits are still waiting.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // A single character in the last group leaves 6 bits, too few for a byte, and fails. Two
    // characters leave 4 bits and three leave 2, which are ignored.
    if (bits >= 6) return std::nullopt;
    return out;
}

}  // namespace vk::vt::detail
