/*
 * Makes, reads and prints 16-byte identifiers. Random ones are filled from a generator and then
 * stamped with version and variant bits; text is first reduced to 32 digits and then decoded in
 * pairs, and both printed forms come from to_hex(). Parsing does not check the version or variant,
 * so it keeps whatever the text carries.
 */
#include "base/uuid.h"

#include <random>

namespace vk {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string to_hex(const std::array<std::uint8_t, 16>& b, bool hyphens) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // These are byte indexes, not digit indexes: the hyphen before byte 4 follows the eighth
        // digit.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0xF]);
    }
    return out;
}

}  // namespace

Uuid Uuid::random() {
    // One generator per thread, seeded on that thread's first call, so calls need no lock.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    Uuid u;
    for (std::size_t i = 0; i < 16; i += 8) {
        std::uint64_t v = gen();
        for (std::size_t j = 0; j < 8; ++j) u.bytes_[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    // The high half of byte 6 becomes 4 (the version) and the top two bits of byte 8 become 10
    // (the variant): 0xFF turns into 0x4F and 0xBF.
    u.bytes_[6] = static_cast<std::uint8_t>((u.bytes_[6] & 0x0F) | 0x40);
    u.bytes_[8] = static_cast<std::uint8_t>((u.bytes_[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
    else if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    std::string digits;
    if (text.size() == 36) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // A hyphen must stand at each of the four places and nowhere else, so 36 characters
            // leave exactly 32 digits for the loop below.
            if (hyphen_place != (text[i] == '-')) return std::nullopt;
            if (!hyphen_place) digits.push_back(text[i]);
        }
    } else if (text.size() == 32) {
        digits.assign(text);
    } else {
        return std::nullopt;
    }
    Uuid u;
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hex_value(digits[2 * i]), lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes_[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return u;
}

std::string Uuid::hyphenated() const { return to_hex(bytes_, true); }
std::string Uuid::simple() const { return to_hex(bytes_, false); }

}  // namespace vk
