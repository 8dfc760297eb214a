#include "ws/resizes.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <utility>

#include "base/blocking.h"
#include "base/log.h"
#include "session/pty_session.h"

namespace vk::ws {

namespace asio = boost::asio;

// Touched only on the connection's executor.
struct Resizes::State {
    explicit State(asio::any_io_executor ex) : idle(std::move(ex)) {}
    struct Wanted {
        std::shared_ptr<session::PtySession> session;
        std::uint16_t cols = 0;
        std::uint16_t rows = 0;
    };
    std::optional<Wanted> next;  // the newest size not yet being applied
    bool applying = false;
    asio::steady_timer idle;  // cancelled when nothing is applied any more
};

namespace {

asio::awaitable<void> apply(std::shared_ptr<Resizes::State> state) {
    while (state->next) {
        auto job = [wanted = std::move(*state->next)] {
            Status resized = wanted.session->resize(wanted.cols, wanted.rows);
            if (!resized) log::debug("server::ws", "resize failed", {{"error", resized.error().text()}});
        };
        state->next.reset();
        co_await run_blocking(job);
    }
    state->applying = false;
    state->idle.cancel();
}

}  // namespace

Resizes::Resizes(asio::any_io_executor home) : state_(std::make_shared<State>(home)) {}

// A size being applied is finished by its job; one still waiting is dropped
// with the connection, as a resize that came after the close would be.
Resizes::~Resizes() { state_->next.reset(); }

void Resizes::request(std::shared_ptr<session::PtySession> session, std::uint16_t cols, std::uint16_t rows) {
    state_->next = State::Wanted{std::move(session), cols, rows};
    if (state_->applying) return;
    state_->applying = true;
    asio::co_spawn(state_->idle.get_executor(), apply(state_), asio::detached);
}

asio::awaitable<void> Resizes::settle() {
    while (state_->applying) {
        state_->idle.expires_at(asio::steady_timer::time_point::max());
        std::tuple<boost::system::error_code> waited =
            co_await state_->idle.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)waited;
    }
}

}  // namespace vk::ws
