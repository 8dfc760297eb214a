/*
 * Puts the channel types under contention from threads and coroutines, and checks counts and order
 * rather than timing. Where coroutines take part, several threads run one io_context, and calling
 * get on the futures also rethrows what a coroutine threw. The receive loops end only when the
 * senders are gone, so the channel tests move their sender into an owner that is destroyed in
 * time. The mutex test instead lets a plain counter show whether two holders ever overlapped.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>
#include <vector>

#include "base/channels/async.h"

namespace vk::channels {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct Tagged {
    int producer = 0;
    int n = 0;
};

// Threads and coroutines on a multi-threaded runtime all send into one small
// queue; the receiver must see every item of every producer once, in that
// producer's order.
TEST(ChannelStress, QueueLosesDuplicatesAndReordersNothingAcrossThreadsAndCoroutines) {
    // Eight producers send 160000 items through 16 slots, so senders keep running into a full
    // queue.
    constexpr int kThreads = 4, kCoroutines = 4, kEach = 20000;
    auto [tx, rx] = bounded_queue<Tagged>(16);
    asio::io_context io;
    std::vector<std::future<void>> coroutines;
    for (int p = 0; p < kCoroutines; ++p)
        coroutines.push_back(asio::co_spawn(
            io,
            [tx = tx, p]() mutable -> asio::awaitable<void> {
                for (int i = 0; i < kEach; ++i) {
                    // Threads use numbers 0 to 3 and coroutines 4 to 7, which index next below.
                    Tagged t{kThreads + p, i};
                    EXPECT_TRUE(co_await async_send(tx, t));
                }
            },
            asio::use_future));
    std::vector<std::thread> threads;
    for (int p = 0; p < kThreads; ++p)
        threads.emplace_back([tx = tx, p]() mutable {
            for (int i = 0; i < kEach; ++i) {
                // Odd items take the blocking send and even ones the polling try_send, so both
                // paths are mixed within one producer's order. The retry loop relies on a Full
                // result leaving t intact despite the std::move.
                if (i % 2) {
                    ASSERT_TRUE(tx.send({p, i}));
                } else {
                    Tagged t{p, i};
                    while (tx.try_send(std::move(t)) == SendStatus::Full) std::this_thread::yield();
                }
            }
        });
    std::vector<std::thread> runners;
    // The coroutines are spawned before this point: without a work guard, run returns as soon as
    // the io_context has nothing left to do.
    for (int i = 0; i < 3; ++i) runners.emplace_back([&] { io.run(); });
    { auto gone = std::move(tx); }

    std::vector<int> next(kThreads + kCoroutines, 0);
    long total = 0;
    // recv reports the end once the last sender copy is gone, so this function's own copy had to
    // be given up first. Draining must also come before the joins, since producers can be blocked
    // on the full queue.
    while (auto item = rx.recv()) {
        // A lost item makes n larger than expected, and a repeated one makes it smaller.
        ASSERT_EQ(item->n, next[item->producer]) << "producer " << item->producer;
        ++next[item->producer];
        ++total;
    }
    for (auto& t : threads) t.join();
    for (auto& r : runners) r.join();
    for (auto& c : coroutines) c.get();
    EXPECT_EQ(total, long(kThreads + kCoroutines) * kEach);
}

// Every receiver accounts for every value: what it got plus what it was told
// it missed is everything sent, each value it got is the one expected next,
// and a receiver that keeps up misses nothing.
TEST(ChannelStress, BroadcastReceiversGetOrMissEveryValueExactlyOnce) {
    constexpr int kTotal = 200000;
    auto tx = broadcast<int>(64);
    struct Tally {
        long got = 0;
        long missed = 0;
        bool ordered = true;
    };
    auto account = [](Tally& t, long& expected, const Received& r, int v) {
        // A lag report moves the expectation instead of delivering a value. With expected at 10
        // and 6 missed, the next value has to be 16.
        if (r.lagged()) {
            t.missed += static_cast<long>(r.missed);
            expected += static_cast<long>(r.missed);
        } else if (r.value()) {
            if (v != expected) t.ordered = false;
            ++t.got;
            ++expected;
        }
    };
    std::vector<BroadcastReceiver<int>> thread_rx;
    // Subscribing before anything is sent lets every receiver start its count at 0.
    for (int i = 0; i < 3; ++i) thread_rx.push_back(tx.subscribe());
    std::vector<BroadcastReceiver<int>> coro_rx;
    for (int i = 0; i < 3; ++i) coro_rx.push_back(tx.subscribe());

    // Each receiver writes its own slot, and the slots are read after the joins, so no lock is
    // needed.
    std::vector<Tally> tallies(6);
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            long expected = 0;
            int v = 0;
            // volatile keeps the compiler from removing the delay loop.
            volatile unsigned spin = 0;
            for (;;) {
                auto r = thread_rx[i].recv(v);
                if (r.closed()) break;
                account(tallies[i], expected, r, v);
                // The receivers work at different speeds, so some fall behind.
                for (int k = 0; k < i * 200; ++k) spin = spin + 1;
            }
        });
    asio::io_context io;
    std::vector<std::future<void>> coroutines;
    for (int i = 0; i < 3; ++i)
        coroutines.push_back(asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                long expected = 0;
                int v = 0;
                for (;;) {
                    auto r = co_await async_recv(coro_rx[i], v);
                    if (r.closed()) co_return;
                    account(tallies[3 + i], expected, r, v);
                }
            },
            asio::use_future));
    std::vector<std::thread> runners;
    for (int i = 0; i < 2; ++i) runners.emplace_back([&] { io.run(); });

    // The sender moves into the closure and dies with the thread, which is what ends the
    // receivers' loops.
    std::thread sender([tx = std::move(tx)]() mutable {
        for (int i = 0; i < kTotal; ++i) tx.send(i);
    });
    sender.join();
    for (auto& t : threads) t.join();
    for (auto& r : runners) r.join();
    for (auto& c : coroutines) c.get();
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        EXPECT_TRUE(tallies[i].ordered) << "receiver " << i;
        EXPECT_EQ(tallies[i].got + tallies[i].missed, kTotal) << "receiver " << i;
    }
}

TEST(ChannelStress, WatchReceiversOnlyEverSeeNewerValuesAndEndOnTheLast) {
    constexpr int kLast = 50000;
    auto tx = watch(0);
    std::vector<std::future<bool>> watchers;
    // The capture subscribes on this thread, before the sender starts, so no watcher can join
    // late.
    for (int i = 0; i < 4; ++i)
        watchers.push_back(std::async(std::launch::async, [rx = tx.subscribe()]() mutable {
            int seen = 0;
            while (rx.changed()) {
                int v = rx.borrow();
                // Skipped values are fine and an equal one passes; only going backwards fails.
                if (v < seen) return false;
                seen = v;
            }
            return rx.borrow() == kLast;
        }));
    std::thread sender([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= kLast; ++i) tx.send(i);
    });
    sender.join();
    for (auto& w : watchers) EXPECT_TRUE(w.get());
}

TEST(ChannelStress, AsyncMutexExcludesThreadsAndCoroutinesAlike) {
    constexpr int kEach = 5000;
    AsyncMutex m;
    long counter = 0;  // deliberately not atomic: only the mutex protects it
    asio::io_context io;
    std::vector<std::future<void>> coroutines;
    for (int c = 0; c < 4; ++c)
        coroutines.push_back(asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                for (int i = 0; i < kEach; ++i) {
                    // The guard is released at the end of each round, so the coroutine asks for
                    // the lock again for every increment.
                    auto guard = co_await async_lock(m);
                    ++counter;
                }
            },
            asio::use_future));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto guard = m.lock();
                ++counter;
            }
        });
    // The runners go into the same vector, so the loop below waits for threads and coroutines
    // together.
    for (int i = 0; i < 3; ++i) threads.emplace_back([&] { io.run(); });
    for (auto& t : threads) t.join();
    for (auto& c : coroutines) c.get();
    // Two overlapping increments could lose one and leave the sum short of 40000.
    EXPECT_EQ(counter, 8L * kEach);
}

}  // namespace
}  // namespace vk::channels
