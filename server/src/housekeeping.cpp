#include "housekeeping.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <set>

#include "base/blocking.h"
#include "base/log.h"
#include "base/memory.h"

namespace vk {

std::size_t housekeeping_pass(const AppState& state, const std::atomic<bool>& shutting_down) {
    if (shutting_down.load()) return 0;
    std::set<std::string> live;
    for (const auto& s : state.registry->list())
        if (s.status == "running") live.insert(s.id);
    {
        std::lock_guard lock(state.session_store->mutex);
        // Shutdown sets the flag under this lock: a pass that raced it must not
        // prune the records of the sessions that shutdown is about to end.
        if (shutting_down.load()) return 0;
        auto& shared = *state.session_store;
        std::size_t before = shared.store.sessions.size();
        shared.store.retain_live(live);
        // A save that failed earlier is tried again, so a record made while
        // the disk was full reaches the file once there is room; the failure
        // was told when it happened, and is not told again every pass.
        if (shared.store.sessions.size() != before) {
            log::warn_if_unsaved("server", *state.sessions_path, shared.save(*state.sessions_path));
        } else if (shared.unsaved) {
            (void)shared.save(*state.sessions_path);
        }
    }
    // Saves by itself when it dropped a log.
    state.chat_logs->retain_live(live);
    return live.size();
}

namespace {

boost::asio::awaitable<void> housekeeping_loop(AppState state, std::shared_ptr<const std::atomic<bool>> flag) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    std::size_t running = 0;
    auto pass = [&] {
        const std::size_t now = housekeeping_pass(state, *flag);
        // What a session that ended held (its screen, its history, its
        // output ring) was freed by the threads that served it, in blocks the
        // heaps keep: give it back to the system.
        if (now < running) memory::release_soon();
        running = now;
    };
    for (;;) {
        co_await run_blocking(pass);
        timer.expires_after(std::chrono::seconds(2));
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace

void start_housekeeping(boost::asio::io_context& io, AppState state,
                        std::shared_ptr<const std::atomic<bool>> shutting_down) {
    boost::asio::co_spawn(io, housekeeping_loop(std::move(state), std::move(shutting_down)), boost::asio::detached);
}

}  // namespace vk
