// Random host output must neither crash the terminal nor grow its memory
// without bound. This binary counts every live heap byte through its own
// operator new, so it stays a test program of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "../fuzz/write_fuzz_driver.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = n;
    const std::size_t now = liveBytes.fetch_add(n) + n;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p + kHeader;
}

void countedFree(void* q) noexcept {
    if (!q) return;
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return countedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace vk::terminal {
namespace {

// Host output that reaches deep into the parser: random bytes mixed with
// sequences, half-finished sequences, oversized ones and requests that would
// be costly if they were not bounded.
class HostNoise {
public:
    explicit HostNoise(std::uint32_t seed) : rng_(seed) {}

    std::string next() {
        std::string s;
        switch (pick(12)) {
            case 0:
                for (int i = pick(64); i >= 0; --i) s.push_back(static_cast<char>(pick(256)));
                break;
            case 1: {
                s = "\x1b[";
                static constexpr std::string_view params = "0123456789;:?>=<";
                for (int i = pick(40); i > 0; --i) s.push_back(params[static_cast<std::size_t>(pick(16))]);
                static constexpr std::string_view finals = "@ABCDEFGHJKLMPSTXbcdfghlmnrt";
                if (pick(8) != 0) s.push_back(finals[static_cast<std::size_t>(pick(28))]);
                break;
            }
            case 2:
                s = "\x1b]" + std::to_string(pick(60)) + ";";
                for (int i = pick(4096); i > 0; --i) s.push_back(static_cast<char>(0x20 + pick(90)));
                if (pick(2)) s += pick(2) ? "\x07" : "\x1b\\";
                break;
            case 3:
                s = "\x1b[8;" + std::to_string(pick(70000)) + ";" + std::to_string(pick(70000)) + "t";
                break;
            case 4: s = "x\x1b[" + std::to_string(pick(70000)) + "b"; break;
            case 5: s = pick(2) ? "\xe3\x81\x82\xe6\x97\xa5" : "e\xcc\x81\xf0\x9f\x98\x80"; break;
            case 6: s = pick(2) ? "\x1b[?1049h" : "\x1b[?1049l\x1b[?47h"; break;
            case 7: s = "\x1b[" + std::to_string(pick(30)) + ";" + std::to_string(pick(30)) + "r"; break;
            case 8: s = std::string(static_cast<std::size_t>(pick(50)), '\n'); break;
            case 9: s = "\x1b[" + std::string(static_cast<std::size_t>(pick(2000)), '9'); break;
            case 10:
                if (pick(50) == 0) s = "\x1b]52;c;" + std::string(std::size_t{3} << 20, 'Q');
                break;
            default: s = std::string(static_cast<std::size_t>(pick(300)), static_cast<char>('a' + pick(26))); break;
        }
        return s;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    std::mt19937 rng_;
};

// How many pieces of noise the memory test writes: VELKARO_WRITE_FUZZ_ROUNDS,
// or the build's default. The sanitizers make every round many times dearer,
// so their build runs a fraction; scripts/fuzz.sh runs the full count (over
// 48 MiB of noise) in a plain build.
int noiseRounds() {
    int rounds = VK_WRITE_FUZZ_ROUNDS;
    if (const char* env = std::getenv("VELKARO_WRITE_FUZZ_ROUNDS")) rounds = std::atoi(env);
    return std::max(rounds, 8);
}

TEST(WriteFuzz, RandomHostOutputKeepsMemoryBounded) {
    const std::size_t baseline = liveBytes.load();
    constexpr int kMaxLines = 200;
    const int rounds = noiseRounds();
    // The peak is measured once the rings have filled.
    const int warmUp = rounds / 4;
    {
        fuzz::WriteFuzzDriver driver(kMaxLines);
        Terminal& t = driver.terminal();
        HostNoise noise(20240611);
        std::size_t peakAfterWarmUp = 0;
        for (int round = 0; round < rounds; ++round) {
            t.write(noise.next());
            if (round % 64 == 0) {
                t.resize(1 + round % 300, 1 + round % 70);
                EXPECT_GE(t.buffer().height(), t.viewHeight());
                EXPECT_LE(t.buffer().height(), kMaxLines);
            }
            if (round == warmUp) peakBytes.store(liveBytes.load());
            if (round > warmUp) peakAfterWarmUp = std::max(peakAfterWarmUp, peakBytes.load());
        }
        // Both rings full of the widest lines, a full clipboard sequence, and
        // room for the transient copies of a reflow.
        const std::size_t widest = std::size_t(BufferLine::capacityFor(Terminal::kMaxColumns)) * kCellWords * 4;
        const std::size_t bound = 3 * 2 * kMaxLines * widest + 4 * EscapeParser::kMaxOscBytes + (std::size_t{4} << 20);
        EXPECT_LT(peakAfterWarmUp - baseline, bound);
        EXPECT_LE(t.viewWidth(), Terminal::kMaxColumns);
    }
    EXPECT_EQ(liveBytes.load(), baseline);
}

TEST(WriteFuzz, ArbitraryBytesThroughTheFuzzDriver) {
    std::mt19937 rng(7);
    for (int input = 0; input < 300; ++input) {
        std::string bytes(static_cast<std::size_t>(rng() % 4096), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        fuzz::WriteFuzzDriver driver(50);
        driver.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_LE(driver.terminal().buffer().height(), 50);
    }
}

}  // namespace
}  // namespace vk::terminal
