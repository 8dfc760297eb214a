#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/channels/wait_set.h"

namespace vk::channels {

namespace detail {

template <class T>
struct WatchState {
    explicit WatchState(T initial) : value(std::move(initial)) {}
    std::mutex mutex;
    T value;
    std::uint64_t version = 1;
    std::size_t senders = 0;
    WaitSet changed;
};

}  // namespace detail

template <class T>
class WatchReceiver;

// The sending end of a watch: one current value; every receiver is woken when
// it changes. Copies are further senders; receivers see the end once all are
// gone.
template <class T>
class WatchSender {
public:
    WatchSender() = default;
    WatchSender(const WatchSender& other) : state_(other.state_) { enter(); }
    WatchSender(WatchSender&& other) noexcept : state_(std::move(other.state_)) {}
    WatchSender& operator=(WatchSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~WatchSender() { leave(); }

    explicit operator bool() const { return state_ != nullptr; }

    void send(T value) {
        std::unique_lock lock(state_->mutex);
        std::swap(state_->value, value);
        ++state_->version;
        auto wakes = state_->changed.notify_all();
        lock.unlock();
        detail::run(wakes);
    }

    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // A receiver for which the current value counts as seen.
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

private:
    template <class U>
    friend WatchSender<U> watch(U initial);
    explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) { enter(); }

    void enter() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void leave() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders != 0) return;
        auto wakes = state_->changed.notify_all();
        lock.unlock();
        detail::run(wakes);
    }

    std::shared_ptr<detail::WatchState<T>> state_;
};

// A view of the watched value that remembers which version it has seen.
// Copies start from the same seen version.
template <class T>
class WatchReceiver {
public:
    WatchReceiver() = default;

    explicit operator bool() const { return state_ != nullptr; }

    // The current value; it does not count as seen.
    T borrow() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // The current value, which counts as seen from now on.
    T borrow_and_mark() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }

    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return state_->version != seen_;
    }

    // Blocks until a value not yet seen is there (true; it is then marked
    // seen), or every sender is gone with nothing new (false).
    bool changed() {
        std::unique_lock lock(state_->mutex);
        state_->changed.cv.wait(lock, [&] { return ready(); });
        return mark(lock);
    }

    template <class Rep, class Period>
    bool changed_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->changed.cv.wait_for(lock, timeout, [&] { return ready(); });
        return mark(lock);
    }

    // Marks a new value seen without waiting; false when there is none.
    bool try_changed() {
        std::unique_lock lock(state_->mutex);
        return mark(lock);
    }
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    std::uint64_t arm_changed(Wake wake) {
        std::lock_guard lock(state_->mutex);
        if (ready()) return 0;
        return state_->changed.add(std::move(wake));
    }
    bool disarm_changed(std::uint64_t ticket) {
        std::lock_guard lock(state_->mutex);
        return state_->changed.remove(ticket);
    }

private:
    friend class WatchSender<T>;
    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
    }

    bool ready() const { return state_->version != seen_ || state_->senders == 0; }
    bool mark(std::unique_lock<std::mutex>&) {
        if (state_->version == seen_) return false;
        seen_ = state_->version;
        return true;
    }

    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <class T>
WatchSender<T> watch(T initial) {
    return WatchSender<T>(std::make_shared<detail::WatchState<T>>(std::move(initial)));
}

}  // namespace vk::channels
