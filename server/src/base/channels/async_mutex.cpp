/*
 * Keeps a first-come line of wake-ups behind a flag, with mutex_ held only briefly to guard both.
 * A blocking lock() joins the same line as coroutines, through enqueue().
 */
#include "base/channels/async_mutex.h"

#include <condition_variable>

namespace vk::channels {

AsyncMutex::Guard AsyncMutex::lock() {
    struct Handoff {
        std::mutex m;
        std::condition_variable cv;
        bool granted = false;
    } handoff;
    auto ticket = enqueue([&handoff] {
        std::lock_guard lock(handoff.m);
        handoff.granted = true;
        // Notified with handoff.m still held: otherwise the waiter could see granted, return and
        // destroy cv, which lives on its stack, before this call.
        handoff.cv.notify_one();
    });
    if (ticket != 0) {
        std::unique_lock lock(handoff.m);
        handoff.cv.wait(lock, [&] { return handoff.granted; });
    }
    return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
}

std::uint64_t AsyncMutex::enqueue(Wake grant) {
    std::lock_guard lock(mutex_);
    if (!locked_) {
        locked_ = true;
        return 0;
    }
    std::uint64_t ticket = next_ticket_++;
    waiting_.emplace_back(ticket, std::move(grant));
    return ticket;
}

// After false the grant has run or is about to, so the caller must still take ownership and
// release it.
bool AsyncMutex::cancel(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if (it->first == ticket) {
            waiting_.erase(it);
            return true;
        }
    return false;
}

void AsyncMutex::unlock() {
    Wake next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            locked_ = false;
            return;
        }
        // Moved out to run after mutex_ is released, since a grant that calls back into this
        // object would otherwise deadlock.
        next = std::move(waiting_.front().second);
        waiting_.pop_front();
    }
    // Ownership passes to the next waiter; the mutex stays locked.
    next();
}

}  // namespace vk::channels
