#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channels/wait_set.h"

namespace vk::channels {

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Received, Empty, Closed };

namespace detail {

template <class T>
struct QueueState {
    explicit QueueState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

    std::mutex mutex;
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t senders = 0;
    bool receiver_gone = false;
    bool closed = false;
    WaitSet readable;  // an item arrived, or the queue ended
    WaitSet writable;  // room was made, or sending ended

    bool sending_over() const { return receiver_gone || closed; }
    bool has_room() const { return items.size() < capacity; }
    bool receiving_over() const { return items.empty() && (closed || senders == 0); }
};

}  // namespace detail

template <class T>
class QueueReceiver;

// The sending end of a bounded multi-producer queue. Copies are further
// senders; the receiver sees the end once every sender is gone (or close() was
// called) and the queue is drained. Sending fails once the receiver is gone.
template <class T>
class QueueSender {
public:
    QueueSender() = default;
    QueueSender(const QueueSender& other) : state_(other.state_) { enter(); }
    QueueSender(QueueSender&& other) noexcept : state_(std::move(other.state_)) {}
    QueueSender& operator=(QueueSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~QueueSender() { leave(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Never waits. `value` is moved from only when it was sent.
    SendStatus try_send(T&& value) {
        std::unique_lock lock(state_->mutex);
        if (state_->sending_over()) return SendStatus::Closed;
        if (!state_->has_room()) return SendStatus::Full;
        state_->items.push_back(std::move(value));
        auto wakes = state_->readable.notify_all();
        lock.unlock();
        detail::run(wakes);
        return SendStatus::Sent;
    }

    // Blocks the calling thread while the queue is full; false when the queue
    // closed first (the value is then dropped).
    bool send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->writable.cv.wait(lock, [&] { return state_->sending_over() || state_->has_room(); });
        if (state_->sending_over()) return false;
        state_->items.push_back(std::move(value));
        auto wakes = state_->readable.notify_all();
        lock.unlock();
        detail::run(wakes);
        return true;
    }

    // Ends the queue for everybody: later sends fail, the receiver still gets
    // what was queued before.
    void close() {
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        auto a = state_->readable.notify_all();
        auto b = state_->writable.notify_all();
        lock.unlock();
        detail::run(a);
        detail::run(b);
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->sending_over();
    }
    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    // For the coroutine adapters: `wake` runs once when there may be room or
    // sending is over. 0 means that holds already and `wake` was not kept.
    std::uint64_t arm_writable(Wake wake) {
        std::lock_guard lock(state_->mutex);
        if (state_->sending_over() || state_->has_room()) return 0;
        return state_->writable.add(std::move(wake));
    }
    bool disarm_writable(std::uint64_t ticket) {
        std::lock_guard lock(state_->mutex);
        return state_->writable.remove(ticket);
    }
    // As arm_writable, for the queue holding fewer than `count` items: every
    // item taken out wakes it, so a waiter sees the queue shrink one by one.
    std::uint64_t arm_below(std::size_t count, Wake wake) {
        std::lock_guard lock(state_->mutex);
        if (state_->sending_over() || state_->items.size() < count) return 0;
        return state_->writable.add(std::move(wake));
    }

private:
    template <class U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> bounded_queue(std::size_t capacity);
    explicit QueueSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) { enter(); }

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

    std::shared_ptr<detail::QueueState<T>> state_;
};

// The single receiving end. Dropping it ends sending: blocked and later
// senders fail, and what was still queued is dropped.
template <class T>
class QueueReceiver {
public:
    QueueReceiver() = default;
    QueueReceiver(QueueReceiver&&) noexcept = default;
    QueueReceiver& operator=(QueueReceiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    QueueReceiver(const QueueReceiver&) = delete;
    QueueReceiver& operator=(const QueueReceiver&) = delete;
    ~QueueReceiver() { close(); }

    explicit operator bool() const { return state_ != nullptr; }

    // Blocks until an item arrives; nothing once the queue has ended.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->readable.cv.wait(lock, [&] { return !state_->items.empty() || state_->receiving_over(); });
        return take(lock);
    }

    // Blocks until an item is queued (true) or the queue has ended with
    // nothing left (false); takes nothing, so the caller can take the item
    // while it holds a lock of its own.
    bool wait() {
        std::unique_lock lock(state_->mutex);
        state_->readable.cv.wait(lock, [&] { return !state_->items.empty() || state_->receiving_over(); });
        return !state_->items.empty();
    }

    template <class Rep, class Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->readable.cv.wait_for(lock, timeout,
                                     [&] { return !state_->items.empty() || state_->receiving_over(); });
        return take_into(lock, out);
    }

    RecvStatus try_recv(T& out) {
        std::unique_lock lock(state_->mutex);
        return take_into(lock, out);
    }

    // Stops receiving; what is queued is dropped and senders fail from now on.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_gone) return;
        state_->receiver_gone = true;
        dropped.swap(state_->items);
        auto wakes = state_->writable.notify_all();
        lock.unlock();
        detail::run(wakes);
    }

    std::uint64_t arm_readable(Wake wake) {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->receiving_over()) return 0;
        return state_->readable.add(std::move(wake));
    }
    bool disarm_readable(std::uint64_t ticket) {
        std::lock_guard lock(state_->mutex);
        return state_->readable.remove(ticket);
    }

private:
    template <class U>
    friend std::pair<QueueSender<U>, QueueReceiver<U>> bounded_queue(std::size_t capacity);
    explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (state_->items.empty()) return std::nullopt;
        std::optional<T> out(std::move(state_->items.front()));
        state_->items.pop_front();
        auto wakes = state_->writable.notify_all();
        lock.unlock();
        detail::run(wakes);
        return out;
    }
    RecvStatus take_into(std::unique_lock<std::mutex>& lock, T& out) {
        if (state_->items.empty()) return state_->receiving_over() ? RecvStatus::Closed : RecvStatus::Empty;
        out = std::move(*take(lock));
        return RecvStatus::Received;
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

// A queue that holds at most `capacity` items (at least 1).
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> bounded_queue(std::size_t capacity) {
    auto state = std::make_shared<detail::QueueState<T>>(capacity);
    return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace vk::channels
