/*
 * Feeds a terminal random bytes and unfinished sequences and watches the heap to see that what it
 * keeps stays bounded. The random test first runs until history and buffers are full, then
 * compares later readings with that level; the other pours megabytes into each kind of open
 * sequence. Both take their readings from heap_in_use, whose source depends on whether address
 * sanitizer is on.
 */
#include <gtest/gtest.h>

#include <random>

#include "vt/terminal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call in a
// combined condition.
#define VK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VK_ASAN 1
#endif

#ifdef VK_ASAN
// Address sanitizer replaces malloc, so mallinfo2 would not see the allocations and the runtime
// has to be asked instead.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vk::vt {
namespace {

// Counts the whole process, not just the terminal, so a reading means something only next to
// another one.
std::size_t heap_in_use() {
#ifdef VK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Random bytes biased towards the interesting ones: escape introducers,
// parameters, string terminators and UTF-8 lead bytes.
std::string noise(std::mt19937& rng, std::size_t n) {
    // Some pieces open a string or set a mode without ending it, so their effect runs on into the
    // noise that follows.
    static const std::string kPieces[] = {"\x1b[", "\x1b]", "\x1bP", "\x1b_", "\x1b\\", "\x07", ";", ":", "?",
                                          "1049h", "2026h", "2026l", "\x1b[?2026h", "\x1b[?2026l", "\r\n", "\t",
                                          "\xe6\x97\xa5", "\xcc\x81", "\xf0\x9f\x98\x80", "\x1b[38;2;1;2;3m",
                                          "\x1b]52;c;", "\x1b[L", "\x1b[M", "\x1b[2;5r", "\x1b#8", "\x1b(0"};
    std::string out;
    // Pieces and runs go in whole, so the result can pass n, by at most 198 bytes.
    while (out.size() < n) {
        const unsigned r = rng() % 10;
        if (r < 4)
            out += static_cast<char>(rng() & 0xff);
        else if (r < 7)
            out += kPieces[rng() % std::size(kPieces)];
        else if (r < 9)
            out.append(rng() % 40, static_cast<char>('0' + rng() % 10));
        else
            out.append(rng() % 200, static_cast<char>(0x20 + rng() % 95));
    }
    return out;
}

TEST(Soak, RandomBytesNeitherCrashNorGrowMemoryWithoutBound) {
    // The fixed seed makes a failure repeatable with the same build.
    std::mt19937 rng(12345);
    std::size_t events = 0;
    Terminal t({.columns = 50, .lines = 12, .history_lines = 200, .sync_buffer_limit = 1 << 16},
               [&](Event&&) { ++events; });
    const auto round = [&] {
        for (int i = 0; i < 200; ++i) {
            t.feed(noise(rng, 1 + rng() % 2000));
            if (rng() % 50 == 0) t.resize(static_cast<std::uint16_t>(1 + rng() % 120), static_cast<std::uint16_t>(1 + rng() % 40));
            if (rng() % 20 == 0) {
                Line scratch;
                // History lines have negative numbers, so this walks from the oldest stored line
                // down to the bottom of the screen.
                for (int y = -static_cast<int>(t.history_size()); y < t.screen_lines(); ++y) t.line(y, scratch);
                (void)t.text({-1000, 0}, {1000, 1000});
                t.reset_damage();
            }
        }
    };
    for (int i = 0; i < 5; ++i) round();  // reach the steady state: history full, buffers grown
    const std::size_t settled = heap_in_use();
    std::size_t peak = settled;
    for (int i = 0; i < 20; ++i) {
        round();
        peak = std::max(peak, heap_in_use());
    }
    // Everything the terminal holds is bounded by its size, its history
    // capacity and its string limits; twice the settled heap plus the largest
    // screen and string buffers is far above that bound, far below a leak.
    EXPECT_LT(peak, 2 * settled + (8u << 20)) << "settled " << settled << " peak " << peak;
    // Shows that the noise also reached code that reports events.
    EXPECT_GT(events, 0u);
}

TEST(Soak, HugeUnterminatedStringsStayBounded) {
    Terminal t({.columns = 20, .lines = 5});
    // Taken before the two 64 KiB inputs are built, so these count towards the allowance below.
    const std::size_t before = heap_in_use();
    const std::string text(1 << 16, 'x');
    std::string params;
    while (params.size() < text.size()) params += "123456;";
    for (const char* intro : {"\x1b]2;", "\x1bP", "\x1b_", "\x1b[1;2;3;4;5;6;7;8;9"}) {
        t.feed(intro);
        // An x would end a CSI sequence at once, so that one gets digits and semicolons, which
        // keep it collecting parameters.
        const std::string& chunk = intro[1] == '[' ? params : text;
        for (int i = 0; i < 64; ++i) t.feed(chunk);  // 4 MiB each
        EXPECT_LT(heap_in_use(), before + (4u << 20)) << "after " << intro + 1;
        // CAN aborts the open sequence, so the next introducer is not taken as part of it.
        t.feed("\x18");
    }
    t.feed("ok");
    // Fails if the parser is still inside a sequence or if any of the earlier input was printed.
    EXPECT_EQ(t.text({0, 0}, {0, 19}), "ok");
}

}  // namespace
}  // namespace vk::vt
