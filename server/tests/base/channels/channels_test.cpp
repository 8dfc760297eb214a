/*
 * Checks the contracts of the bounded queue, broadcast, watch, the wait on several ends and the
 * async mutex, one behaviour at a time. Where blocking or suspension matters, the other side runs
 * in std::async, a thread or a coroutine on a Runtime, and results come back through futures read
 * by get. Tests that need a coroutine to be waiting first post a marker to the io_context and wait
 * for it. The mutex tests drive their io_context themselves with poll and run. Senders are often
 * held in an optional or unique_ptr, or moved away, because destroying them ends the channel.
 */
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channels/async.h"

namespace vk::channels {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs an io_context on its own thread for the length of a test.
struct Runtime {
    asio::io_context io;
    // Without this guard run could return at once, as no coroutine has been spawned yet.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // Declared last because the thread starts here and uses io at once; the members before it must
    // already exist.
    std::thread thread{[this] { io.run(); }};
    ~Runtime() {
        // Dropping the guard lets run return when the remaining work is done. A spawned coroutine
        // that is still suspended counts as work, so a test must let its coroutines finish or the
        // join doesn't return.
        work.reset();
        thread.join();
    }
};

template <class T>
T get(std::future<T>& f) {
    // Reports a wait of more than 20 s as a failure; the get after it still waits for the result
    // and rethrows an exception stored in the future.
    EXPECT_EQ(f.wait_for(20s), std::future_status::ready);
    return f.get();
}

TEST(BoundedQueue, KeepsOrderAndRefusesPastCapacityWithoutTakingTheValue) {
    auto [tx, rx] = bounded_queue<std::string>(2);
    std::string a = "a", b = "b", c = "c";
    EXPECT_EQ(tx.try_send(std::move(a)), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(std::move(b)), SendStatus::Sent);
    EXPECT_EQ(tx.try_send(std::move(c)), SendStatus::Full);
    // std::move is only a cast, so a refused value must still be whole; the same c is sent again
    // once recv has made room.
    EXPECT_EQ(c, "c");
    EXPECT_EQ(rx.recv(), "a");
    EXPECT_EQ(tx.try_send(std::move(c)), SendStatus::Sent);
    EXPECT_EQ(rx.recv(), "b");
    EXPECT_EQ(rx.recv(), "c");
    std::string out;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
}

TEST(BoundedQueue, EndsForTheReceiverOnlyAfterDrainingAndForSendersAtOnce) {
    {
        auto [tx, rx] = bounded_queue<int>(4);
        // The queue ends with its last sender: while this copy is alive, dropping tx leaves the
        // queue merely empty.
        auto second = tx;
        ASSERT_TRUE(tx.send(1));
        { auto gone = std::move(tx); }
        EXPECT_EQ(rx.recv(), 1);
        int v = 0;
        EXPECT_EQ(rx.try_recv(v), RecvStatus::Empty) << "one sender is still there";
        { auto gone = std::move(second); }
        EXPECT_EQ(rx.recv(), std::nullopt);
        EXPECT_EQ(rx.try_recv(v), RecvStatus::Closed);
    }
    {
        auto [tx, rx] = bounded_queue<int>(4);
        ASSERT_TRUE(tx.send(1));
        // An explicit close refuses new items at once though there is room, yet the item already
        // queued is still delivered.
        tx.close();
        EXPECT_FALSE(tx.send(2));
        EXPECT_EQ(rx.recv(), 1);
        EXPECT_EQ(rx.recv(), std::nullopt);
    }
    {
        // A sender blocked on a full queue is released by the receiver's end.
        auto [tx, rx] = bounded_queue<int>(1);
        ASSERT_TRUE(tx.send(1));
        auto blocked = std::async(std::launch::async, [&tx = tx] { return tx.send(2); });
        // The timeout shows that send has not returned before the receiver closes.
        EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
        rx.close();
        EXPECT_FALSE(get(blocked));
        int v = 3;
        EXPECT_EQ(tx.try_send(std::move(v)), SendStatus::Closed);
    }
}

TEST(BoundedQueue, WaitBlocksUntilAnItemOrTheEndAndTakesNothing) {
    auto [tx, rx] = bounded_queue<int>(2);
    // Passes whether the wait starts before or after the send below.
    auto waited = std::async(std::launch::async, [&rx = rx] { return rx.wait(); });
    ASSERT_TRUE(tx.send(7));
    EXPECT_TRUE(get(waited));
    EXPECT_TRUE(rx.wait()) << "the item is still there";
    EXPECT_EQ(rx.recv(), 7);
    auto ended = std::async(std::launch::async, [&rx = rx] { return rx.wait(); });
    tx.close();
    EXPECT_FALSE(get(ended));
}

TEST(BoundedQueue, CoroutineSenderWaitsForRoomAThreadMakes) {
    Runtime rt;
    auto [tx, rx] = bounded_queue<int>(2);
    auto sending = asio::co_spawn(
        rt.io,
        [&tx = tx]() -> asio::awaitable<int> {
            int sent = 0;
            for (int i = 0; i < 50; ++i) {
                int v = i;
                if (co_await async_send(tx, v)) ++sent;
            }
            co_return sent;
        },
        asio::use_future);
    // Only two items fit, so the coroutine gets through its 50 sends only as this thread takes
    // items out.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(rx.recv(), i);
    EXPECT_EQ(get(sending), 50);
}

TEST(BoundedQueue, CoroutineReceiverIsWokenByAThreadAndSeesTheEnd) {
    Runtime rt;
    auto [tx, rx] = bounded_queue<std::string>(4);
    auto receiving = asio::co_spawn(
        rt.io,
        [&rx = rx]() -> asio::awaitable<std::vector<std::string>> {
            std::vector<std::string> got;
            while (auto item = co_await async_recv(rx)) got.push_back(*item);
            co_return got;
        },
        asio::use_future);
    // The closure owns the only sender; when the thread ends the queue closes and the coroutine's
    // loop stops.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 20; ++i) tx.send(std::to_string(i));
    });
    producer.join();
    auto got = get(receiving);
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST(BoundedQueue, ACancelledReceiveLeavesTheItemForTheNextOne) {
    Runtime rt;
    auto [tx, rx] = bounded_queue<int>(4);
    asio::cancellation_signal cancel;
    std::promise<std::string> outcome;
    asio::co_spawn(rt.io, async_recv(rx),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::optional<int>) {
                       // A cancelled operation arrives as an exception, and its code tells
                       // cancellation from other errors.
                       try {
                           if (e) std::rethrow_exception(e);
                           outcome.set_value("completed");
                       } catch (const boost::system::system_error& err) {
                           outcome.set_value(err.code() == asio::error::operation_aborted ? "aborted" : "other");
                       }
                   }));
    // The receive is parked once a post after the spawn has run.
    std::promise<void> parked;
    asio::post(rt.io, [&] { parked.set_value(); });
    parked.get_future().wait();
    // The cancellation is emitted on the io_context's thread, since a cancellation_signal must not
    // be used concurrently with the operation it cancels.
    asio::post(rt.io, [&] { cancel.emit(asio::cancellation_type::terminal); });
    auto f = outcome.get_future();
    EXPECT_EQ(get(f), "aborted");
    // If the cancelled receive were still registered it could swallow this item, and the recv
    // below would block.
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(rx.recv(), 7);
}

TEST(Broadcast, EachReceiverGetsEverythingSentAfterItSubscribed) {
    auto tx = broadcast<int>(8);
    // send returns the number of receivers, none so far, and a later subscriber doesn't get this
    // value.
    EXPECT_EQ(tx.send(0), 0u);
    auto a = tx.subscribe();
    tx.send(1);
    auto b = tx.subscribe();
    tx.send(2);
    EXPECT_EQ(tx.receiver_count(), 2u);
    int v = 0;
    for (int want : {1, 2}) {
        ASSERT_TRUE(a.try_recv(v).value());
        EXPECT_EQ(v, want);
    }
    ASSERT_TRUE(b.try_recv(v).value());
    EXPECT_EQ(v, 2);
    EXPECT_TRUE(a.try_recv(v).empty());
    EXPECT_TRUE(b.try_recv(v).empty());
}

TEST(Broadcast, ALaggingReceiverLearnsHowManyItMissedAndGoesOnFromTheOldest) {
    auto tx = broadcast<int>(4);
    auto slow = tx.subscribe();
    auto fast = tx.subscribe();
    int v = 0;
    // Ten values pass through four slots: fast reads each at once, while slow finds only 6 to 9
    // left and is told that it missed 6.
    for (int i = 0; i < 10; ++i) {
        tx.send(i);
        ASSERT_TRUE(fast.try_recv(v).value());
        EXPECT_EQ(v, i);
    }
    // The lag report is a result of its own; the oldest value kept comes with the next call.
    auto r = slow.try_recv(v);
    ASSERT_TRUE(r.lagged());
    EXPECT_EQ(r.missed, 6u);
    for (int want = 6; want < 10; ++want) {
        ASSERT_TRUE(slow.try_recv(v).value());
        EXPECT_EQ(v, want);
    }
    EXPECT_TRUE(slow.try_recv(v).empty());
}

TEST(Broadcast, ValuesAreReleasedOnceEveryReceiverHasThemOrIsGone) {
    auto tx = broadcast<std::shared_ptr<int>>(16);
    auto value = std::make_shared<int>(1);
    tx.send(value);
    EXPECT_EQ(value.use_count(), 1) << "nobody listens: nothing is kept";

    auto a = tx.subscribe();
    auto b = std::make_unique<BroadcastReceiver<std::shared_ptr<int>>>(tx.subscribe());
    tx.send(value);
    // One reference here and one in the channel: the two receivers share a single stored value.
    EXPECT_EQ(value.use_count(), 2);
    std::shared_ptr<int> out;
    ASSERT_TRUE(a.try_recv(out).value());
    // Drops the copy that a received, so the count again shows only what the channel holds.
    out.reset();
    EXPECT_EQ(value.use_count(), 2) << "b has yet to take it";
    b.reset();
    EXPECT_EQ(value.use_count(), 1);
}

TEST(Broadcast, ReceiversSeeTheEndAfterTheLastValue) {
    auto tx = std::make_unique<BroadcastSender<int>>(broadcast<int>(4));
    auto rx = tx->subscribe();
    tx->send(5);
    tx.reset();
    int v = 0;
    ASSERT_TRUE(rx.recv(v).value());
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(rx.recv(v).closed());
}

// A value every receiver already got by other means wakes nobody, and is
// still there to be read; anything less certain wakes as a plain send does.
TEST(Broadcast, ACoveredValueWakesNobodyOnlyWhileThatIsSafe) {
    struct Case {
        const char* what;
        std::size_t covered;   // of the two receivers
        bool join_after_mark;  // a third receiver comes between the count and the send
        std::size_t before;    // covered values sent before it while the receivers wait
        bool woken;
    };
    // The send is quiet only if the covered count matches the receivers, the membership mark is
    // still current and the unread backlog is small enough: kQuietSpan - 1 values before it stay
    // quiet, kQuietSpan do not.
    const Case cases[] = {
        {"every receiver has it", 2, false, 0, false},
        {"a few more wait unread before it", 2, false, kQuietSpan - 1, false},
        {"one receiver lacks it", 1, false, 0, true},
        {"a receiver came meanwhile", 2, true, 0, true},
        {"the receivers would fall too far behind", 2, false, kQuietSpan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tx = broadcast<int>(1024);
        auto a = tx.subscribe();
        auto b = tx.subscribe();
        int wakes = 0;
        // Each arming gives one wake-up, which is why the closing check expects 2 in the woken
        // cases as well.
        ASSERT_NE(a.arm_readable([&] { ++wakes; }), 0u);
        ASSERT_NE(b.arm_readable([&] { ++wakes; }), 0u);
        for (std::size_t i = 0; i < c.before; ++i) tx.send_covered(0, tx.membership(), 2);
        ASSERT_EQ(wakes, 0);
        // Taken before late subscribes, so that case sends with an outdated mark.
        const std::uint64_t mark = tx.membership();
        std::optional<BroadcastReceiver<int>> late;
        if (c.join_after_mark) late.emplace(tx.subscribe());
        // The return value counts the receivers present, including late, whether or not they were
        // woken.
        EXPECT_EQ(tx.send_covered(7, mark, c.covered), c.join_after_mark ? 3u : 2u);
        EXPECT_EQ(wakes, c.woken ? 2 : 0);
        int v = -1;
        for (std::size_t i = 0; i < c.before; ++i) ASSERT_TRUE(a.try_recv(v).value());
        ASSERT_TRUE(a.try_recv(v).value());
        EXPECT_EQ(v, 7) << "the value is there, woken or not";
        tx.send(8);
        EXPECT_EQ(wakes, 2) << "the next plain value wakes whoever still waits";
    }
}

TEST(Broadcast, CoroutineReceiverIsWokenByAThread) {
    Runtime rt;
    auto tx = broadcast<int>(64);
    auto rx = tx.subscribe();
    auto receiving = asio::co_spawn(
        rt.io,
        [&rx]() -> asio::awaitable<int> {
            int sum = 0, v = 0;
            for (;;) {
                auto r = co_await async_recv(rx, v);
                if (r.closed()) co_return sum;
                // Ten values fit in the 64 slots, so nothing is missed and the sum is 55.
                if (r.value()) sum += v;
            }
        },
        asio::use_future);
    std::thread([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= 10; ++i) tx.send(i);
    }).join();
    EXPECT_EQ(get(receiving), 55);
}

TEST(Watch, AReceiverWakesForNewValuesAndSeesOnlyTheLatest) {
    auto tx = std::make_unique<WatchSender<int>>(watch(0));
    auto rx = tx->subscribe();
    EXPECT_FALSE(rx.has_changed()) << "the value at subscription counts as seen";
    tx->send(1);
    tx->send(2);
    // Two sends make one change: changed marks the latest value as seen, so this receiver skips 1.
    EXPECT_TRUE(rx.changed());
    EXPECT_EQ(rx.borrow(), 2);
    EXPECT_FALSE(rx.try_changed());
    auto late = tx->subscribe();
    EXPECT_FALSE(late.has_changed());
    EXPECT_EQ(late.borrow(), 2);
    auto waiting = std::async(std::launch::async, [&rx] { return rx.changed(); });
    tx->send(3);
    EXPECT_TRUE(get(waiting));
    tx.reset();
    EXPECT_FALSE(rx.changed()) << "the sender is gone and nothing is new";
    EXPECT_EQ(rx.borrow(), 3);
}

TEST(Watch, CoroutineWaitsForAChangeFromAThread) {
    Runtime rt;
    auto tx = watch(std::string("running"));
    auto rx = tx.subscribe();
    auto waiting = asio::co_spawn(
        rt.io,
        [&rx]() -> asio::awaitable<std::string> {
            // rx subscribed before the send, so the change is noticed even if the send comes
            // before the coroutine first runs.
            bool changed = co_await async_changed(rx);
            co_return changed ? rx.borrow() : std::string("closed");
        },
        asio::use_future);
    std::thread([&tx] { tx.send("exited"); }).join();
    EXPECT_EQ(get(waiting), "exited");
}

// The ends of a forwarder's wait: output, control events, a status.
struct Ends {
    // Each receiver's initializer uses the sender declared just before it, so the member order
    // matters. The optionals let a test end one sender on its own.
    std::optional<BroadcastSender<int>> output = broadcast<int>(8);
    BroadcastReceiver<int> output_rx = output->subscribe();
    std::optional<WatchSender<int>> status = watch(0);
    WatchReceiver<int> status_rx = status->subscribe();
};

// Resolves once the coroutine has parked in its wait: a post made after the
// spawn runs only after the coroutine's first suspension.
void wait_parked(asio::io_context& io) {
    std::promise<void> parked;
    asio::post(io, [&] { parked.set_value(); });
    // Must be called from a thread other than the one running io, which would otherwise block
    // itself.
    parked.get_future().wait();
}

TEST(WaitAny, WhicheverEndFiresFirstEndsTheWaitAndNothingIsTaken) {
    struct Case {
        const char* name;
        // fire runs on a separate thread while the coroutine waits; check then shows that the
        // event is still there to be read.
        std::function<void(Ends&)> fire;
        std::function<void(Ends&)> check;
    };
    const Case cases[] = {
        {"a value", [](Ends& e) { e.output->send(5); },
         [](Ends& e) {
             int v = 0;
             EXPECT_TRUE(e.output_rx.try_recv(v).value());
             EXPECT_EQ(v, 5);
             EXPECT_FALSE(e.status_rx.has_changed());
         }},
        {"a new status", [](Ends& e) { e.status->send(1); },
         [](Ends& e) {
             EXPECT_TRUE(e.status_rx.try_changed());
             int v = 0;
             EXPECT_TRUE(e.output_rx.try_recv(v).empty());
         }},
        {"the output's end", [](Ends& e) { e.output.reset(); },
         [](Ends& e) {
             int v = 0;
             EXPECT_TRUE(e.output_rx.try_recv(v).closed());
         }},
        {"the status's end", [](Ends& e) { e.status.reset(); }, [](Ends& e) { EXPECT_TRUE(e.status_rx.closed()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runtime rt;
        Ends ends;
        auto waiting = asio::co_spawn(
            rt.io, [&]() -> asio::awaitable<void> { co_await async_wait_any(ends.output_rx, ends.status_rx); },
            asio::use_future);
        // Makes the event wake a waiting coroutine rather than being found ready at the start.
        wait_parked(rt.io);
        std::thread([&] { c.fire(ends); }).join();
        get(waiting);
        c.check(ends);
    }
}

TEST(WaitAny, AnEndReadyAlreadyDoesNotWaitAndQueuesCountToo) {
    Runtime rt;
    auto [tx, rx] = bounded_queue<int>(1);
    // Fills the single slot, so the sender isn't ready at first.
    ASSERT_TRUE(tx.send(1));
    Ends ends;
    // The queue is full, but the status has a value not seen yet.
    ends.status->send(2);
    auto f = asio::co_spawn(
        rt.io, [&]() -> asio::awaitable<void> { co_await async_wait_any(tx, ends.output_rx, ends.status_rx); },
        asio::use_future);
    get(f);
    // Room made by a thread ends a wait on the sender alone.
    auto room = asio::co_spawn(rt.io, [&tx = tx]() -> asio::awaitable<void> { co_await async_wait_any(tx); },
                               asio::use_future);
    wait_parked(rt.io);
    std::thread([&rx = rx] { EXPECT_EQ(rx.recv(), 1); }).join();
    get(room);
}

// A producer that keeps its share of a queue small waits, long before the
// queue is full, until it holds fewer items than its count; every item taken
// wakes it to look again, and a queue whose receiver has gone is ready.
TEST(WaitAny, AQueueSeenAsReadyBelowACountWaitsForItToShrinkThatFar) {
    Runtime rt;
    auto [tx, rx] = bounded_queue<int>(10);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tx.send(i));
    auto shrunk = asio::co_spawn(
        rt.io,
        [&tx = tx]() -> asio::awaitable<std::size_t> {
            auto shorter = below(tx, 2);
            int wakes = 0;
            // A wake-up is only a hint: after the first item is taken 3 remain, so the size is
            // checked again. The third removal leaves 1 and ends the loop.
            while (tx.size() >= 2) {
                co_await async_wait_any(shorter);
                ++wakes;
            }
            // Several removals can fall into one wake-up, so only a minimum is certain.
            EXPECT_GE(wakes, 1);
            co_return tx.size();
        },
        asio::use_future);
    wait_parked(rt.io);
    std::thread([&rx = rx] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.recv(), i);
    }).join();
    EXPECT_EQ(get(shrunk), 1u);

    // Two items are now queued and none is taken, so only the close can end this wait.
    ASSERT_TRUE(tx.send(5));
    auto ended = asio::co_spawn(
        rt.io,
        [&tx = tx]() -> asio::awaitable<void> {
            auto shorter = below(tx, 1);
            co_await async_wait_any(shorter);
        },
        asio::use_future);
    wait_parked(rt.io);
    rx.close();
    get(ended);
}

TEST(WaitAny, ACancelledWaitLeavesNoWakeUpBehindAndTheNextWaitWorks) {
    Runtime rt;
    Ends ends;
    asio::cancellation_signal cancel;
    std::promise<bool> aborted;
    asio::co_spawn(rt.io, [&]() -> asio::awaitable<void> { co_await async_wait_any(ends.output_rx, ends.status_rx); },
                   asio::bind_cancellation_slot(cancel.slot(),
                                                [&](std::exception_ptr e) { aborted.set_value(e != nullptr); }));
    wait_parked(rt.io);
    asio::post(rt.io, [&] { cancel.emit(asio::cancellation_type::terminal); });
    auto was_aborted = aborted.get_future();
    EXPECT_TRUE(get(was_aborted));

    // Many waits in a row, each ended by the status: the output end is armed
    // and taken back every time, and still wakes the last wait.
    auto looping = asio::co_spawn(
        rt.io,
        [&]() -> asio::awaitable<int> {
            int rounds = 0;
            for (;;) {
                co_await async_wait_any(ends.output_rx, ends.status_rx);
                int v = 0;
                // The output is checked first and ends the loop; a round is counted only for a
                // status change.
                if (ends.output_rx.try_recv(v).value()) co_return rounds;
                if (ends.status_rx.try_changed()) ++rounds;
            }
        },
        asio::use_future);
    std::thread([&] {
        for (int i = 1; i <= 1000; ++i) ends.status->send(i);
        ends.output->send(7);
    }).join();
    // The watch keeps only the latest value, so several of the 1000 sends can merge into one
    // round.
    EXPECT_LE(get(looping), 1000);
}

TEST(AsyncMutex, WaitersGetItInTheOrderTheyAsked) {
    asio::io_context io;
    AsyncMutex m;
    std::vector<int> order;
    auto first = m.try_lock();
    ASSERT_TRUE(first);
    for (int i = 0; i < 5; ++i)
        asio::co_spawn(
            io,
            [&m, &order, i]() -> asio::awaitable<void> {
                auto guard = co_await async_lock(m);
                order.push_back(i);
            },
            asio::detached);
    // Runs the coroutines up to their wait for the held lock, in spawn order, and returns without
    // blocking.
    io.poll();
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(m.try_lock());
    // Starts the chain: each coroutine's guard is released as it ends, which passes the lock to
    // the next.
    first->release();
    io.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, ACancelledWaiterLeavesTheLine) {
    asio::io_context io;
    AsyncMutex m;
    auto held = m.lock();
    asio::cancellation_signal cancel;
    bool aborted = false, second_got_it = false;
    // This waiter is first in line, so the second can succeed only if the cancelled one is really
    // removed.
    asio::co_spawn(io, async_lock(m),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, AsyncMutex::Guard) {
                       aborted = e != nullptr;
                   }));
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await async_lock(m);
            second_got_it = true;
        },
        asio::detached);
    io.poll();
    // No post is needed here, as this thread also runs the io_context. The poll after it delivers
    // the abort to the handler.
    cancel.emit(asio::cancellation_type::terminal);
    io.poll();
    EXPECT_TRUE(aborted);
    held.release();
    io.run();
    EXPECT_TRUE(second_got_it);
    EXPECT_TRUE(m.try_lock()) << "the cancelled waiter must not hold it";
}

}  // namespace
}  // namespace vk::channels
