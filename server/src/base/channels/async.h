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
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "base/channels/async_mutex.h"
#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "base/channels/watch.h"

namespace vk::channels {

// A queue sender seen as ready once the queue holds fewer than `count`
// items (or sending is over): for a producer that keeps its own share of a
// queue small rather than filling it.
template <class T>
struct QueueBelow {
    QueueSender<T>* tx;
    std::size_t count;
};
template <class T>
QueueBelow<T> below(QueueSender<T>& tx, std::size_t count) {
    return {&tx, count};
}

namespace detail {

// One waiting coroutine. It completes exactly once: by the channel's wake-up
// or by cancellation, whichever takes the wait out of the channel first. It
// cannot complete while its hook is still being armed: a wake-up or a
// cancellation in that time is only noted and acted on by armed(), so the
// coroutine, which may resume on another thread, never meets a hook in use.
template <class Hook, class Handler>
class PendingWait {
public:
    explicit PendingWait(Handler handler)
        : handler_(std::move(handler)),
          work_(boost::asio::prefer(boost::asio::get_associated_executor(*handler_),
                                    boost::asio::execution::outstanding_work.tracked)) {}

    // `ticket` 0: the hook's condition held already.
    void armed(Hook* hook, std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        hook_ = hook;
        ticket_ = ticket;
        if (ticket == 0 || woken_early_) {
            lock.unlock();
            finish({});
            return;
        }
        if (cancel_early_) withdraw(lock);
    }

    void woken() {
        std::unique_lock lock(mutex_);
        if (!hook_) {
            woken_early_ = true;
            return;
        }
        lock.unlock();
        finish({});
    }

    void cancel() {
        std::unique_lock lock(mutex_);
        if (done_) return;
        if (!hook_) {
            cancel_early_ = true;
            return;
        }
        withdraw(lock);
    }

private:
    // When the wake-up already left the channel it is on its way and
    // completes the wait instead.
    void withdraw(std::unique_lock<std::mutex>& lock) {
        if (!hook_->disarm(ticket_)) return;
        lock.unlock();
        finish(boost::asio::error::operation_aborted);
    }

    void finish(boost::system::error_code ec) {
        std::unique_lock lock(mutex_);
        if (done_) return;
        done_ = true;
        auto handler = std::move(*handler_);
        handler_.reset();
        auto work = std::move(*work_);
        work_.reset();
        lock.unlock();
        // Deferred, not posted: woken from a thread of the runtime (a
        // forwarder filling the queue its writer waits on), the coroutine runs
        // next on that same thread instead of waking an idle one for it, a
        // hand-off that costs more than the work it carries. Woken from any
        // other thread, this is a plain post.
        boost::asio::defer(work, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
    }

    using Work = std::decay_t<decltype(boost::asio::prefer(
        std::declval<boost::asio::associated_executor_t<Handler>>(), boost::asio::execution::outstanding_work.tracked))>;

    std::mutex mutex_;
    bool done_ = false;
    bool woken_early_ = false;
    bool cancel_early_ = false;
    Hook* hook_ = nullptr;  // set once arming is over
    std::uint64_t ticket_ = 0;
    std::optional<Handler> handler_;
    std::optional<Work> work_;
};

template <class Hook, class Handler>
void start_wait(Hook& hook, Handler handler) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    auto pending = std::make_shared<PendingWait<Hook, Handler>>(std::move(handler));
    if (slot.is_connected()) slot.assign([pending](boost::asio::cancellation_type) { pending->cancel(); });
    std::uint64_t ticket = hook.arm([pending] { pending->woken(); });
    pending->armed(&hook, ticket);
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

// What a wait can be armed on: room in a queue, an item in a queue or a
// broadcast, a change of a watch; each also holds once its channel has ended.
template <class T>
std::uint64_t arm_ready(QueueSender<T>& tx, Wake w) {
    return tx.arm_writable(std::move(w));
}
template <class T>
bool disarm_ready(QueueSender<T>& tx, std::uint64_t t) {
    return tx.disarm_writable(t);
}
template <class T>
std::uint64_t arm_ready(QueueBelow<T>& b, Wake w) {
    return b.tx->arm_below(b.count, std::move(w));
}
template <class T>
bool disarm_ready(QueueBelow<T>& b, std::uint64_t t) {
    return b.tx->disarm_writable(t);
}

template <class T>
std::uint64_t arm_ready(QueueReceiver<T>& rx, Wake w) {
    return rx.arm_readable(std::move(w));
}
template <class T>
bool disarm_ready(QueueReceiver<T>& rx, std::uint64_t t) {
    return rx.disarm_readable(t);
}
template <class T>
std::uint64_t arm_ready(BroadcastReceiver<T>& rx, Wake w) {
    return rx.arm_readable(std::move(w));
}
template <class T>
bool disarm_ready(BroadcastReceiver<T>& rx, std::uint64_t t) {
    return rx.disarm_readable(t);
}
template <class T>
std::uint64_t arm_ready(WatchReceiver<T>& rx, Wake w) {
    return rx.arm_changed(std::move(w));
}
template <class T>
bool disarm_ready(WatchReceiver<T>& rx, std::uint64_t t) {
    return rx.disarm_changed(t);
}

// The hook of a wait on several channel ends at once. One wake-up is left in
// each; whichever fires first completes the wait, and the ones that did not
// fire are taken back when the hook goes, so they never pile up in a channel
// that a loop waits on again and again.
template <class... Ends>
class AnyReady {
public:
    explicit AnyReady(Ends&... ends) : ends_(&ends...) {}
    AnyReady(const AnyReady&) = delete;
    AnyReady& operator=(const AnyReady&) = delete;
    ~AnyReady() { disarm(0); }

    std::uint64_t arm(Wake wake) { return arm_each(wake, std::index_sequence_for<Ends...>{}) ? 1 : 0; }
    // True only when no wake-up has left: otherwise one is on its way.
    bool disarm(std::uint64_t) { return disarm_each(std::index_sequence_for<Ends...>{}); }

private:
    // Stops at the first end that is ready already.
    template <std::size_t... I>
    bool arm_each(const Wake& wake, std::index_sequence<I...>) {
        return (((tickets_[I] = arm_ready(*std::get<I>(ends_), wake)) != 0) && ...);
    }
    template <std::size_t... I>
    bool disarm_each(std::index_sequence<I...>) {
        bool none_left = true;
        ((none_left &= take_back(*std::get<I>(ends_), tickets_[I])), ...);
        return none_left;
    }
    template <class End>
    static bool take_back(End& end, std::uint64_t& ticket) {
        if (ticket == 0) return true;
        return disarm_ready(end, std::exchange(ticket, 0));
    }

    std::tuple<Ends*...> ends_;
    std::array<std::uint64_t, sizeof...(Ends)> tickets_{};
};

struct MutexTurn {
    AsyncMutex* m;
    std::uint64_t arm(Wake w) { return m->enqueue(std::move(w)); }
    bool disarm(std::uint64_t t) { return m->cancel(t); }
};

}  // namespace detail

// Waits until at least one of the channel ends is ready: a queue sender has
// room (a QueueBelow: holds fewer than its count), a queue or broadcast
// receiver has an item (or a lag report), a watch receiver has an unseen
// value; every end is also ready once its channel has ended. Nothing is
// taken from any of them, so the caller reads each without waiting afterwards
// and loses nothing to the ends that did not fire.
template <class... Ends>
boost::asio::awaitable<void> async_wait_any(Ends&... ends) {
    static_assert(sizeof...(Ends) > 0);
    detail::AnyReady<Ends...> any(ends...);
    co_await detail::wait_ready(any);
}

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
        co_await async_wait_any(tx);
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
        co_await async_wait_any(rx);
    }
}

// The next broadcast value into `out`, a lag report, or the end.
template <class T>
boost::asio::awaitable<Received> async_recv(BroadcastReceiver<T>& rx, T& out) {
    for (;;) {
        Received r = rx.try_recv(out);
        if (!r.empty()) co_return r;
        co_await async_wait_any(rx);
    }
}

// Waits for a value the receiver has not seen (true, now seen), or the end
// of every sender with nothing new (false).
template <class T>
boost::asio::awaitable<bool> async_changed(WatchReceiver<T>& rx) {
    for (;;) {
        if (rx.try_changed()) co_return true;
        if (rx.closed()) co_return false;
        co_await async_wait_any(rx);
    }
}

inline boost::asio::awaitable<AsyncMutex::Guard> async_lock(AsyncMutex& m) {
    detail::MutexTurn hook{&m};
    co_await detail::wait_ready(hook);
    co_return m.adopt();
}

}  // namespace vk::channels
