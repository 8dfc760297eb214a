/*
 * Runs posted jobs on detached threads, started on demand up to 512, which leave after 30 seconds
 * without work. Jobs are taken in the order they were posted. One mutex guards the queue and both
 * thread counters.
 */
#include "base/blocking.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vk {

struct BlockingPool::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable gone;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    static constexpr std::size_t kMaxThreads = 512;
    static constexpr auto kIdleTimeout = std::chrono::seconds(30);

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            // The predicate is checked again at the timeout, so a job queued at the last moment is
            // still taken.
            bool got = wake.wait_for(lock, kIdleTimeout, [&] { return !jobs.empty(); });
            --idle;
            if (!got) break;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            // A job must not throw: an exception leaving the thread's function ends the process.
            job();
            lock.lock();
        }
        --threads;
        gone.notify_all();
    }
};

BlockingPool& BlockingPool::instance() {
    static BlockingPool pool;
    return pool;
}

BlockingPool::Impl& BlockingPool::impl() {
    // Never destroyed: detached workers may still touch it while the process exits.
    static Impl* impl = new Impl;
    return *impl;
}

void BlockingPool::post(std::function<void()> job) {
    Impl& p = impl();
    std::lock_guard lock(p.mutex);
    p.jobs.push_back(std::move(job));
    // A woken thread counts as idle until it holds the lock, hence the comparison with the queue
    // length: with one idle thread and one job still queued, a second job starts another thread.
    if (p.idle < p.jobs.size() && p.threads < Impl::kMaxThreads) {
        ++p.threads;
        std::thread([&p] { p.run(); }).detach();
    }
    p.wake.notify_one();
}

void BlockingPool::shutdown() {
    Impl& p = impl();
    std::unique_lock lock(p.mutex);
    p.gone.wait(lock, [&] { return p.jobs.empty() && p.threads == p.idle; });
}

}  // namespace vk
