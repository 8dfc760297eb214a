#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channels/wait_set.h"

namespace vk::channels {

// A mutex that coroutines can wait for without blocking their thread (see
// async_lock in base/channels/async.h), and that threads can take as well.
// Waiters get it in the order they asked; an unlock hands it straight to the
// next one, so nobody can overtake them.
class AsyncMutex {
public:
    // Holds the mutex until destroyed.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        bool owns() const { return mutex_ != nullptr; }
        void release() {
            if (mutex_) std::exchange(mutex_, nullptr)->unlock();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* m) : mutex_(m) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Blocks the calling thread until the mutex is its own.
    Guard lock();
    std::optional<Guard> try_lock();

    // For the coroutine adapter: `grant` runs once the mutex belongs to the
    // waiter (on the thread that released it). 0 means it was free and is
    // now taken, and `grant` was not kept.
    std::uint64_t enqueue(Wake grant);
    // Takes a waiter out of the line; false when it was already granted.
    bool cancel(std::uint64_t ticket);
    // Makes a Guard for a waiter that was granted the mutex.
    Guard adopt() { return Guard(this); }

private:
    void unlock();

    std::mutex mutex_;
    bool locked_ = false;
    std::uint64_t next_ticket_ = 1;
    std::deque<std::pair<std::uint64_t, Wake>> waiting_;
};

}  // namespace vk::channels
