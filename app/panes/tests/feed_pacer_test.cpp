#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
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
