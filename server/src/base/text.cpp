/*
 * Checks, repairs and trims text held as raw bytes, decoding UTF-8 by hand. Validation and lossy
 * repair both walk the string one sequence at a time through valid_sequence(); once that gives 0,
 * the repair asks invalid_run() how far to skip. trim_unicode() leans in the same way on
 * unicode_space_at(), from both ends. The functions share no state, and the two trims return views
 * into the caller's buffer, which must outlive the result.
 */
#include "base/text.h"

#include <cstdint>

namespace vk::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t valid_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    // lo and hi bound the second byte only. The lead bytes that narrow them rule out overlong
    // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4): E0 80 80 fails because 0x80
    // is below 0xA0.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 0;
    // The size test has to come first, as b() reads without a bounds check; a sequence cut off by
    // the end of the text counts as invalid.
    if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// How many bytes of an invalid sequence at s[i] form one maximal subpart.
std::size_t invalid_run(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    std::size_t n = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) n = 3;
    else if (c == 0xED) { n = 3; hi = 0x9F; }
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }
    else return 1;
    // The lead byte is consumed in any case, so the caller moves on by at least one. E2 82 41
    // gives 2: 82 fits, 41 does not, and the 41 is then read afresh as a letter.
    std::size_t k = 1;
    if (i + k < s.size() && b(i + k) >= lo && b(i + k) <= hi) {
        ++k;
        while (k < n && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) ++k;
    }
    return k;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = valid_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = valid_sequence(s, i);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_run(s, i);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_visible_ascii(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return false;
    }
    return true;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Differing bits pile up in acc, which is tested only after the last byte. The lengths must
    // already match here, since b is indexed up to a.size().
    unsigned char acc = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        acc |= static_cast<unsigned char>(a[i] ^ b[i]);
    return acc == 0;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so leaving them out counts one per character: E3
    // 81 82 adds 1.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t unicode_space_at(std::string_view s, std::size_t i) {
    // Reading past the end gives 0, which matches no pattern below, so a character cut short is
    // not reported and i may equal s.size().
    auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<std::uint8_t>(s[i + k]) : 0; };
    std::uint8_t c = b(0);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (std::size_t n = unicode_space_at(s, start)) start += n;
    std::size_t end = s.size();
    // Each pass cuts one character off the end, trying suffixes of one to three bytes. For "a"
    // followed by E3 80 80, k = 1 and k = 2 land on continuation bytes and fail, and k = 3
    // matches.
    for (bool more = true; more && end > start;) {
        more = false;
        // No white-space encoding starts with a continuation byte, so a match
        // on a suffix is always a whole character.
        for (std::size_t k = 1; k <= 3 && k <= end - start; ++k)
            if (unicode_space_at(s.substr(0, end), end - k) == k) {
                end -= k;
                more = true;
                break;
            }
    }
    return s.substr(start, end - start);
}

}  // namespace vk::text
