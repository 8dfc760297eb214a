#pragma once

// Coroutine forms of the channel operations, for code that runs on the Asio
// runtime. Each wait completes on the awaiting coroutine's own executor, never
// on the thread that changed the channel, and can be cancelled through the
// coroutine's cancellation slot (it then throws operation_aborted, and the
// value it waited for stays where it was).

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/channels/async_mutex.h"
#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "base/channels/watch.h"

namespace vk::channels {
namespace detail {

// One waiting coroutine. It completes exactly once: by the channel's wake-up
// or by cancellation, whichever takes the wait out of the channel first.
template <class Hook, class Handler>
class PendingWait {
public:
    explicit PendingWait(Handler handler)
        : handler_(std::move(handler)),
          work_(boost::asio::prefer(boost::asio::get_associated_executor(*handler_),
                                    boost::asio::execution::outstanding_work.tracked)) {}

    void armed(Hook* hook, std::uint64_t ticket) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        hook_ = hook;
        ticket_ = ticket;
    }

    void woken() { finish({}); }

    void cancel() {
        std::unique_lock lock(mutex_);
        if (done_ || !hook_) return;
        // When the wake-up already left the channel it is on its way and
        // completes the wait instead.
        if (!hook_->disarm(ticket_)) return;
        lock.unlock();
        finish(boost::asio::error::operation_aborted);
    }

private:
    void finish(boost::system::error_code ec) {
        std::unique_lock lock(mutex_);
        if (done_) return;
        done_ = true;
        hook_ = nullptr;
        auto handler = std::move(*handler_);
        handler_.reset();
        auto work = std::move(*work_);
        work_.reset();
        lock.unlock();
        boost::asio::post(work, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
    }

    using Work = std::decay_t<decltype(boost::asio::prefer(
        std::declval<boost::asio::associated_executor_t<Handler>>(), boost::asio::execution::outstanding_work.tracked))>;

    std::mutex mutex_;
    bool done_ = false;
    Hook* hook_ = nullptr;
    std::uint64_t ticket_ = 0;
    std::optional<Handler> handler_;
    std::optional<Work> work_;
};

template <class Hook, class Handler>
void start_wait(Hook& hook, Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto pending = std::make_shared<PendingWait<Hook, Handler>>(std::move(handler));
    std::uint64_t ticket = hook.arm([pending] { pending->woken(); });
    if (ticket == 0) {
        pending->woken();
        return;
    }
    pending->armed(&hook, ticket);
    if (slot.is_connected()) slot.assign([pending](boost::asio::cancellation_type) { pending->cancel(); });
}

// Waits until the hook's condition may hold. A hook has
// `std::uint64_t arm(Wake)` (0: holds already) and `bool disarm(ticket)`.
template <class Hook>
boost::asio::awaitable<void> wait_ready(Hook& hook) {
    // The initiation captures by reference only: g++ 12 may destroy a
    // temporary inside a co_await expression twice.
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(boost::system::error_code)>(
        [&hook](auto handler) { start_wait(hook, std::move(handler)); }, boost::asio::use_awaitable);
}

template <class T>
struct QueueRoom {
    QueueSender<T>* tx;
    std::uint64_t arm(Wake w) { return tx->arm_writable(std::move(w)); }
    bool disarm(std::uint64_t t) { return tx->disarm_writable(t); }
};
template <class T>
struct QueueItem {
    QueueReceiver<T>* rx;
    std::uint64_t arm(Wake w) { return rx->arm_readable(std::move(w)); }
    bool disarm(std::uint64_t t) { return rx->disarm_readable(t); }
};
template <class T>
struct BroadcastItem {
    BroadcastReceiver<T>* rx;
    std::uint64_t arm(Wake w) { return rx->arm_readable(std::move(w)); }
    bool disarm(std::uint64_t t) { return rx->disarm_readable(t); }
};
template <class T>
struct WatchChange {
    WatchReceiver<T>* rx;
    std::uint64_t arm(Wake w) { return rx->arm_changed(std::move(w)); }
    bool disarm(std::uint64_t t) { return rx->disarm_changed(t); }
};
struct MutexTurn {
    AsyncMutex* m;
    std::uint64_t arm(Wake w) { return m->enqueue(std::move(w)); }
    bool disarm(std::uint64_t t) { return m->cancel(t); }
};

}  // namespace detail

// Waits for room and sends; false when the queue closed first. `value` is
// moved from only when it was sent.
template <class T>
boost::asio::awaitable<bool> async_send(QueueSender<T>& tx, T& value) {
    for (;;) {
        switch (tx.try_send(std::move(value))) {
            case SendStatus::Sent:
                co_return true;
            case SendStatus::Closed:
                co_return false;
            case SendStatus::Full:
                break;
        }
        detail::QueueRoom<T> hook{&tx};
        co_await detail::wait_ready(hook);
    }
}

// The next item; nothing once the queue has ended.
template <class T>
boost::asio::awaitable<std::optional<T>> async_recv(QueueReceiver<T>& rx) {
    for (;;) {
        T item;
        switch (rx.try_recv(item)) {
            case RecvStatus::Received:
                co_return std::optional<T>(std::move(item));
            case RecvStatus::Closed:
                co_return std::nullopt;
            case RecvStatus::Empty:
                break;
        }
        detail::QueueItem<T> hook{&rx};
        co_await detail::wait_ready(hook);
    }
}

// The next broadcast value into `out`, a lag report, or the end.
template <class T>
boost::asio::awaitable<Received> async_recv(BroadcastReceiver<T>& rx, T& out) {
    for (;;) {
        Received r = rx.try_recv(out);
        if (!r.empty()) co_return r;
        detail::BroadcastItem<T> hook{&rx};
        co_await detail::wait_ready(hook);
    }
}

// Waits for a value the receiver has not seen (true, now seen), or the end
// of every sender with nothing new (false).
template <class T>
boost::asio::awaitable<bool> async_changed(WatchReceiver<T>& rx) {
    for (;;) {
        if (rx.try_changed()) co_return true;
        if (rx.closed()) co_return false;
        detail::WatchChange<T> hook{&rx};
        co_await detail::wait_ready(hook);
    }
}

inline boost::asio::awaitable<AsyncMutex::Guard> async_lock(AsyncMutex& m) {
    detail::MutexTurn hook{&m};
    co_await detail::wait_ready(hook);
    co_return m.adopt();
}

}  // namespace vk::channels
