#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/channels/wait_set.h"

namespace vk::channels {

// What a broadcast receive gave: a value; or `missed` values that were
// overwritten before this receiver got to them (the next receive gives the
// oldest value still held); or nothing yet; or the end, every sender gone.
struct Received {
    enum class Kind { Value, Lagged, Empty, Closed };
    Kind kind = Kind::Empty;
    std::uint64_t missed = 0;

    bool value() const { return kind == Kind::Value; }
    bool lagged() const { return kind == Kind::Lagged; }
    bool empty() const { return kind == Kind::Empty; }
    bool closed() const { return kind == Kind::Closed; }
};

// The most values a receiver may be left behind without being woken.
inline constexpr std::size_t kQuietSpan = 64;

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}

    struct Slot {
        std::uint64_t position = UINT64_MAX;
        std::size_t unread = 0;  // receivers that have yet to take this value
        std::optional<T> value;
    };

    std::mutex mutex;
    // Grown, up to the capacity, only as far as values with receivers reach:
    // a channel nobody listens to, or that carried a few values, holds a few
    // slots. Every position a receiver can read has its slot.
    std::vector<Slot> slots;
    std::uint64_t head = 0;  // position of the next value sent
    std::size_t receivers = 0;
    std::size_t senders = 0;
    std::uint64_t membership = 0;  // counts every receiver that came or went
    WaitSet readable;

    // How far behind a receiver left unwoken may be: well inside the
    // capacity, and few enough values that what it pins stays small.
    std::size_t quiet_span() const { return std::min<std::size_t>(kQuietSpan, capacity() / 2); }
    // Some receiver has yet to take the value quiet_span() before the next one.
    bool unread_at_span() const {
        const std::uint64_t span = quiet_span();
        if (span == 0 || head < span) return span == 0;
        const std::uint64_t position = head - span;
        const std::size_t index = position % capacity();
        return index < slots.size() && slots[index].position == position && slots[index].unread > 0;
    }

    std::size_t capacity() const { return cap_; }
    std::uint64_t oldest() const { return head > capacity() ? head - capacity() : 0; }
    bool closed() const { return senders == 0; }

    // A value leaves its slot once every receiver that was there when it was
    // sent has taken it, so caught-up receivers pin no memory.
    void release(std::uint64_t position) {
        Slot& s = slots[position % capacity()];
        if (s.position != position || s.unread == 0) return;
        if (--s.unread == 0) s.value.reset();
    }

    // The slot of `position`, made when `make`; nothing when it was never made.
    Slot* slot_of(std::uint64_t position, bool make) {
        const std::size_t index = position % capacity();
        if (index >= slots.size()) {
            if (!make) return nullptr;
            slots.resize(std::min(capacity(), std::max({index + 1, slots.size() * 2, std::size_t{16}})));
        }
        return &slots[index];
    }

private:
    std::size_t cap_;
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

// The sending end of a bounded broadcast. Sending never waits: when a receiver
// is more than the capacity behind, the oldest values are overwritten and that
// receiver is told how many it missed. Values sent while nobody receives are
// dropped. Copies are further senders.
template <class T>
class BroadcastSender {
public:
    BroadcastSender() = default;
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) { enter(); }
    BroadcastSender(BroadcastSender&& other) noexcept : state_(std::move(other.state_)) {}
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { leave(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Gives the number of receivers the value went to.
    std::size_t send(T value) { return send_covered(std::move(value), 0, 0); }

    // Who receives now; it changes whenever a receiver comes or goes.
    std::uint64_t membership() const {
        std::lock_guard lock(state_->mutex);
        return state_->membership;
    }

    // As send(), for a value `covered` receivers already got by other means,
    // counted while the membership was `mark`: when those are all the
    // receivers there are, none is woken for it. A waiting receiver then
    // finds the value with the next one that wakes it, unless it would by
    // then be more than kQuietSpan values behind: the value before that
    // still unread wakes everyone as send() does, so a quiet receiver never
    // lags for it.
    std::size_t send_covered(T value, std::uint64_t mark, std::size_t covered) {
        std::optional<T> overwritten;
        std::unique_lock lock(state_->mutex);
        std::size_t receivers = state_->receivers;
        const bool quiet =
            receivers > 0 && covered == receivers && mark == state_->membership && !state_->unread_at_span();
        std::uint64_t position = state_->head++;
        if (auto* slot = state_->slot_of(position, receivers > 0)) {
            overwritten.swap(slot->value);
            if (receivers > 0) {
                slot->value.emplace(std::move(value));
                slot->position = position;
                slot->unread = receivers;
            } else {
                slot->position = UINT64_MAX;
                slot->unread = 0;
            }
        }
        if (quiet) return receivers;
        auto wakes = state_->readable.notify_all();
        lock.unlock();
        detail::run(wakes);
        return receivers;
    }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

    // A receiver that sees the values sent from now on.
    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

private:
    template <class U>
    friend BroadcastSender<U> broadcast(std::size_t capacity);
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) { enter(); }

    void enter() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void leave() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (--state_->senders != 0) return;
        auto wakes = state_->readable.notify_all();
        lock.unlock();
        detail::run(wakes);
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

// One receiver of a broadcast; it gets every value sent after it subscribed,
// in order, unless it falls behind by more than the capacity.
template <class T>
class BroadcastReceiver {
public:
    BroadcastReceiver() = default;
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            leave();
            state_ = std::move(other.state_);
            next_ = other.next_;
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { leave(); }

    explicit operator bool() const { return state_ != nullptr; }

    Received try_recv(T& out) {
        std::lock_guard lock(state_->mutex);
        return take(out);
    }

    // Blocks until there is something to report.
    Received recv(T& out) {
        std::unique_lock lock(state_->mutex);
        state_->readable.cv.wait(lock, [&] { return ready(); });
        return take(out);
    }

    template <class Rep, class Period>
    Received recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->readable.cv.wait_for(lock, timeout, [&] { return ready(); });
        return take(out);
    }

    std::uint64_t arm_readable(Wake wake) {
        std::lock_guard lock(state_->mutex);
        if (ready()) return 0;
        return state_->readable.add(std::move(wake));
    }
    bool disarm_readable(std::uint64_t ticket) {
        std::lock_guard lock(state_->mutex);
        return state_->readable.remove(ticket);
    }

private:
    friend class BroadcastSender<T>;
    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        ++state_->membership;
        next_ = state_->head;
    }

    bool ready() const { return next_ < state_->head || state_->closed(); }

    Received take(T& out) {
        auto& s = *state_;
        if (next_ < s.oldest()) {
            std::uint64_t missed = s.oldest() - next_;
            next_ = s.oldest();
            return {Received::Kind::Lagged, missed};
        }
        if (next_ == s.head) return {s.closed() ? Received::Kind::Closed : Received::Kind::Empty, 0};
        auto& slot = s.slots[next_ % s.capacity()];
        if (slot.unread == 1)
            out = std::move(*slot.value);
        else
            out = *slot.value;
        s.release(next_);
        ++next_;
        return {Received::Kind::Value, 0};
    }

    void leave() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        for (std::uint64_t p = std::max(next_, state_->oldest()); p < state_->head; ++p) state_->release(p);
        --state_->receivers;
        ++state_->membership;
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;
};

// A broadcast that keeps at most `capacity` values (at least 1) for its
// slowest receiver.
template <class T>
BroadcastSender<T> broadcast(std::size_t capacity) {
    return BroadcastSender<T>(std::make_shared<detail::BroadcastState<T>>(capacity));
}

}  // namespace vk::channels
