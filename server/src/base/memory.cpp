#include "base/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace vk::memory {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTrimDelay = std::chrono::seconds(1);

struct Trimmer {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Clock::time_point> due;
    bool started = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return due.has_value(); });
            // Each new request moves the trim later: a burst ends in one.
            while (due && wake.wait_until(lock, *due) != std::cv_status::timeout) {
            }
            if (!due || Clock::now() < *due) continue;
            due.reset();
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
        }
    }
};

Trimmer& trimmer() {
    static Trimmer* t = new Trimmer;  // lives as long as its thread: until the process ends
    return *t;
}

}  // namespace

void tune_allocator() {
    // A fixed threshold also stops the allocator from raising it (and the
    // trim threshold with it) after the first large block is freed, which is
    // what lets a burst's buffers stay resident for good.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
    // Each thread that allocates takes a heap of its own, up to eight per
    // core, and every heap keeps what was freed in it: with io and writer
    // threads per core and two threads per session, what sessions held
    // stays spread over dozens of heaps after they end. A few heaps shared
    // by all threads keep it where the next sessions reuse it, and where a
    // trim finds it. A count the user set in MALLOC_ARENA_MAX stands.
    if (!std::getenv("MALLOC_ARENA_MAX")) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<long>(cores / 2, 2, 8)));
    }
}

void release_soon() {
    Trimmer& t = trimmer();
    std::lock_guard lock(t.mutex);
    t.due = Clock::now() + kTrimDelay;
    if (!t.started) {
        t.started = true;
        std::thread([&t] { t.run(); }).detach();
    }
    t.wake.notify_one();
}

}  // namespace vk::memory
