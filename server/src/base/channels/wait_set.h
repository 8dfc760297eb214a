#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vk::channels {

// A wake-up left by a coroutine that waits on a channel; it runs once, on the
// thread that changed the channel, after the channel's lock was released.
using Wake = std::function<void()>;

namespace detail {

// The parties waiting for one condition of a channel. Threads block on `cv`;
// coroutines leave a Wake. Used only under the owning channel's mutex.
class WaitSet {
public:
    std::condition_variable cv;

    // A ticket (never 0) that remove() takes back.
    std::uint64_t add(Wake wake) {
        std::uint64_t ticket = next_++;
        waiting_.emplace_back(ticket, std::move(wake));
        return ticket;
    }

    // False when the wake-up was already taken by notify_all().
    bool remove(std::uint64_t ticket) {
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (it->first == ticket) {
                waiting_.erase(it);
                return true;
            }
        return false;
    }

    // Wakes every blocked thread and hands out every wake-up; the caller runs
    // them once it has released the channel's lock.
    [[nodiscard]] std::vector<Wake> notify_all() {
        cv.notify_all();
        std::vector<Wake> out;
        if (waiting_.empty()) return out;
        out.reserve(waiting_.size());
        for (auto& w : waiting_) out.push_back(std::move(w.second));
        waiting_.clear();
        return out;
    }

private:
    std::uint64_t next_ = 1;
    std::vector<std::pair<std::uint64_t, Wake>> waiting_;
};

inline void run(std::vector<Wake>& wakes) {
    for (auto& w : wakes) w();
}

}  // namespace detail
}  // namespace vk::channels
