#include "base/memory.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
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
