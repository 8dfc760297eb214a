/*
 * Converts between code points and UTF-8, replacing what is invalid by U+FFFD. decodeUtf8 runs a
 * fresh Utf8Decoder over the text; its feed calls start for a non-ASCII byte when no sequence is
 * open.
 */
#include "terminal/core/utf8.h"

namespace vk::terminal {

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        appendUtf8(out, kReplacementCharacter);
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        appendUtf8(out, kReplacementCharacter);
    }
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) appendUtf8(out, cp);
    return out;
}

// Sets how many continuation bytes must follow and keeps the lead's payload bits. The narrowed
// bounds apply to the next byte only; feed then restores 80..BF.
Utf8Decoder::Step Utf8Decoder::start(std::uint8_t byte, char32_t& out) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        need_ = 1;
        cp_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        need_ = 2;
        cp_ = byte & 0x0F;
        // E0 A0 80 is U+0800, so a lower second byte would be overlong; ED A0 80 would be the
        // surrogate D800.
        if (byte == 0xE0) lower_ = 0xA0;
        if (byte == 0xED) upper_ = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        need_ = 3;
        cp_ = byte & 0x07;
        // Likewise F0 90 starts at U+10000, and F4 90 would pass U+10FFFF.
        if (byte == 0xF0) lower_ = 0x90;
        if (byte == 0xF4) upper_ = 0x8F;
    } else {
        // need_ stays 0, so the bad byte is consumed and the next one starts afresh.
        out = kReplacementCharacter;
        return Step::codePoint;
    }
    return Step::pending;
}

std::u32string decodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    Utf8Decoder d;
    // A retry keeps `i` in place: for E3 81 61, byte 61 first yields U+FFFD, then 'a'. It cannot
    // loop, since feed has reset the decoder.
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        switch (d.feed(static_cast<std::uint8_t>(bytes[i]), cp)) {
            case Utf8Decoder::Step::pending: ++i; break;
            case Utf8Decoder::Step::codePoint: out.push_back(cp); ++i; break;
            case Utf8Decoder::Step::retry: out.push_back(cp); break;
        }
    }
    char32_t cp;
    // Text ending inside a sequence still yields one U+FFFD.
    if (d.flush(cp)) out.push_back(cp);
    return out;
}

}  // namespace vk::terminal
