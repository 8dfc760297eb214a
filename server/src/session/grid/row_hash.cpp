#include "session/grid/row_hash.h"

#include <bit>
#include <cstring>

namespace vk::session::grid {
namespace {

std::uint64_t load_le64(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

char* put32(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
    p[2] = static_cast<char>(v >> 16);
    p[3] = static_cast<char>(v >> 24);
    return p + 4;
}

char* put16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
    return p + 2;
}

void append32(std::string& out, std::uint32_t v) {
    char b[4];
    put32(b, v);
    out.append(b, 4);
}

}  // namespace

template <int C, int D>
std::uint64_t siphash(const void* data, std::size_t length, std::uint64_t k0, std::uint64_t k1) {
    SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
               k1 ^ 0x7465646279746573ull};
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t whole = length & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load_le64(p + i);
        s.v3 ^= m;
        for (int r = 0; r < C; ++r) s.round();
        s.v0 ^= m;
    }
    std::uint64_t b = static_cast<std::uint64_t>(length) << 56;
    for (std::size_t i = 0; i < (length & 7); ++i) b |= std::uint64_t{p[whole + i]} << (8 * i);
    s.v3 ^= b;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= b;
    s.v2 ^= 0xff;
    for (int r = 0; r < D; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t siphash<1, 3>(const void*, std::size_t, std::uint64_t, std::uint64_t);
template std::uint64_t siphash<2, 4>(const void*, std::size_t, std::uint64_t, std::uint64_t);

std::uint64_t row_hash(const ::vk::vt::LineView& line, std::string& scratch) {
    constexpr std::size_t kCellBytes = 14;
    scratch.resize(line.cells.size() * kCellBytes);
    char* p = scratch.data();
    bool extras = false;
    for (const auto& c : line.cells) {
        p = put32(p, static_cast<std::uint32_t>(c.ch));
        p = put16(p, c.flags);
        p = put32(p, c.fg.bits());
        p = put32(p, c.bg.bits());
        extras = extras || c.extra != 0;
    }
    if (extras) {
        for (std::size_t col = 0; col < line.cells.size(); ++col) {
            const auto* e = line.extra(line.cells[col]);
            if (!e) continue;
            append32(scratch, static_cast<std::uint32_t>(col));
            append32(scratch, static_cast<std::uint32_t>(e->zero_width.size()));
            for (char32_t z : e->zero_width) append32(scratch, static_cast<std::uint32_t>(z));
            append32(scratch, e->underline ? e->underline->bits() | 0x80000000u : 0u);
        }
    }
    return siphash<1, 3>(scratch.data(), scratch.size());
}

}  // namespace vk::session::grid
