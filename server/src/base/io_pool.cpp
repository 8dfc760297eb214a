#include "base/io_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vk {

namespace asio = boost::asio;

struct IoPool::Impl {
    using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    // A context with no connection yet must not leave run() for want of work.
    std::vector<Guard> guards;
    std::atomic<unsigned> turn{0};
};

IoPool::IoPool(unsigned threads) : impl_(std::make_unique<Impl>()) {
    const unsigned n = std::max(1u, threads);
    for (unsigned i = 0; i < n; ++i) {
        // One thread runs each: the scheduler then keeps the handlers a
        // handler starts on its own thread and never wakes another for them.
        impl_->contexts.push_back(std::make_unique<asio::io_context>(1));
        impl_->guards.emplace_back(impl_->contexts.back()->get_executor());
        // The context's socket watcher takes descriptors of its own and is
        // made on first use: made now, so that a context's first connection
        // cannot fail (and throw) for want of them when they run out.
        asio::steady_timer made_now(*impl_->contexts.back());
    }
}

IoPool::~IoPool() = default;

unsigned IoPool::size() const { return static_cast<unsigned>(impl_->contexts.size()); }

asio::io_context& IoPool::main() { return *impl_->contexts.front(); }

asio::io_context& IoPool::next() {
    const unsigned i = impl_->turn.fetch_add(1, std::memory_order_relaxed) % size();
    return *impl_->contexts[i];
}

void IoPool::run() {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        threads.emplace_back([ctx = impl_->contexts[i].get()] { ctx->run(); });
    impl_->contexts.front()->run();
    for (auto& t : threads) t.join();
}

void IoPool::stop() {
    for (auto& ctx : impl_->contexts) ctx->stop();
}

}  // namespace vk
