#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/io_pool.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// What the server relies on: every context is served by one thread of its
// own, the first by the caller of run(), and stop() ends run() however the
// contexts are doing.
TEST(IoPool, EachContextHasAThreadOfItsOwnUntilStopped) {
    IoPool pool(3);
    std::mutex m;
    std::condition_variable all_seen;
    std::vector<std::thread::id> seen(3);
    int count = 0;
    for (int i = 0; i < 3; ++i)
        boost::asio::post(pool.next(), [&, i] {
            std::lock_guard lock(m);
            seen[i] = std::this_thread::get_id();
            if (++count == 3) all_seen.notify_one();
        });
    std::thread::id runner;
    std::thread running([&] {
        runner = std::this_thread::get_id();
        pool.run();
    });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(all_seen.wait_for(lock, 60s, [&] { return count == 3; }));
    }
    // next() went round in turn, from the first context.
    EXPECT_EQ(std::set<std::thread::id>(seen.begin(), seen.end()).size(), 3u);
    pool.stop();
    running.join();
    EXPECT_EQ(seen[0], runner);
    EXPECT_EQ(&pool.next(), &pool.main());
}

TEST(IoPool, StoppedBeforeItRunsItReturnsAtOnce) {
    IoPool pool(2);
    pool.stop();
    pool.run();
    EXPECT_TRUE(pool.main().stopped());
}

}  // namespace
}  // namespace vk
