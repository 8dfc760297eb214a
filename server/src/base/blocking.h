#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace vk {

// Runs blocking work (file system, git, child processes) off the threads that
// stream sessions. The pool grows when every thread is busy, so a slow request
// delays only itself, and idle threads leave after a while.
class BlockingPool {
public:
    static BlockingPool& instance();
    void post(std::function<void()> job);
    // Waits until every job posted so far has finished and the threads have left.
    void shutdown();

private:
    BlockingPool() = default;
    struct Impl;
    Impl& impl();
};

// Runs f() on the blocking pool and resumes the calling coroutine on its own
// executor with f's result (or its exception). f is taken as a named lvalue and
// moved from: g++ 12 destroys temporaries inside a co_await expression twice, so
// callers must never pass a lambda temporary that owns anything.
template <class F>
auto run_blocking(F& f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto ex = co_await boost::asio::this_coro::executor;
    auto outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                                        void(std::exception_ptr, std::optional<Value>)>(
        // Captures by reference only: g++ 12 may destroy a temporary inside a
        // co_await expression twice, so nothing in it may own a resource.
        [&f, &ex](auto handler) {
            using Handler = decltype(handler);
            auto state = std::make_shared<std::optional<Handler>>(std::move(handler));
            // A tracked executor keeps the io_context running while the job is away.
            auto home = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
            BlockingPool::instance().post([f = std::move(f), state, home]() mutable {
                std::exception_ptr err;
                std::optional<Value> value;
                try {
                    if constexpr (std::is_void_v<R>) {
                        f();
                        value.emplace();
                    } else {
                        value.emplace(f());
                    }
                } catch (...) {
                    err = std::current_exception();
                }
                boost::asio::post(home, [state, err, value = std::move(value)]() mutable {
                    // The handler leaves the shared state before it runs, so no
                    // other thread ever destroys a live coroutine handler.
                    Handler h = std::move(**state);
                    state->reset();
                    std::move(h)(err, std::move(value));
                });
            });
        },
        boost::asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome);
}

}  // namespace vk
