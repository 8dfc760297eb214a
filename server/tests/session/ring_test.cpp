/*
 * Checks a byte ring that keeps the newest output up to a maximum while its positions count every
 * byte ever appended. Two tests run tables of cases on a fresh ring each, one for where a snapshot
 * starts and one for how much memory is held. The last test feeds random blocks to rings of four
 * sizes and compares each snapshot with a plain string holding the full output.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "session/ring.h"

namespace vk::session {
namespace {

TEST(Ring, SnapshotEdges) {
    struct Case {
        const char* what;
        std::size_t max;
        std::size_t written;
        std::uint64_t since;
        std::size_t bytes;
        std::uint64_t from;
        // True only when bytes at or after the asked position are lost. With max 100 and 250
        // written, the oldest kept position is 150, so asking from 149 is truncated and from 150
        // is not.
        bool truncated;
    };
    const Case cases[] = {
        {"at the end", 100, 50, 50, 0, 50, false},
        {"beyond the end", 100, 50, 70, 0, 50, false},
        {"inside", 100, 50, 20, 30, 20, false},
        {"from 0 after the ring dropped output", 100, 250, 0, 100, 150, true},
        {"from a dropped position", 100, 250, 149, 100, 150, true},
        {"from the oldest kept position", 100, 250, 150, 100, 150, false},
        {"no room at all", 0, 250, 10, 0, 250, true},
        {"no room, at the end", 0, 250, 250, 0, 250, false},
    };
    for (const auto& c : cases) {
        Ring ring(c.max);
        for (std::size_t i = 0; i < c.written; ++i) ring.append(std::string(1, char('a' + i % 26)));
        auto s = ring.since(c.since);
        EXPECT_EQ(s.bytes.size(), c.bytes) << c.what;
        EXPECT_EQ(s.from, c.from) << c.what;
        EXPECT_EQ(s.truncated, c.truncated) << c.what;
        // A snapshot has to reach the end of the output, even when asked for position 70 after 50
        // bytes: it then starts at 50 and is empty.
        EXPECT_EQ(s.from + s.bytes.size(), ring.end()) << c.what;
    }
}

TEST(Ring, ReservesNothingUpFrontAndGrowsWithTheOutputUpToItsMax) {
    struct Case {
        std::size_t max;
        std::size_t written;
        std::size_t capacity_at_most;
    };
    const Case cases[] = {
        {262144, 0, 0}, {262144, 100, 4096}, {262144, 5000, 16384}, {1000, 100, 1000}, {1000, 5000, 1000}, {0, 100, 0},
    };
    for (const auto& c : cases) {
        Ring ring(c.max);
        ring.append(std::string(c.written, 'x'));
        EXPECT_LE(ring.capacity(), c.capacity_at_most) << c.max << " after " << c.written;
        EXPECT_GE(ring.capacity(), std::min(c.max, c.written)) << c.max << " after " << c.written;
    }
}

// Appends of every size, across the wrap and the growth of the buffer, must
// keep exactly the newest bytes: checked against a plain string.
TEST(Ring, KeepsTheNewestBytesThroughWrapsAndGrowth) {
    for (std::size_t max : {1u, 7u, 4096u, 100000u}) {
        Ring ring(max);
        std::string all;
        std::mt19937 rng(static_cast<unsigned>(max));
        for (int step = 0; step < 400; ++step) {
            // Every 50th step may append up to 3 * max + 1 bytes, more than the whole ring holds;
            // the others stay near a third of it. Zero-length blocks occur too.
            std::size_t n = rng() % (step % 50 == 0 ? 3 * max + 2 : max / 3 + 2);
            std::string block(n, '\0');
            for (auto& ch : block) ch = static_cast<char>('0' + rng() % 64);
            ring.append(block);
            all += block;
            ASSERT_EQ(ring.end(), all.size());
            std::size_t kept = std::min(max, all.size());
            ASSERT_EQ(ring.size(), kept);
            // Picks a position among the kept bytes; the check on kept avoids a modulo by zero
            // while nothing has been written.
            std::uint64_t since = all.size() - kept + (kept ? rng() % kept : 0);
            auto s = ring.since(since);
            ASSERT_EQ(s.bytes, all.substr(since)) << "max " << max << " step " << step;
            auto whole = ring.since(0);
            ASSERT_EQ(whole.bytes, all.substr(all.size() - kept));
            ASSERT_EQ(whole.truncated, all.size() > max);
        }
    }
}

}  // namespace
}  // namespace vk::session
