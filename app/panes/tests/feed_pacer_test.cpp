#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "panes/feed_pacer.h"

namespace vk::panes {
namespace {

constexpr int kBusyThreads = 3;

// Pins the calling thread to one core.
bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// A thread and machine told by the test: time moves only as a slice runs,
// waits for its core or pauses.
class FakeClock final : public PaceClock {
public:
    qint64 nowNs() override { return now; }
    qint64 threadCpuNs() override { return cpu; }
    qint64 threadWaitNs() override { return wait; }
    qint64 coresIdleNs() override { return idleKnown ? static_cast<qint64>(idle) : -1; }

    // Time passes with the thread's cores idle for this many cores' worth.
    void pass(qint64 ns, double idleCores) {
        now += ns;
        idle += idleCores * static_cast<double>(ns);
    }

    qint64 now = 1'000'000'000, cpu = 0, wait = 0;
    double idle = 0;
    bool idleKnown = true;
};

// How the machine treats the feeding thread: how long it waits for its core
// before each slice, and how idle its cores are meanwhile.
struct Machine {
    qint64 waitNs;
    double idleCores;
};

constexpr qint64 kSliceNs = 1'000'000;

// One slice of a flood after the pause the pacer asked for; returns the next pause.
int feedSlice(FakeClock& c, FeedPacer& pacer, const Machine& m, int pauseMs) {
    c.pass(qint64(pauseMs) * 1'000'000, m.idleCores);
    c.wait += m.waitNs;
    c.pass(m.waitNs, m.idleCores);
    pacer.startSlice();
    while (!pacer.sliceOver()) {
        c.cpu += 100'000;
        c.pass(100'000, m.idleCores);
    }
    return pacer.endSlice();
}

// A flood fed through a first while on one machine and a second on another:
// whether the pacer paused in the first, and the last time in the second,
// from its start, that it paused (-1 for never).
struct Paced {
    bool inFirst = false;
    qint64 lastInSecondNs = -1;
};

Paced flood(FakeClock& c, const Machine& first, const Machine& second, qint64 secondNs) {
    FeedPacer pacer(kSliceNs, c);
    Paced paced;
    int pause = 0;
    for (int i = 0; i < 20; ++i) {
        pause = feedSlice(c, pacer, first, pause);
        paced.inFirst = paced.inFirst || pause > 0;
    }
    const qint64 from = c.now;
    while (c.now - from < secondNs) {
        pause = feedSlice(c, pacer, second, pause);
        if (pause > 0) paced.lastInSecondNs = c.now - from;
    }
    return paced;
}

// The pauses leave a starved thread's core to the others; where the cores
// have time to spare a pause gives nobody anything and only slows the feed,
// so pacing lasts while the cores stay busy and ends soon once one idles.
TEST(FeedPacer, PacesOnlyWhileTheThreadsCoresAreBusy) {
    constexpr qint64 kSecondNs = 1'000'000'000;
    const Machine starved{4'000'000, 0.0};
    const Machine busy{0, 0.0};
    struct Case {
        std::string name;
        Machine first, second;
        bool idleKnown;
        bool pacedFirst;
        qint64 lastPausedAtLeastNs, lastPausedAtMostNs;
    };
    const std::vector<Case> cases{
        // The others take the core the paced thread leaves.
        {"starved, then its cores stay busy", starved, busy, true, true, kSecondNs - 60'000'000, kSecondNs},
        {"starved, then its cores idle", starved, {0, 1.0}, true, true, -1, 70'000'000},
        {"starved, then many cores idle", starved, {0, 12.0}, true, true, -1, 70'000'000},
        {"starved, then its cores idle a little", starved, {0, 0.1}, true, true, kSecondNs - 60'000'000, kSecondNs},
        // Without a count of the cores' idle time, pacing ends a while
        // after the thread was last found starved.
        {"starved, the idle time unknown", starved, busy, false, true, 150'000'000, 260'000'000},
        // Sharing its core now and then with the reader is not starving.
        {"waits briefly for its core, the cores busy", {1'000'000, 0.0}, {1'000'000, 0.0}, true, false, -1, -1},
        {"never waits", busy, busy, true, false, -1, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClock c;
        c.idleKnown = k.idleKnown;
        const Paced paced = flood(c, k.first, k.second, kSecondNs);
        EXPECT_EQ(paced.inFirst, k.pacedFirst);
        EXPECT_GE(paced.lastInSecondNs, k.lastPausedAtLeastNs);
        EXPECT_LE(paced.lastInSecondNs, k.lastPausedAtMostNs);
    }
}

// A feed that shares its core with three threads that never rest gets about
// a quarter of it and waits for it between its slices: the pacer must see
// that and leave room.
TEST(FeedPacer, PacesWhileTheThreadWaitsForItsCore) {
    if (FeedPacer::threadWaitNs() < 0) GTEST_SKIP() << "the system does not tell how long a thread waited";
    bool found = false;
    std::atomic<bool> pinned{true};
    std::thread feeder([&] {
        const int cpu = sched_getcpu();
        if (cpu < 0 || !pinTo(cpu)) {
            pinned = false;
            return;
        }
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < kBusyThreads; ++i)
            busy.emplace_back([&] {
                if (!pinTo(cpu)) {
                    pinned = false;
                    return;
                }
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        FeedPacer pacer(1'000'000);
        for (int slice = 0; slice < 2000 && !found && pinned; ++slice) {
            pacer.startSlice();
            while (!pacer.sliceOver()) {
            }
            (void)pacer.endSlice();
            found = pacer.pacing();
        }
        stop = true;
        for (std::thread& t : busy) t.join();
    });
    feeder.join();
    if (!pinned) GTEST_SKIP() << "threads cannot be kept to one core here";
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vk::panes
